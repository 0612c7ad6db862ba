// A password setting's value: only the text encrypted with the core's default key is kept.
#pragma once

#include <QObject>
#include <QString>

#include "CryptoCore.h"

namespace Configuration {

class TALVO_CORE_EXPORT Password
{
	Q_GADGET
public:
	Password() = default;

	// No value when the stored text does not decrypt (logged), so that it never passes for an empty password.
	std::optional<CryptoCore::PlaintextPassword> plainText() const;

	const QString& encrypted() const
	{
		return m_encrypted;
	}

	static Password fromPlainText(const CryptoCore::PlaintextPassword& plainText);
	static Password fromEncrypted(const QString& encrypted);

private:
	QString m_encrypted;

};

}

Q_DECLARE_METATYPE(Configuration::Password)
