// Entry header of the cryptographic layer: secure arrays, RSA keys, random bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include "PrivateKey.h"
#include "PublicKey.h"
#include "SecureArray.h"

namespace Crypto {

// Bytes from the system's cryptographically secure random generator; empty on failure.
TALVO_CORE_EXPORT QByteArray randomBytes(int count);

// Compares in time that depends on the sizes only.
TALVO_CORE_EXPORT bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// Whether the library's providers offer RSA.
TALVO_CORE_EXPORT bool isRsaSupported();

TALVO_CORE_EXPORT QString libraryVersion();

}
