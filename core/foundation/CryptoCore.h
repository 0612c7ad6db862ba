// Process-wide holder of the cryptographic state: the default key pair for stored passwords and challenges.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <optional>

#include "TalvoCoreExport.h"
#include "crypto/Crypto.h"

class TALVO_CORE_EXPORT CryptoCore
{
public:
	using PlaintextPassword = Crypto::SecureArray;

	static constexpr int ChallengeSize = 128;

	explicit CryptoCore(const QString& defaultKeyFile);
	~CryptoCore();

	CryptoCore(const CryptoCore&) = delete;
	CryptoCore& operator=(const CryptoCore&) = delete;

	QString encryptPassword(const PlaintextPassword& password) const;
	// No value (and a log line) when the text does not decrypt; an empty password decrypts to an empty value.
	std::optional<PlaintextPassword> decryptPassword(const QString& encryptedPassword) const;

	static QByteArray generateChallenge();

private:
	Crypto::PrivateKey defaultPrivateKey() const;

	static Crypto::PrivateKey loadOrCreateKey(const QString& keyFile);
	static Crypto::PrivateKey createKeyFile(const QString& keyFile);
	static bool makeOwnerOnlyPath(const QString& directory);

	const QString m_defaultKeyFile;

	// The key is read, or generated when the installation has none yet, on first use.
	mutable QMutex m_keyMutex;
	mutable bool m_keyResolved{false};
	mutable Crypto::PrivateKey m_defaultPrivateKey;

};
