#include <QDebug>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "Crypto.h"
#include "OpenSslSupport.h"

namespace Crypto {

QByteArray randomBytes(int count)
{
	if (count < 0)
	{
		qCritical() << "invalid random byte count" << count;
		return {};
	}

	QByteArray bytes(count, 0);
	if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
	{
		qCritical() << "the random generator failed:" << OpenSslSupport::takeErrorText();
		return {};
	}

	return bytes;
}



bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
	if (a.size() != b.size())
	{
		return false;
	}

	return a.isEmpty() || CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}



bool isRsaSupported()
{
	auto* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
	OpenSslSupport::takeErrorText();

	const auto supported = context != nullptr;
	EVP_PKEY_CTX_free(context);
	return supported;
}



QString libraryVersion()
{
	return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
}

}
