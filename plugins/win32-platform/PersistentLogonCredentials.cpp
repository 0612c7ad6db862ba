#include <QBuffer>
#include <QDebug>

#include "CryptoCore.h"
#include "PersistentLogonCredentials.h"
#include "ServiceDataManager.h"
#include "TalvoCore.h"
#include "VariantStream.h"


bool PersistentLogonCredentials::write(const QString& username, const Password& password)
{
	const auto* cryptoCore = TalvoCore::cryptoCore();
	const auto encryptedPassword = cryptoCore ? cryptoCore->encryptPassword(password) : QString();
	// storing it anyway would log the user off for a log-on that can only type an empty password
	if (encryptedPassword.isEmpty())
	{
		qCritical() << "Failed to encrypt the password of user" << username;
		return false;
	}

	QBuffer buffer;
	if (buffer.open(QBuffer::WriteOnly) == false)
	{
		qCritical() << "Failed to open buffer";
		return false;
	}

	VariantStream stream(&buffer);
	stream.write(username);
	stream.write(encryptedPassword);

	if (ServiceDataManager::write(ServiceDataManager::serviceDataTokenFromEnvironment(), buffer.data()) == false)
	{
		qCritical() << "Failed to write persistent service data";
		return false;
	}

	return true;
}



bool PersistentLogonCredentials::read(QString* username, Password* password)
{
	if (username == nullptr || password == nullptr)
	{
		qCritical() << "Invalid input pointers";
		return false;
	}

	auto data = ServiceDataManager::read(ServiceDataManager::serviceDataTokenFromEnvironment());
	if (data.isEmpty())
	{
		qCritical() << "Empty data";
		return false;
	}

	QBuffer buffer(&data);
	if (buffer.open(QBuffer::ReadOnly) == false)
	{
		qCritical() << "Failed to open buffer";
		return false;
	}

	VariantStream stream(&buffer);
	*username = stream.read().toString();
	const auto encryptedPassword = stream.read().toString();
	const auto* cryptoCore = TalvoCore::cryptoCore();
	if (cryptoCore != nullptr)
	{
		*password = cryptoCore->decryptPassword(encryptedPassword).value_or(Password());
	}
	data.fill(0);

	return username->isEmpty() == false && password->isEmpty() == false;
}



bool PersistentLogonCredentials::clear()
{
	return ServiceDataManager::write(ServiceDataManager::serviceDataTokenFromEnvironment(), {});
}
