#include <QDebug>
#include <QMetaEnum>

#include "ldapcore/LdapCore.h"
#include "LdapClient.h"
#include "LdapConfiguration.h"
#include "TalvoCore.h"

namespace {

LdapCore::Operation::Scope operationScope(LdapClient::Scope scope)
{
	switch (scope)
	{
	case LdapClient::Scope::One:
		return LdapCore::Operation::One;
	case LdapClient::Scope::Sub:
		return LdapCore::Operation::Sub;
	case LdapClient::Scope::Base:
		break;
	}
	return LdapCore::Operation::Base;
}

QByteArrayList valuesIgnoringCase(const LdapCore::Object& object, const QString& attribute)
{
	const auto& attributes = object.attributes();
	const auto exact = attributes.constFind(attribute);
	if (exact != attributes.constEnd())
	{
		return *exact;
	}
	for (auto it = attributes.constBegin(), end = attributes.constEnd(); it != end; ++it)
	{
		if (it.key().compare(attribute, Qt::CaseInsensitive) == 0)
		{
			return it.value();
		}
	}
	return {};
}

QString scopeName(LdapClient::Scope scope)
{
	return QString::fromLatin1(QMetaEnum::fromType<LdapClient::Scope>().valueToKey(int(scope)));
}

}


LdapClient::LdapClient(const LdapConfiguration& configuration, const QUrl& url, QObject* parent) :
	QObject(parent),
	m_configuration(configuration),
	m_server(std::make_unique<LdapCore::Server>()),
	m_connection(std::make_unique<LdapCore::Connection>()),
	m_operation(std::make_unique<LdapCore::Operation>()),
	m_queryTimeout(configuration.queryTimeout())
{
	openConnection(url);
}



LdapClient::~LdapClient()
{
	m_connection.reset();
	m_operation.reset();
	m_server.reset();
}



bool LdapClient::openConnection(const QUrl& url)
{
	m_server->setTimeout(m_queryTimeout);

	if (url.isValid())
	{
		m_server->setUrl(url);
		if (TalvoCore::isDebugging())
		{
			qDebug() << "connecting to" << url.toDisplayString(QUrl::RemovePassword);
		}
	}
	else
	{
		m_server->setHost(m_configuration.serverHost());
		m_server->setPort(m_configuration.serverPort());

		if (m_configuration.useBindCredentials())
		{
			m_server->setBindDn(m_configuration.bindDn());
			m_server->setAuth(LdapCore::Server::Simple);

			const auto password = m_configuration.bindPassword().plainText();
			if (password.has_value() && password->isEmpty() == false)
			{
				m_server->setPassword(*password);
			}
			else
			{
				// a DN with an empty password would be an unauthenticated bind, which passes for anonymous
				m_bindPasswordMissing = true;
			}
		}
		else
		{
			m_server->setAuth(LdapCore::Server::Anonymous);
		}

		switch (m_configuration.connectionSecurity())
		{
		case int(ConnectionSecurity::ConnectionSecurityTLS):
			m_server->setSecurity(LdapCore::Server::StartTLS);
			break;
		case int(ConnectionSecurity::ConnectionSecuritySSL):
			m_server->setSecurity(LdapCore::Server::SSL);
			break;
		default:
			m_server->setSecurity(LdapCore::Server::None);
			break;
		}
	}

	if (m_configuration.connectionSecurity() != int(ConnectionSecurity::ConnectionSecurityNone))
	{
		initTLS();
	}

	if (m_server->auth() == LdapCore::Server::Simple)
	{
		if (m_server->security() == LdapCore::Server::None)
		{
			qWarning() << "simple bind as" << m_server->bindDn()
					   << "without TLS: the bind password crosses the network in clear text";
		}
		if (qEnvironmentVariableIsSet(DebugLibraryVariable))
		{
			qWarning() << DebugLibraryVariable << "is set: the LDAP library's debug output holds the bind password";
		}
	}

	if (reconnect() == false)
	{
		return false;
	}

	m_namingContextAttribute = m_configuration.namingContextAttribute();
	if (m_namingContextAttribute.isEmpty())
	{
		m_namingContextAttribute = QLatin1String(DefaultNamingContextAttribute);
	}

	return true;
}



