// The public half of an RSA key pair: encrypts with OAEP and verifies SHA-512 signatures.
#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "SecureArray.h"

struct evp_pkey_st;

namespace Crypto {

class PrivateKey;

class TALVO_CORE_EXPORT PublicKey
{
public:
	// No key the system uses makes longer signatures (65536-bit keys).
	static constexpr qsizetype MaximumSignatureSize = 8192;

	PublicKey() = default;

	bool isNull() const
	{
		return m_key == nullptr;
	}

	bool isPublic() const
	{
		return isNull() == false;
	}

	bool isPrivate() const
	{
		return false;
	}

	bool canEncrypt() const
	{
		return isNull() == false;
	}

	bool canVerify() const
	{
		return isNull() == false;
	}

	int bitSize() const;

	// Longest plain text encrypt() takes with this key, 0 for a null key.
	qsizetype maximumEncryptSize() const;

	// RSA-OAEP with SHA-1 and MGF1-SHA-1, empty label; empty result on failure.
	QByteArray encrypt(const SecureArray& plainText) const;

	// RSASSA-PKCS1-v1_5 over SHA-512; signatures longer than MaximumSignatureSize never verify.
	bool verifyMessage(const QByteArray& message, const QByteArray& signature) const;

	// SubjectPublicKeyInfo, DER-encoded; empty for a null key.
	QByteArray toDER() const;

	// SubjectPublicKeyInfo PEM ("BEGIN PUBLIC KEY").
	QString toPEM() const;
	bool toPEMFile(const QString& fileName) const;

	static PublicKey fromPEM(const QString& pem);
	static PublicKey fromPEMFile(const QString& fileName);

private:
	friend class PrivateKey;

	explicit PublicKey(std::shared_ptr<evp_pkey_st> key) :
		m_key(std::move(key))
	{
	}

	std::shared_ptr<evp_pkey_st> m_key;

};

}
