#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "CommandLineIO.h"
#include "Filesystem.h"
#include "KeyPairsManager.h"
#include "PlatformFilesystemFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "crypto/Crypto.h"

namespace {

// Reads a whole key file; false when it cannot be read or is larger than any key file.
bool readKeyFile(const QString& fileName, Crypto::SecureArray* data)
{
	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false)
	{
		qWarning() << "could not open key file" << fileName << file.errorString();
		return false;
	}

	data->resize(KeyPairsManager::MaximumKeyFileSize + 1);
	const auto size = file.read(data->data(), data->size());
	if (size < 0 || size > KeyPairsManager::MaximumKeyFileSize)
	{
		qWarning() << "could not read key file" << fileName << "of" << file.size() << "bytes" << file.errorString();
		data->clear();
		return false;
	}

	data->resize(size);
	return true;
}

enum class WriteResult {
	Written,
	NotWritten,
	PermissionsNotSet
};

// Creates the file anew, owner-only, never through a link or over a file that is there already, writes
// the data and then gives the file its permissions, on the opened file whatever its path names by then.
// Nothing remains when writing fails, and with removeUnrestricted nothing when the permissions fail.
WriteResult writeNewFile(const QString& fileName, const Crypto::SecureArray& data, QFileDevice::Permissions permissions,
						 bool removeUnrestricted)
{
	QFile file(fileName);
	// read and write: a file opened for writing only would be truncated by its second open
	if (TalvoCore::platform().filesystem().openFileSecurely(&file, QFile::ReadWrite | QFile::NewOnly,
															KeyPairsManager::OwnerOnlyPermissions) == false)
	{
		qCritical() << "could not create" << fileName << "anew: it is there already, is a link or cannot be made";
		return WriteResult::NotWritten;
	}

	if (file.write(data.data(), data.size()) != data.size() || file.flush() == false)
	{
		qCritical() << "could not write file" << fileName << file.errorString();
		file.close();
		file.remove();
		return WriteResult::NotWritten;
	}

	if (file.setPermissions(permissions) == false)
	{
		qCritical() << "could not set the permissions of" << fileName << "to" << Qt::hex << int(permissions)
					<< file.errorString();
		file.close();
		if (removeUnrestricted)
		{
			file.remove();
		}
		return WriteResult::PermissionsNotSet;
	}

	file.close();
	return WriteResult::Written;
}

}


KeyPairsManager::KeyPairsManager(QObject* parent) :
	QObject(parent),
	m_privateKeyType(QStringLiteral("private")),
	m_publicKeyType(QStringLiteral("public")),
	m_checkPermissions(tr("Please check your permissions.")),
	m_invalidKeyName(tr("Key name contains invalid characters!")),
	m_invalidKeyType(tr("Invalid key type specified! Please specify \"%1\" or \"%2\".").arg(m_privateKeyType, m_publicKeyType)),
	m_keyDoesNotExist(tr("Specified key does not exist! Please use the \"list\" command to list all installed keys.")),
	m_keysAlreadyExist(tr("One or more key files already exist! Please delete them using the \"delete\" command."))
{
}



bool KeyPairsManager::createKeyPair(const QString& name)
{
	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return false;
	}

	const auto privateKeyFileName = TalvoCore::filesystem().privateKeyPath(name);
	const auto publicKeyFileName = TalvoCore::filesystem().publicKeyPath(name);

	if (QFileInfo::exists(privateKeyFileName) || QFileInfo::exists(publicKeyFileName))
	{
		m_resultMessage = m_keysAlreadyExist;
		return false;
	}

	CommandLineIO::print(tr("Creating new key pair for \"%1\"").arg(name));

	const auto privateKey = Crypto::PrivateKey::generate(Crypto::PrivateKey::DefaultBits);
	const auto publicKey = privateKey.toPublicKey();

	if (privateKey.isNull() || publicKey.isNull())
	{
		m_resultMessage = tr("Failed to create public or private key!");
		return false;
	}

	if (writePrivateKeyFile(privateKey, privateKeyFileName) == false ||
		writePublicKeyFile(publicKey, publicKeyFileName) == false)
	{
		return false;
	}

	m_resultMessage = tr("Newly created key pair has been saved to \"%1\" and \"%2\".").arg(privateKeyFileName, publicKeyFileName);
	return true;
}



