#include <algorithm>

#include <QFile>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "OpenSslSupport.h"
#include "PrivateKey.h"
#include "TalvoCore.h"

namespace Crypto {

namespace {

constexpr unsigned long PublicExponent = 65537;

using BioPointer = std::unique_ptr<BIO, decltype(&BIO_free)>;

bool hasPrivateHalf(EVP_PKEY* key)
{
	BIGNUM* d = nullptr;
	const auto result = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d != nullptr && BN_is_zero(d) == false;
	BN_clear_free(d);
	return result;
}

}


int PrivateKey::bitSize() const
{
	return m_key ? EVP_PKEY_get_bits(m_key.get()) : 0;
}



PublicKey PrivateKey::toPublicKey() const
{
	if (isNull())
	{
		return {};
	}

	// A round trip through SubjectPublicKeyInfo leaves no private part in the public key.
	unsigned char* der = nullptr;
	const auto size = i2d_PUBKEY(m_key.get(), &der);
	if (size <= 0)
	{
		qCritical() << "can't derive public key:" << OpenSslSupport::takeErrorText();
		return {};
	}

	const unsigned char* input = der;
	auto key = OpenSslSupport::share(d2i_PUBKEY(nullptr, &input, size));
	OPENSSL_free(der);

	if (key == nullptr)
	{
		qCritical() << "can't derive public key:" << OpenSslSupport::takeErrorText();
		return {};
	}

	return PublicKey(key);
}



bool PrivateKey::decrypt(const QByteArray& cipherText, SecureArray* plainText) const
{
	if (plainText == nullptr)
	{
		return false;
	}

	plainText->clear();

	const auto keySize = OpenSslSupport::modulusBytes(m_key.get());
	if (isNull() || cipherText.isEmpty() || cipherText.size() > keySize)
	{
		return false;
	}

	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
		EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr), EVP_PKEY_CTX_free);

	if (context == nullptr ||
		EVP_PKEY_decrypt_init(context.get()) <= 0 ||
		OpenSslSupport::setOaepParameters(context.get()) == false)
	{
		qCritical() << "RSA-OAEP decryption setup failed:" << OpenSslSupport::takeErrorText();
		return false;
	}

	SecureArray output;
	output.resize(keySize);
	auto outputSize = size_t(output.size());

	const auto result = EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(output.data()), &outputSize,
										 reinterpret_cast<const unsigned char*>(cipherText.constData()),
										 size_t(cipherText.size()));

	// A cipher text that doesn't decrypt comes from outside and is the caller's to report.
	OpenSslSupport::takeErrorText();

	if (result <= 0)
	{
		return false;
	}

	output.resize(qsizetype(outputSize));
	*plainText = std::move(output);
	return true;
}



QByteArray PrivateKey::signMessage(const QByteArray& message) const
{
	if (isNull())
	{
		qCritical() << "can't sign with a null key";
		return {};
	}

	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	EVP_PKEY_CTX* keyContext = nullptr;

	const auto* input = reinterpret_cast<const unsigned char*>(message.constData());
	size_t signatureSize = 0;

	if (context == nullptr ||
		EVP_DigestSignInit_ex(context.get(), &keyContext, "SHA512", nullptr, nullptr, m_key.get(), nullptr) <= 0 ||
		EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) <= 0 ||
		EVP_DigestSign(context.get(), nullptr, &signatureSize, input, size_t(message.size())) <= 0)
	{
		qCritical() << "signature setup failed:" << OpenSslSupport::takeErrorText();
		return {};
	}

	QByteArray signature(qsizetype(signatureSize), 0);
	if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &signatureSize,
					   input, size_t(message.size())) <= 0)
	{
		qCritical() << "signing failed:" << OpenSslSupport::takeErrorText();
		return {};
	}

	signature.truncate(qsizetype(signatureSize));
	return signature;
}



