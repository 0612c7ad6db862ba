// Every file operation on authentication key pairs: create, delete, export, import, extract, access groups, listing.
#pragma once

#include <QFileDevice>
#include <QObject>

namespace Crypto {
class PrivateKey;
class PublicKey;
}

class KeyPairsManager : public QObject
{
	Q_OBJECT
public:
	// Larger than any PEM file of an RSA key: what is longer is no key file of ours.
	static constexpr qint64 MaximumKeyFileSize = 1024 * 1024;

	static constexpr auto PrivateKeyPermissions = QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup;
	static constexpr auto PublicKeyPermissions = QFileDevice::ReadOwner | QFileDevice::ReadUser |
												 QFileDevice::ReadGroup | QFileDevice::ReadOther;
	static constexpr auto AccessGroupPermissions = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
	// what key files and exported private keys are created with, before anything is in them
	static constexpr auto OwnerOnlyPermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

	explicit KeyPairsManager(QObject* parent = nullptr);

	bool createKeyPair(const QString& name);
	bool deleteKey(const QString& name, const QString& type);
	bool exportKey(const QString& name, const QString& type, const QString& outputFile, bool overwriteExisting);
	bool importKey(const QString& name, const QString& type, const QString& inputFile);
	bool extractPublicKey(const QString& name);
	bool setAccessGroup(const QString& key, const QString& accessGroup);

	QString accessGroup(const QString& key);
	QString keyPairId(const QString& key);
	QStringList listKeys() const;
	QString detectKeyType(const QString& fileName) const;

	const QString& resultMessage() const
	{
		return m_resultMessage;
	}

	static QString exportedKeyFileName(const QString& name, const QString& type);
	static QString keyNameFromExportedKeyFile(const QString& fileName);

private:
	bool checkKey(const QString& name, const QString& type, bool checkIsReadable);
	QString keyFilePathFromType(const QString& name, const QString& type) const;
	QFileDevice::Permissions keyFilePermissions(const QString& type) const;
	bool writePrivateKeyFile(const Crypto::PrivateKey& privateKey, const QString& fileName);
	bool writePublicKeyFile(const Crypto::PublicKey& publicKey, const QString& fileName);

	QString withPermissionsHint(const QString& message) const;
	static QString pairId(const Crypto::PublicKey& publicKey);

	const QString m_privateKeyType;
	const QString m_publicKeyType;

	const QString m_checkPermissions;
	const QString m_invalidKeyName;
	const QString m_invalidKeyType;
	const QString m_keyDoesNotExist;
	const QString m_keysAlreadyExist;

	QString m_resultMessage;

};