void LdapClient::initTLS()
{
	switch (m_configuration.tlsVerifyMode())
	{
	case int(TLSVerifyMode::TLSVerifyDefault):
		m_server->setTLSRequireCertificate(LdapCore::Server::TLSReqCertDefault);
		break;
	case int(TLSVerifyMode::TLSVerifyNever):
		m_server->setTLSRequireCertificate(LdapCore::Server::TLSReqCertNever);
		break;
	case int(TLSVerifyMode::TLSVerifyCustomCert):
		m_server->setTLSRequireCertificate(LdapCore::Server::TLSReqCertHard);
		m_server->setTLSCACertFile(m_configuration.tlsCACertificateFile());
		break;
	default:
		qCritical() << "invalid TLS verify mode specified!" << m_configuration.tlsVerifyMode();
		m_server->setTLSRequireCertificate(LdapCore::Server::TLSReqCertDefault);
		break;
	}
}



bool LdapClient::reconnect()
{
	m_connection->close();
	m_state = ConnectionState::NotConnected;

	m_connection->setServer(*m_server);

	if (qEnvironmentVariableIsSet(DebugLibraryVariable))
	{
		LdapCore::setLibraryDebugLevel(-1);
	}

	if (m_connection->connect() != 0)
	{
		qWarning() << "LDAP connect failed:" << errorText();
		return false;
	}

	m_state = ConnectionState::Connected;
	m_operation->setConnection(m_connection.get());

	if (m_bindPasswordMissing)
	{
		qCritical() << "LDAP bind failed: no usable bind password for" << m_server->bindDn()
					<< "(it is empty or could not be decrypted)";
		return false;
	}

	if (m_operation->bind_s() != 0)
	{
		qWarning() << "LDAP bind failed:" << errorText();
		return false;
	}

	m_state = ConnectionState::Bound;
	return true;
}



bool LdapClient::prepareQuery()
{
	m_lastQueryFailed = true;
	if (m_retrying == false)
	{
		++m_startedQueries;
	}

	if (m_state != ConnectionState::Bound && reconnect() == false)
	{
		qCritical() << "not bound to server!";
		return false;
	}
	return true;
}



template<typename Result, typename Query>
Result LdapClient::retryAfterFailure(int lastResult, const Result& collected, Query repeat)
{
	if (lastResult != -1)
	{
		// finished, or not answered in time: what came is what there is
		m_lastQueryFailed = lastResult == 0;
		if (m_lastQueryFailed == false)
		{
			++m_answeredQueries;
		}
		return collected;
	}

	qWarning() << "LDAP search failed with code" << m_connection->ldapErrorCode();

	if (m_state == ConnectionState::Bound && m_retrying == false)
	{
		m_retrying = true;
		m_state = ConnectionState::NotConnected;
		auto result = repeat();
		m_retrying = false;
		return result;
	}

	m_lastQueryFailed = true;
	return collected;
}



LdapClient::Objects LdapClient::queryObjects(const QString& dn, const QStringList& attributes, const QString& filter,
											  Scope scope)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "called with" << dn << attributes << filter << scopeName(scope);
	}

	Objects entries;

	if (prepareQuery() == false)
	{
		return entries;
	}
	if (dn.isEmpty())
	{
		qCritical() << "DN is empty!";
		return entries;
	}
	if (attributes.isEmpty())
	{
		qCritical() << "attributes empty!";
		return entries;
	}

	auto names = attributes;
	for (auto& name : names)
	{
		name = name.toLower();
	}

	const auto id = m_operation->search(dn, operationScope(scope), filter, attributes);
	int result = -1;
	if (id != -1)
	{
		bool first = true;
		while ((result = m_operation->waitForResult(id, m_queryTimeout)) == LdapCore::Operation::ResultSearchEntry)
		{
			const auto& object = m_operation->object();
			if (first)
			{
				// take the letter case the server uses for the names it sent
				for (auto it = object.attributes().constBegin(), end = object.attributes().constEnd(); it != end; ++it)
				{
					const auto index = names.indexOf(it.key().toLower());
					if (index >= 0)
					{
						names[index] = it.key();
					}
				}
				first = false;
			}

			for (const auto& name : std::as_const(names))
			{
				// an attribute that the first entry lacked is still found in the entries after it
				const auto values = valuesIgnoringCase(object, name);
				for (const auto& value : values)
				{
					entries[object.dn()][name].append(QString::fromUtf8(value));
				}
			}
		}
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "results:" << entries;
	}

	return retryAfterFailure(result, entries, [&]() { return queryObjects(dn, attributes, filter, scope); });
}



