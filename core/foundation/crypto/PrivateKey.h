// An RSA private key: decrypts OAEP cipher texts and makes SHA-512 signatures.
#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QString>

#include "PublicKey.h"
#include "SecureArray.h"

struct evp_pkey_st;

namespace Crypto {

class TALVO_CORE_EXPORT PrivateKey
{
public:
	// Key pairs the system generates; all of them use the public exponent 65537.
	static constexpr int DefaultBits = 4096;

	PrivateKey() = default;

	bool isNull() const
	{
		return m_key == nullptr;
	}

	bool isPrivate() const
	{
		return isNull() == false;
	}

	bool isPublic() const
	{
		return false;
	}

	bool canDecrypt() const
	{
		return isNull() == false;
	}

	bool canSign() const
	{
		return isNull() == false;
	}

	int bitSize() const;

	PublicKey toPublicKey() const;

	// RSA-OAEP with SHA-1 and MGF1-SHA-1, empty label. Logs nothing when the cipher text
	// does not decrypt: that comes from outside, and the caller reports it.
	bool decrypt(const QByteArray& cipherText, SecureArray* plainText) const;

	// RSASSA-PKCS1-v1_5 over SHA-512; empty result on failure.
	QByteArray signMessage(const QByteArray& message) const;

	// Unencrypted PKCS#8 PEM ("BEGIN PRIVATE KEY"); the file is created owner-only.
	SecureArray toPEM() const;
	bool toPEMFile(const QString& fileName) const;

	// Reads PKCS#8 or PKCS#1 PEM without a pass phrase; a public-only PEM gives a null key.
	static PrivateKey fromPEM(const SecureArray& pem);
	static PrivateKey fromPEMFile(const QString& fileName);

	// Generates an RSA key pair with exponent 65537; null on failure. Setting abandoned from another
	// thread ends a generation early, with a null key: a large one may take seconds.
	static PrivateKey generate(int bits = DefaultBits, const std::atomic_bool* abandoned = nullptr);

private:
	explicit PrivateKey(std::shared_ptr<evp_pkey_st> key) :
		m_key(std::move(key))
	{
	}

	std::shared_ptr<evp_pkey_st> m_key;

};

}
