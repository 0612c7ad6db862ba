// A byte array for secrets whose memory is wiped whenever it is freed or resized.
#pragma once

#include <QByteArray>

#include "TalvoCoreExport.h"

namespace Crypto {

class TALVO_CORE_EXPORT SecureArray
{
public:
	SecureArray() = default;
	// Implicit on purpose: secrets arrive as QByteArray (UTF-8 of a text field, a message value).
	SecureArray(const QByteArray& data);
	SecureArray(const SecureArray& other);
	SecureArray(SecureArray&& other) noexcept;
	~SecureArray();

	SecureArray& operator=(const SecureArray& other);
	SecureArray& operator=(SecureArray&& other) noexcept;

	bool isEmpty() const
	{
		return m_size == 0;
	}

	qsizetype size() const
	{
		return m_size;
	}

	const char* data() const
	{
		return m_data;
	}

	char* data()
	{
		return m_data;
	}

	// The copy is an ordinary QByteArray: keep it no longer than needed.
	QByteArray toByteArray() const;

	void resize(qsizetype size);
	void clear();

	// Constant time for arrays of equal size.
	friend TALVO_CORE_EXPORT bool operator==(const SecureArray& a, const SecureArray& b);

	friend bool operator!=(const SecureArray& a, const SecureArray& b)
	{
		return (a == b) == false;
	}

private:
	void assign(const char* data, qsizetype size);

	char* m_data{nullptr};
	qsizetype m_size{0};

};

}
