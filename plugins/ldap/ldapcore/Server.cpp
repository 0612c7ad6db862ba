#include "Server.h"

namespace LdapCore {

void Server::setUrl(const QUrl& url)
{
	const auto ssl = url.scheme().compare(QLatin1String("ldaps"), Qt::CaseInsensitive) == 0;

	m_host = url.host();
	m_port = url.port(ssl ? DefaultSslPort : DefaultPort);
	m_security = ssl ? SSL : None;
	m_bindDn = url.userName();
	m_password = url.password().toUtf8();
	m_auth = m_bindDn.isEmpty() ? Anonymous : Simple;
}



QString Server::libraryUrl() const
{
	QUrl url;
	url.setScheme(m_security == SSL ? QStringLiteral("ldaps") : QStringLiteral("ldap"));
	url.setHost(m_host);
	url.setPort(m_port);
	return url.toString(QUrl::FullyEncoded);
}

}