bool KeyPairsManager::deleteKey(const QString& name, const QString& type)
{
	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return false;
	}

	if (checkKey(name, type, true) == false)
	{
		return false;
	}

	// Unlinking needs write access to the directory only. The file keeps its mode, so a removal that
	// fails leaves no key behind that anybody could write to.
	const auto keyFileName = keyFilePathFromType(name, type);
	if (QFile::remove(keyFileName) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Could not remove key file \"%1\"!").arg(keyFileName));
		return false;
	}

	const auto keyDirectory = QFileInfo(keyFileName).absoluteDir();
	auto parentDirectory = keyDirectory;
	if (parentDirectory.cdUp() == false || parentDirectory.rmdir(keyDirectory.dirName()) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Could not remove key file directory \"%1\"!").arg(keyDirectory.path()));
		return false;
	}

	return true;
}



bool KeyPairsManager::exportKey(const QString& name, const QString& type, const QString& outputFile, bool overwriteExisting)
{
	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return false;
	}

	if (checkKey(name, type, true) == false)
	{
		return false;
	}

	const auto keyFileName = keyFilePathFromType(name, type);

	if (TalvoCore::filesystem().ensurePathExists(QFileInfo(outputFile).path()) == false)
	{
		m_resultMessage = tr("Failed to create directory for output file.");
		return false;
	}

	const QFileInfo output(outputFile);
	const auto outputExists = output.exists() || output.isSymLink();
	if (overwriteExisting == false && outputExists)
	{
		m_resultMessage = tr("File \"%1\" already exists.").arg(outputFile);
		return false;
	}

	// An exported private key is the owner's alone, whatever groups could read the installed one;
	// a public key keeps the mode it had, as any copy would (the user flags tell the caller's access).
	const auto permissions = type == m_privateKeyType
								 ? OwnerOnlyPermissions
								 : QFileInfo(keyFileName).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
																			  QFileDevice::ExeUser);

	// read before anything is removed: the output may name the key file itself
	Crypto::SecureArray data;
	if (readKeyFile(keyFileName, &data) == false ||
		(outputExists && QFile::remove(outputFile) == false) ||
		writeNewFile(outputFile, data, permissions, true) != WriteResult::Written)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to write output file."));
		return false;
	}

	m_resultMessage = tr("Key \"%1/%2\" has been exported to \"%3\" successfully.").arg(name, type, outputFile);
	return true;
}



bool KeyPairsManager::importKey(const QString& name, const QString& type, const QString& inputFile)
{
	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return false;
	}

	// What is checked is what is copied: the file is read once.
	Crypto::SecureArray data;
	if (QFileInfo(inputFile).isReadable() == false || readKeyFile(inputFile, &data) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed read input file."));
		return false;
	}

	QString keyFileName;
	if (type == m_privateKeyType)
	{
		if (Crypto::PrivateKey::fromPEM(data).isNull())
		{
			m_resultMessage = tr("File \"%1\" does not contain a valid private key!").arg(inputFile);
			return false;
		}
		keyFileName = TalvoCore::filesystem().privateKeyPath(name);
	}
	else if (type == m_publicKeyType)
	{
		if (Crypto::PublicKey::fromPEM(QString::fromLatin1(data.toByteArray())).isNull())
		{
			m_resultMessage = tr("File \"%1\" does not contain a valid public key!").arg(inputFile);
			return false;
		}
		keyFileName = TalvoCore::filesystem().publicKeyPath(name);
	}
	else
	{
		m_resultMessage = m_invalidKeyType;
		return false;
	}

	const QFileInfo keyFile(keyFileName);
	if (keyFile.exists())
	{
		m_resultMessage = m_keysAlreadyExist;
		return false;
	}

	if (TalvoCore::filesystem().ensurePathExists(keyFile.path()) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to create directory for key file."));
		return false;
	}

	// a private key that cannot be restricted as it should be does not stay
	const auto written = writeNewFile(keyFileName, data, keyFilePermissions(type), type == m_privateKeyType);
	if (written == WriteResult::NotWritten)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to write key file \"%1\".").arg(keyFileName));
		return false;
	}

	if (written == WriteResult::PermissionsNotSet)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to set permissions for key file \"%1\"!").arg(keyFileName));
		return false;
	}

	m_resultMessage = tr("Key \"%1/%2\" has been imported successfully. Please check file permissions of \"%3\" in "
						 "order to prevent unauthorized accesses.").arg(name, type, keyFileName);
	return true;
}