QStringList LdapClient::queryDistinguishedNames(const QString& dn, const QString& filter, Scope scope)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << dn << filter << scopeName(scope);
	}

	QStringList distinguishedNames;

	if (prepareQuery() == false)
	{
		return distinguishedNames;
	}
	if (dn.isEmpty())
	{
		qCritical() << "DN is empty!";
		return distinguishedNames;
	}

	const auto id = m_operation->search(dn, operationScope(scope), filter, {});
	int result = -1;
	if (id != -1)
	{
		while ((result = m_operation->waitForResult(id, m_queryTimeout)) == LdapCore::Operation::ResultSearchEntry)
		{
			distinguishedNames.append(m_operation->object().dn());
		}
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "results" << distinguishedNames;
	}

	return retryAfterFailure(result, distinguishedNames, [&]() { return queryDistinguishedNames(dn, filter, scope); });
}



QStringList LdapClient::queryAttributeValues(const QString& dn, const QString& attribute, const QString& filter,
											 Scope scope)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "called with" << dn << attribute << filter << scopeName(scope);
	}

	QStringList values;

	if (prepareQuery() == false)
	{
		return values;
	}
	if (dn.isEmpty() && attribute != m_namingContextAttribute &&
		attribute.contains(QLatin1String("namingcontext"), Qt::CaseInsensitive) == false)
	{
		qCritical() << "DN is empty!";
		return values;
	}
	if (attribute.isEmpty())
	{
		qCritical() << "attribute is empty!";
		return values;
	}

	auto name = attribute.toLower();

	const auto id = m_operation->search(dn, operationScope(scope), filter, {attribute});
	int result = -1;
	if (id != -1)
	{
		bool first = true;
		while ((result = m_operation->waitForResult(id, m_queryTimeout)) == LdapCore::Operation::ResultSearchEntry)
		{
			const auto& object = m_operation->object();
			if (first)
			{
				const auto keys = object.attributes().keys();
				for (const auto& key : keys)
				{
					if (key.toLower() == name)
					{
						name = key;
						break;
					}
				}
				first = false;
			}

			const auto rawValues = object.values(name);
			for (const auto& value : rawValues)
			{
				values.append(QString::fromUtf8(value));
			}
		}
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "results:" << values;
	}

	return retryAfterFailure(result, values, [&]() { return queryAttributeValues(dn, attribute, filter, scope); });
}



QStringList LdapClient::queryObjectAttributes(const QString& dn)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "called with" << dn;
	}

	if (prepareQuery() == false)
	{
		return {};
	}
	if (dn.isEmpty())
	{
		qCritical() << "DN is empty!";
		return {};
	}

	const auto id = m_operation->searchAttributeNames(dn, m_connection->sizeLimit());
	if (id == -1)
	{
		return {};
	}

	if (m_operation->waitForResult(id, m_queryTimeout) != LdapCore::Operation::ResultSearchEntry)
	{
		return {};
	}

	const auto names = m_operation->object().attributes().keys();
	m_lastQueryFailed = false;
	++m_answeredQueries;

	if (TalvoCore::isDebugging())
	{
		qDebug() << "results" << names;
	}

	return names;
}



QStringList LdapClient::fetchNamingContexts(const QString& attribute)
{
	return queryAttributeValues({}, attribute.isEmpty() ? m_namingContextAttribute : attribute,
								QStringLiteral("(objectclass=*)"), Scope::Base);
}



QString LdapClient::baseDn()
{
	if (m_baseDn.isEmpty())
	{
		if (m_configuration.queryNamingContext())
		{
			m_baseDn = fetchNamingContexts().value(0);
		}
		else
		{
			m_baseDn = m_configuration.baseDn();
		}
	}

	return m_baseDn;
}



QStringList LdapClient::baseDnEntries()
{
	return queryDistinguishedNames(baseDn(), QStringLiteral("(objectclass=*)"), Scope::Base);
}



