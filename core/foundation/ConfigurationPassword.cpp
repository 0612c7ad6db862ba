#include "ConfigurationPassword.h"
#include "TalvoCore.h"

namespace Configuration {

namespace {

const CryptoCore* cryptoCore()
{
	if (TalvoCore::instance() == nullptr)
	{
		qCritical() << "no core object: password settings cannot be encrypted or decrypted";
		return nullptr;
	}

	const auto* crypto = TalvoCore::instance()->cryptoCore();
	if (crypto == nullptr)
	{
		qCritical() << "the core object has no crypto core: password settings cannot be encrypted or decrypted";
	}
	return crypto;
}

}


std::optional<CryptoCore::PlaintextPassword> Password::plainText() const
{
	const auto* crypto = cryptoCore();
	if (crypto == nullptr)
	{
		return std::nullopt;
	}

	return crypto->decryptPassword(m_encrypted);
}



Password Password::fromPlainText(const CryptoCore::PlaintextPassword& plainText)
{
	const auto* crypto = cryptoCore();
	if (crypto == nullptr)
	{
		return {};
	}

	return fromEncrypted(crypto->encryptPassword(plainText));
}



Password Password::fromEncrypted(const QString& encrypted)
{
	Password password;
	password.m_encrypted = encrypted;
	return password;
}

}