bool KeyPairsManager::extractPublicKey(const QString& name)
{
	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return false;
	}

	const auto privateKeyFileName = TalvoCore::filesystem().privateKeyPath(name);
	const auto publicKeyFileName = TalvoCore::filesystem().publicKeyPath(name);

	if (QFileInfo::exists(privateKeyFileName) == false)
	{
		m_resultMessage = m_keyDoesNotExist;
		return false;
	}

	if (QFileInfo::exists(publicKeyFileName))
	{
		m_resultMessage = m_keysAlreadyExist;
		return false;
	}

	const auto publicKey = Crypto::PrivateKey::fromPEMFile(privateKeyFileName).toPublicKey();
	if (publicKey.isNull() || publicKey.isPublic() == false)
	{
		m_resultMessage = tr("Failed to convert private key to public key");
		return false;
	}

	return writePublicKeyFile(publicKey, publicKeyFileName);
}



bool KeyPairsManager::setAccessGroup(const QString& key, const QString& accessGroup)
{
	const auto name = key.section(QLatin1Char('/'), 0, 0);
	const auto type = key.section(QLatin1Char('/'), 1, 1);

	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return false;
	}

	if (checkKey(name, type, true) == false)
	{
		return false;
	}

	const auto keyFileName = keyFilePathFromType(name, type);
	auto& filesystem = TalvoCore::platform().filesystem();

	if (filesystem.setFileOwnerGroup(keyFileName, accessGroup) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to set owner of key file \"%1\" to \"%2\".").arg(keyFileName, accessGroup));
		return false;
	}

	if (filesystem.setFileOwnerGroupPermissions(keyFileName, AccessGroupPermissions) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to set permissions for key file \"%1\".").arg(keyFileName));
		return false;
	}

	m_resultMessage = tr("Key \"%1\" is now accessible by user group \"%2\".").arg(key, accessGroup);
	return true;
}



QString KeyPairsManager::accessGroup(const QString& key)
{
	const auto name = key.section(QLatin1Char('/'), 0, 0);
	const auto type = key.section(QLatin1Char('/'), 1, 1);

	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return {};
	}

	if (checkKey(name, type, false) == false)
	{
		return {};
	}

	return TalvoCore::platform().filesystem().fileOwnerGroup(keyFilePathFromType(name, type));
}



QString KeyPairsManager::keyPairId(const QString& key)
{
	const auto name = key.section(QLatin1Char('/'), 0, 0);
	const auto type = key.section(QLatin1Char('/'), 1, 1);

	if (TalvoCore::isAuthenticationKeyNameValid(name) == false)
	{
		m_resultMessage = m_invalidKeyName;
		return tr("<N/A>");
	}

	if (checkKey(name, type, true) == false)
	{
		return tr("<N/A>");
	}

	const auto keyFileName = keyFilePathFromType(name, type);

	const auto privateKey = Crypto::PrivateKey::fromPEMFile(keyFileName);
	if (privateKey.isNull() == false && privateKey.isPrivate())
	{
		return pairId(privateKey.toPublicKey());
	}

	const auto publicKey = Crypto::PublicKey::fromPEMFile(keyFileName);
	if (publicKey.isNull() || publicKey.isPublic() == false)
	{
		return QStringLiteral("???");
	}

	return pairId(publicKey);
}



QStringList KeyPairsManager::listKeys() const
{
	QStringList keys;

	const auto addKeys = [&](const QString& baseDirectory, QString (Filesystem::*keyPath)(const QString&) const,
							 const QString& type) {
		const QDir directory(TalvoCore::filesystem().expandPath(baseDirectory));
		const auto entries = directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
		for (const auto& entry : entries)
		{
			// no other name makes a key path, and asking for one would log each such directory
			if (TalvoCore::isAuthenticationKeyNameValid(entry) &&
				QFileInfo((TalvoCore::filesystem().*keyPath)(entry)).isFile())
			{
				keys.append(entry + QLatin1Char('/') + type);
			}
		}
	};

	addKeys(TalvoCore::config().privateKeyBaseDir(), &Filesystem::privateKeyPath, m_privateKeyType);
	addKeys(TalvoCore::config().publicKeyBaseDir(), &Filesystem::publicKeyPath, m_publicKeyType);

	std::sort(keys.begin(), keys.end());

	return keys;
}