QString LdapClient::errorText() const
{
	if (m_connection->handle())
	{
		// the library's text for success is no error description
		return m_connection->hasLdapError() ? m_connection->ldapErrorString() : QString();
	}
	return m_connection->connectionError();
}



QString LdapClient::errorDescriptionText() const
{
	const auto text = errorText();
	if (text.isEmpty())
	{
		return {};
	}
	return tr("LDAP error description: %1").arg(text);
}



QString LdapClient::buildFilter(const QString& attribute, const QString& value, const QString& extraFilter,
								ValueMatch match)
{
	QString filter;

	if (attribute.isEmpty() == false)
	{
		if (value.isEmpty())
		{
			filter = QStringLiteral("(%1=*)").arg(attribute);
		}
		else
		{
			filter = QStringLiteral("(%1=%2)").arg(attribute, match == ValueMatch::Wildcards ? wildcardFilterValue(value)
																				  : escapedFilterValue(value));
		}
	}

	if (extraFilter.isEmpty() == false)
	{
		if (filter.isEmpty())
		{
			return extraFilter;
		}
		return QStringLiteral("(&%1%2)").arg(filter, extraFilter);
	}

	return filter;
}



QString LdapClient::escapedFilterValue(const QString& value)
{
	// the backslash first, so the escapes added afterwards stay as they are
	auto escaped = value;
	escaped.replace(QLatin1Char('\\'), QLatin1String("\\5c"));
	escaped.replace(QLatin1Char('('), QLatin1String("\\28"));
	escaped.replace(QLatin1Char(')'), QLatin1String("\\29"));
	escaped.replace(QLatin1Char('*'), QLatin1String("\\2a"));
	escaped.replace(QChar(0), QLatin1String("\\00"));
	return escaped;
}



QString LdapClient::wildcardFilterValue(const QString& value)
{
	// everything between the asterisks stays literal; a run of asterisks is one wildcard, as "**" is no filter
	QStringList pieces = value.split(QLatin1Char('*'));
	for (auto& piece : pieces)
	{
		piece = escapedFilterValue(piece);
	}
	auto filterValue = pieces.join(QLatin1Char('*'));
	while (filterValue.contains(QLatin1String("**")))
	{
		filterValue.replace(QLatin1String("**"), QLatin1String("*"));
	}
	return filterValue;
}



QStringList LdapClient::splitDn(const QString& dn)
{
	QStringList rdns;
	qsizetype start = 0;
	for (qsizetype i = 0; i < dn.size(); ++i)
	{
		if (dn[i] == QLatin1Char(',') && (i == 0 || dn[i - 1] != QLatin1Char('\\')))
		{
			rdns.append(dn.mid(start, i - start));
			start = i + 1;
		}
	}
	rdns.append(dn.mid(start));
	return rdns;
}



QString LdapClient::parentDnOf(const QString& dn)
{
	auto rdns = splitDn(dn);
	if (rdns.size() < 2)
	{
		return {};
	}
	rdns.removeFirst();
	return rdns.join(QLatin1Char(','));
}



QString LdapClient::relativeDn(const QString& dn, const QString& baseDn)
{
	const auto lowerDn = dn.toLower();
	const auto lowerBaseDn = baseDn.toLower();

	if (lowerDn.endsWith(QLatin1Char(',') + lowerBaseDn) && dn.size() > baseDn.size() + 1)
	{
		return dn.left(dn.size() - baseDn.size() - 1);
	}
	if (lowerDn == lowerBaseDn)
	{
		return {};
	}
	return dn;
}



QStringList LdapClient::relativeDns(const QStringList& dns, const QString& baseDn)
{
	QStringList relative;
	relative.reserve(dns.size());
	for (const auto& dn : dns)
	{
		relative.append(relativeDn(dn, baseDn));
	}
	return relative;
}



QString LdapClient::absoluteDn(const QString& relativeDn, const QString& baseDn)
{
	if (relativeDn.isEmpty())
	{
		return baseDn;
	}
	return relativeDn + QLatin1Char(',') + baseDn;
}



QString LdapClient::subtreeDn(const QString& treeDn, const QString& baseDn)
{
	if (baseDn.isEmpty())
	{
		return {};
	}
	if (treeDn.isEmpty())
	{
		return baseDn;
	}
	return treeDn + QLatin1Char(',') + baseDn;
}
