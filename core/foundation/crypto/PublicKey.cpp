#include <QFile>

#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "OpenSslSupport.h"
#include "PublicKey.h"
#include "TalvoCore.h"

namespace Crypto {

namespace {

// OAEP with SHA-1: two digests and two bytes of padding.
constexpr int OaepOverhead = 2 * 20 + 2;

}


int PublicKey::bitSize() const
{
	return m_key ? EVP_PKEY_get_bits(m_key.get()) : 0;
}



qsizetype PublicKey::maximumEncryptSize() const
{
	const auto size = OpenSslSupport::modulusBytes(m_key.get()) - OaepOverhead;
	return qMax(0, size);
}



QByteArray PublicKey::encrypt(const SecureArray& plainText) const
{
	if (isNull())
	{
		qCritical() << "can't encrypt with a null key";
		return {};
	}

	if (plainText.size() > maximumEncryptSize())
	{
		qCritical() << "plain text of" << plainText.size() << "bytes is longer than the"
					<< maximumEncryptSize() << "bytes RSA-OAEP takes with a key of" << bitSize() << "bits";
		return {};
	}

	std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
		EVP_PKEY_CTX_new_from_pkey(nullptr, m_key.get(), nullptr), EVP_PKEY_CTX_free);

	// An empty plain text still needs a valid pointer.
	static const unsigned char empty = 0;
	const auto* input = plainText.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(plainText.data());

	size_t outputSize = 0;
	if (context == nullptr ||
		EVP_PKEY_encrypt_init(context.get()) <= 0 ||
		OpenSslSupport::setOaepParameters(context.get()) == false ||
		EVP_PKEY_encrypt(context.get(), nullptr, &outputSize, input, size_t(plainText.size())) <= 0)
	{
		qCritical() << "RSA-OAEP encryption setup failed:" << OpenSslSupport::takeErrorText();
		return {};
	}

	QByteArray cipherText(qsizetype(outputSize), 0);
	if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()), &outputSize,
						 input, size_t(plainText.size())) <= 0)
	{
		qCritical() << "RSA-OAEP encryption failed:" << OpenSslSupport::takeErrorText();
		return {};
	}

	cipherText.truncate(qsizetype(outputSize));
	return cipherText;
}



bool PublicKey::verifyMessage(const QByteArray& message, const QByteArray& signature) const
{
	if (isNull() || signature.isEmpty() || signature.size() > MaximumSignatureSize)
	{
		return false;
	}

	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	EVP_PKEY_CTX* keyContext = nullptr;

	if (context == nullptr ||
		EVP_DigestVerifyInit_ex(context.get(), &keyContext, "SHA512", nullptr, nullptr, m_key.get(), nullptr) <= 0 ||
		EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) <= 0)
	{
		qCritical() << "signature verification setup failed:" << OpenSslSupport::takeErrorText();
		return false;
	}

	const auto result = EVP_DigestVerify(context.get(),
										 reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
										 reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));

	// A bad signature comes from outside and is the caller's to report.
	OpenSslSupport::takeErrorText();

	return result == 1;
}



QByteArray PublicKey::toDER() const
{
	if (isNull())
	{
		return {};
	}

	unsigned char* der = nullptr;
	const auto size = i2d_PUBKEY(m_key.get(), &der);
	if (size <= 0)
	{
		qCritical() << "can't encode public key as DER:" << OpenSslSupport::takeErrorText();
		return {};
	}

	QByteArray result(reinterpret_cast<const char*>(der), size);
	OPENSSL_free(der);
	return result;
}



QString PublicKey::toPEM() const
{
	if (isNull())
	{
		return {};
	}

	std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
	if (bio == nullptr || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1)
	{
		qCritical() << "can't encode public key as PEM:" << OpenSslSupport::takeErrorText();
		return {};
	}

	char* data = nullptr;
	const auto size = BIO_get_mem_data(bio.get(), &data);
	return QString::fromLatin1(data, size);
}



bool PublicKey::toPEMFile(const QString& fileName) const
{
	const auto pem = toPEM().toLatin1();
	if (pem.isEmpty())
	{
		return false;
	}

	QFile file(fileName);
	if (file.open(QFile::WriteOnly | QFile::Truncate) == false)
	{
		qCritical() << "can't open public key file" << fileName << "for writing:" << file.errorString();
		return false;
	}

	if (file.write(pem) != pem.size() || file.flush() == false)
	{
		qCritical() << "can't write public key file" << fileName << file.errorString();
		file.close();
		file.remove();
		return false;
	}

	return true;
}



PublicKey PublicKey::fromPEM(const QString& pem)
{
	if (pem.size() > OpenSslSupport::MaximumPemSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "refusing PEM data of" << pem.size() << "characters";
		}
		return {};
	}

	const auto data = pem.toLatin1();
	std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data.constData(), int(data.size())), BIO_free);

	auto key = OpenSslSupport::share(bio ? PEM_read_bio_PUBKEY_ex(bio.get(), nullptr, OpenSslSupport::refusePassphrase,
																   nullptr, nullptr, nullptr)
										 : nullptr);
	const auto errors = OpenSslSupport::takeErrorText();
	if (key == nullptr || EVP_PKEY_is_a(key.get(), "RSA") == false)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "no RSA public key in PEM data:" << errors;
		}
		return {};
	}

	return PublicKey(key);
}



PublicKey PublicKey::fromPEMFile(const QString& fileName)
{
	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false || file.size() > OpenSslSupport::MaximumPemSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "can't read public key file" << fileName << file.errorString() << file.size();
		}
		return {};
	}

	return fromPEM(QString::fromLatin1(file.read(OpenSslSupport::MaximumPemSize)));
}

}
