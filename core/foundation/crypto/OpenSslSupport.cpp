#include <QStringList>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "OpenSslSupport.h"

namespace Crypto {
namespace OpenSslSupport {

KeyPointer share(EVP_PKEY* key)
{
	if (key == nullptr)
	{
		return {};
	}
	return KeyPointer(key, EVP_PKEY_free);
}



QString takeErrorText()
{
	QStringList errors;
	unsigned long error = 0;
	while ((error = ERR_get_error()) != 0)
	{
		char buffer[256];
		ERR_error_string_n(error, buffer, sizeof(buffer));
		errors.append(QString::fromLatin1(buffer));
	}

	if (errors.isEmpty())
	{
		return QStringLiteral("no error details");
	}
	return errors.join(QStringLiteral("; "));
}



bool setOaepParameters(EVP_PKEY_CTX* context)
{
	static const char digest[] = "SHA1";

	return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0 &&
		   EVP_PKEY_CTX_set_rsa_oaep_md_name(context, digest, nullptr) > 0 &&
		   EVP_PKEY_CTX_set_rsa_mgf1_md_name(context, digest, nullptr) > 0 &&
		   EVP_PKEY_CTX_set0_rsa_oaep_label(context, nullptr, 0) > 0;
}



int modulusBytes(const EVP_PKEY* key)
{
	return key != nullptr ? EVP_PKEY_get_size(key) : 0;
}



int refusePassphrase(char* buffer, int size, int rwflag, void* userData)
{
	Q_UNUSED(buffer)
	Q_UNUSED(size)
	Q_UNUSED(rwflag)
	Q_UNUSED(userData)
	return 0;
}

}
}