SecureArray PrivateKey::toPEM() const
{
	if (isNull())
	{
		return {};
	}

	// Secure memory BIOs wipe their buffer when freed.
	BioPointer bio(BIO_new(BIO_s_secmem()), BIO_free);
	if (bio == nullptr ||
		PEM_write_bio_PrivateKey(bio.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
	{
		qCritical() << "can't encode private key as PEM:" << OpenSslSupport::takeErrorText();
		return {};
	}

	char* data = nullptr;
	const auto size = BIO_get_mem_data(bio.get(), &data);

	SecureArray pem;
	pem.resize(size);
	std::copy(data, data + size, pem.data());
	return pem;
}



bool PrivateKey::toPEMFile(const QString& fileName) const
{
	const auto pem = toPEM();
	if (pem.isEmpty())
	{
		return false;
	}

	constexpr auto OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

	// A new file is created owner-only; an existing one keeps its permissions when
	// opened, so restrict it before any byte of the key is in it.
	QFile file(fileName);
	if (file.open(QFile::WriteOnly | QFile::Truncate, OwnerOnly) == false ||
		file.setPermissions(OwnerOnly) == false)
	{
		qCritical() << "can't open private key file" << fileName << "for writing:" << file.errorString();
		return false;
	}

	if (file.write(pem.data(), pem.size()) != pem.size() || file.flush() == false)
	{
		qCritical() << "can't write private key file" << fileName << file.errorString();
		file.close();
		file.remove();
		return false;
	}

	return true;
}



PrivateKey PrivateKey::fromPEM(const SecureArray& pem)
{
	if (pem.size() > OpenSslSupport::MaximumPemSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "refusing PEM data of" << pem.size() << "bytes";
		}
		return {};
	}

	BioPointer bio(BIO_new_mem_buf(pem.isEmpty() ? "" : pem.data(), int(pem.size())), BIO_free);

	auto key = OpenSslSupport::share(bio ? PEM_read_bio_PrivateKey_ex(bio.get(), nullptr, OpenSslSupport::refusePassphrase,
																	   nullptr, nullptr, nullptr)
										 : nullptr);
	const auto errors = OpenSslSupport::takeErrorText();

	if (key == nullptr || EVP_PKEY_is_a(key.get(), "RSA") == false || hasPrivateHalf(key.get()) == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "no RSA private key in PEM data:" << errors;
		}
		return {};
	}

	return PrivateKey(key);
}



PrivateKey PrivateKey::fromPEMFile(const QString& fileName)
{
	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false || file.size() > OpenSslSupport::MaximumPemSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "can't read private key file" << fileName << file.errorString() << file.size();
		}
		return {};
	}

	SecureArray pem;
	pem.resize(file.size());
	const auto size = file.read(pem.data(), pem.size());
	if (size < 0)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "can't read private key file" << fileName << file.errorString();
		}
		return {};
	}
	pem.resize(size);

	return fromPEM(pem);
}



namespace {

// Called by the generator as it searches primes; returning 0 stops it.
int continueGeneration(EVP_PKEY_CTX* context)
{
	const auto* abandoned = static_cast<const std::atomic_bool*>(EVP_PKEY_CTX_get_app_data(context));
	return abandoned && abandoned->load() ? 0 : 1;
}

}



PrivateKey PrivateKey::generate(int bits, const std::atomic_bool* abandoned)
{
	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
		EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
	std::unique_ptr<BIGNUM, decltype(&BN_free)> exponent(BN_new(), BN_free);

	if (context && abandoned)
	{
		EVP_PKEY_CTX_set_app_data(context.get(), const_cast<std::atomic_bool*>(abandoned));
		EVP_PKEY_CTX_set_cb(context.get(), continueGeneration);
	}

	EVP_PKEY* key = nullptr;
	if (context == nullptr || exponent == nullptr ||
		BN_set_word(exponent.get(), PublicExponent) != 1 ||
		EVP_PKEY_keygen_init(context.get()) <= 0 ||
		EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0 ||
		EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) <= 0 ||
		EVP_PKEY_generate(context.get(), &key) <= 0)
	{
		if (abandoned && abandoned->load())
		{
			OpenSslSupport::takeErrorText();
			EVP_PKEY_free(key);
			return {};
		}
		qCritical() << "can't generate an RSA key of" << bits << "bits:" << OpenSslSupport::takeErrorText();
		EVP_PKEY_free(key);
		return {};
	}

	return PrivateKey(OpenSslSupport::share(key));
}

}
