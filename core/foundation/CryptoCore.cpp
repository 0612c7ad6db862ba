#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "CryptoCore.h"
#include "TalvoCore.h"


CryptoCore::CryptoCore(const QString& defaultKeyFile) :
	m_defaultKeyFile(defaultKeyFile)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "CryptoCore instance created - crypto library" << Crypto::libraryVersion();
	}

	if (Crypto::isRsaSupported() == false)
	{
		qFatal("CryptoCore: RSA not supported!");
	}
}



CryptoCore::~CryptoCore()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "destroying CryptoCore instance";
	}

	QMutexLocker locker(&m_keyMutex);
	m_defaultPrivateKey = {};
}



QString CryptoCore::encryptPassword(const PlaintextPassword& password) const
{
	const auto key = defaultPrivateKey();
	if (key.isNull())
	{
		qCritical() << "can't encrypt password without a usable default key" << m_defaultKeyFile;
		return {};
	}

	const auto publicKey = key.toPublicKey();

	// Storing an empty text instead would silently lose the password.
	if (password.size() > publicKey.maximumEncryptSize())
	{
		qCritical() << "refusing to encrypt a password of" << password.size() << "bytes: at most"
					<< publicKey.maximumEncryptSize() << "bytes are possible";
		return {};
	}

	const auto cipherText = publicKey.encrypt(password);
	if (cipherText.isEmpty())
	{
		return {};
	}

	return QString::fromLatin1(cipherText.toHex());
}



std::optional<CryptoCore::PlaintextPassword> CryptoCore::decryptPassword(const QString& encryptedPassword) const
{
	const auto key = defaultPrivateKey();

	PlaintextPassword password;
	if (key.decrypt(QByteArray::fromHex(encryptedPassword.toUtf8()), &password) == false)
	{
		qCritical() << "failed to decrypt password!";
		return std::nullopt;
	}

	return password;
}



QByteArray CryptoCore::generateChallenge()
{
	return Crypto::randomBytes(ChallengeSize);
}



Crypto::PrivateKey CryptoCore::defaultPrivateKey() const
{
	QMutexLocker locker(&m_keyMutex);

	if (m_keyResolved == false)
	{
		m_defaultPrivateKey = loadOrCreateKey(m_defaultKeyFile);
		m_keyResolved = true;
	}

	return m_defaultPrivateKey;
}



Crypto::PrivateKey CryptoCore::loadOrCreateKey(const QString& keyFile)
{
	if (keyFile.isEmpty())
	{
		qCritical() << "no default key file configured";
		return {};
	}

	if (QFileInfo::exists(keyFile) == false)
	{
		return createKeyFile(keyFile);
	}

	auto key = Crypto::PrivateKey::fromPEMFile(keyFile);
	if (key.isNull())
	{
		qCritical() << "default key file" << keyFile << "is unreadable or holds no RSA private key";
	}

	return key;
}



Crypto::PrivateKey CryptoCore::createKeyFile(const QString& keyFile)
{
	const QFileInfo keyFileInfo(keyFile);
	if (makeOwnerOnlyPath(keyFileInfo.absolutePath()) == false)
	{
		return {};
	}

	qInfo() << "generating default key" << keyFile;

	const auto key = Crypto::PrivateKey::generate(Crypto::PrivateKey::DefaultBits);
	const auto pem = key.toPEM();
	if (pem.isEmpty())
	{
		return {};
	}

	// Other programs of the installation may create the key at the same moment: the
	// file appears complete or not at all, and the first one to appear is the key.
	// QTemporaryFile creates its file owner-only.
	QTemporaryFile file(keyFileInfo.absoluteFilePath() + QStringLiteral(".XXXXXX"));
	if (file.open() == false ||
		file.write(pem.data(), pem.size()) != pem.size() ||
		file.flush() == false)
	{
		qCritical() << "can't write default key file" << keyFile << file.errorString();
		return {};
	}

	if (file.rename(keyFile))
	{
		file.setAutoRemove(false);
		return key;
	}

	if (QFileInfo::exists(keyFile))
	{
		auto existingKey = Crypto::PrivateKey::fromPEMFile(keyFile);
		if (existingKey.isNull())
		{
			qCritical() << "default key file" << keyFile << "is unreadable or holds no RSA private key";
		}
		return existingKey;
	}

	qCritical() << "can't store default key file" << keyFile << file.errorString();
	return {};
}



bool CryptoCore::makeOwnerOnlyPath(const QString& directory)
{
	QStringList missing;
	auto current = QDir::cleanPath(QDir(directory).absolutePath());
	while (QFileInfo::exists(current) == false)
	{
		missing.prepend(current);
		const auto parent = QFileInfo(current).path();
		if (parent == current)
		{
			break;
		}
		current = parent;
	}

	for (const auto& path : std::as_const(missing))
	{
		if (QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) == false &&
			QFileInfo(path).isDir() == false)
		{
			qCritical() << "can't create key directory" << path;
			return false;
		}
	}

	return true;
}
