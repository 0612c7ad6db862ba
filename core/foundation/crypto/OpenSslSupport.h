// Helpers that the crypto layer's classes share over the OpenSSL objects they wrap.
#pragma once

#include <memory>

#include <QString>

#include <openssl/evp.h>

namespace Crypto {
namespace OpenSslSupport {

using KeyPointer = std::shared_ptr<EVP_PKEY>;

// PEM keys of the largest RSA keys take some 11 KiB (public) to 50 KiB (private); nothing sane is larger.
constexpr qint64 MaximumPemSize = 1024 * 1024;

// Takes ownership; null stays null.
KeyPointer share(EVP_PKEY* key);

// Drains the thread's error queue, so failures never leak into the next operation.
QString takeErrorText();

// OAEP with SHA-1 for the hash and MGF1, empty label: both sides set it all explicitly.
bool setOaepParameters(EVP_PKEY_CTX* context);

int modulusBytes(const EVP_PKEY* key);

// Refuses to prompt for a pass phrase: our keys have none.
int refusePassphrase(char* buffer, int size, int rwflag, void* userData);

}
}
