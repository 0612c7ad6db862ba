#include <QEventLoop>

#include "ForeignVncServer.h"
#include "ForeignVncServerConfigurationWidget.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

ForeignVncServer::ForeignVncServer(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::instance() ? &TalvoCore::config() : nullptr)
{
}



void ForeignVncServer::upgrade(const QVersionNumber& previousVersion)
{
	if (previousVersion >= QVersionNumber(1, 1))
	{
		return;
	}

	const auto stored = m_configuration.passwordProperty().variantValue().toString();
	if (stored.size() >= EncryptedPasswordMinimumLength)
	{
		return;
	}

	const auto password = Configuration::Password::fromPlainText(stored.toUtf8());
	if (password.encrypted().isEmpty())
	{
		// storing the failed result would lose the password
		qCritical() << "could not encrypt the stored password of the foreign VNC server: leaving it unchanged";
		return;
	}

	m_configuration.setPassword(password);
}



QWidget* ForeignVncServer::newConfigurationWidget()
{
	return new ForeignVncServerConfigurationWidget(&m_configuration);
}



bool ForeignVncServer::runServer(int serverPort, const Password& password)
{
	Q_UNUSED(serverPort)
	Q_UNUSED(password)

	QEventLoop loop;
	loop.exec();

	return true;
}



const VncServerPluginInterface::Password& ForeignVncServer::requiredPassword() const
{
	const auto password = m_configuration.password();

	// nothing stored is no password, not a failed decryption
	if (password.encrypted().isEmpty())
	{
		m_requiredPassword = {};
		return m_requiredPassword;
	}

	const auto plainText = password.plainText();
	if (plainText.has_value() == false)
	{
		// no password is required of us then: talvo-server keeps its own, which the foreign server refuses
		qCritical() << "could not decrypt the stored password setting of the foreign VNC server: connections to it will fail";
		m_requiredPassword = {};
		return m_requiredPassword;
	}

	m_requiredPassword = *plainText;
	return m_requiredPassword;
}