QString KeyPairsManager::detectKeyType(const QString& fileName) const
{
	const auto privateKey = Crypto::PrivateKey::fromPEMFile(fileName);
	if (privateKey.isNull() == false && privateKey.isPrivate())
	{
		return m_privateKeyType;
	}

	const auto publicKey = Crypto::PublicKey::fromPEMFile(fileName);
	if (publicKey.isNull() == false && publicKey.isPublic())
	{
		return m_publicKeyType;
	}

	return {};
}



QString KeyPairsManager::exportedKeyFileName(const QString& name, const QString& type)
{
	return QStringLiteral("%1_%2_key.pem").arg(name, type);
}



QString KeyPairsManager::keyNameFromExportedKeyFile(const QString& fileName)
{
	static const QRegularExpression pattern(QStringLiteral("^(.*)_(.*)_key.pem$"));

	const auto match = pattern.match(QFileInfo(fileName).fileName());
	if (match.hasMatch())
	{
		return match.captured(1);
	}

	return {};
}



bool KeyPairsManager::checkKey(const QString& name, const QString& type, bool checkIsReadable)
{
	const auto keyFileName = keyFilePathFromType(name, type);
	if (keyFileName.isEmpty())
	{
		m_resultMessage = m_invalidKeyType;
		return false;
	}

	if (QFileInfo::exists(keyFileName) == false)
	{
		m_resultMessage = m_keyDoesNotExist;
		return false;
	}

	if (checkIsReadable && QFileInfo(keyFileName).isReadable() == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to read key file."));
		return false;
	}

	return true;
}



QString KeyPairsManager::keyFilePathFromType(const QString& name, const QString& type) const
{
	if (type == m_privateKeyType)
	{
		return TalvoCore::filesystem().privateKeyPath(name);
	}

	if (type == m_publicKeyType)
	{
		return TalvoCore::filesystem().publicKeyPath(name);
	}

	return {};
}



QFileDevice::Permissions KeyPairsManager::keyFilePermissions(const QString& type) const
{
	return type == m_privateKeyType ? PrivateKeyPermissions : PublicKeyPermissions;
}



bool KeyPairsManager::writePrivateKeyFile(const Crypto::PrivateKey& privateKey, const QString& fileName)
{
	if (TalvoCore::filesystem().ensurePathExists(QFileInfo(fileName).path()) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to create directory for private key file \"%1\".").arg(fileName));
		return false;
	}

	const auto pem = privateKey.toPEM();
	const auto written = pem.isEmpty() ? WriteResult::NotWritten : writeNewFile(fileName, pem, PrivateKeyPermissions, true);
	if (written == WriteResult::NotWritten)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to save private key in file \"%1\"!").arg(fileName));
		return false;
	}

	if (written == WriteResult::PermissionsNotSet)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to set permissions for private key file \"%1\"!").arg(fileName));
		return false;
	}

	return true;
}



bool KeyPairsManager::writePublicKeyFile(const Crypto::PublicKey& publicKey, const QString& fileName)
{
	if (TalvoCore::filesystem().ensurePathExists(QFileInfo(fileName).path()) == false)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to create directory for public key file \"%1\".").arg(fileName));
		return false;
	}

	const auto pem = publicKey.toPEM().toLatin1();
	const auto written = pem.isEmpty() ? WriteResult::NotWritten : writeNewFile(fileName, pem, PublicKeyPermissions, false);
	if (written == WriteResult::NotWritten)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to save public key in file \"%1\"!").arg(fileName));
		return false;
	}

	if (written == WriteResult::PermissionsNotSet)
	{
		m_resultMessage = withPermissionsHint(tr("Failed to set permissions for public key file \"%1\"!").arg(fileName));
		return false;
	}

	return true;
}



QString KeyPairsManager::withPermissionsHint(const QString& message) const
{
	return message + QLatin1Char(' ') + m_checkPermissions;
}



QString KeyPairsManager::pairId(const Crypto::PublicKey& publicKey)
{
	const auto der = publicKey.toDER();
	return QStringLiteral("%1").arg(quint64(qHash(QByteArrayView(der), 0)), 8, 16, QLatin1Char('0'));
}
