#include <cstring>

#include <openssl/crypto.h>

#include "SecureArray.h"

namespace Crypto {

namespace {

void wipeAndFree(char* data, qsizetype size)
{
	if (data != nullptr)
	{
		OPENSSL_cleanse(data, size_t(size));
		delete[] data;
	}
}

}


SecureArray::SecureArray(const QByteArray& data)
{
	assign(data.constData(), data.size());
}



SecureArray::SecureArray(const SecureArray& other)
{
	assign(other.m_data, other.m_size);
}



SecureArray::SecureArray(SecureArray&& other) noexcept :
	m_data(other.m_data),
	m_size(other.m_size)
{
	other.m_data = nullptr;
	other.m_size = 0;
}



SecureArray::~SecureArray()
{
	clear();
}



SecureArray& SecureArray::operator=(const SecureArray& other)
{
	if (this != &other)
	{
		clear();
		assign(other.m_data, other.m_size);
	}
	return *this;
}



SecureArray& SecureArray::operator=(SecureArray&& other) noexcept
{
	if (this != &other)
	{
		clear();
		m_data = other.m_data;
		m_size = other.m_size;
		other.m_data = nullptr;
		other.m_size = 0;
	}
	return *this;
}



QByteArray SecureArray::toByteArray() const
{
	return QByteArray(m_data, m_size);
}



void SecureArray::resize(qsizetype size)
{
	if (size == m_size)
	{
		return;
	}

	if (size <= 0)
	{
		clear();
		return;
	}

	// A new buffer every time: growing in place could leave a copy of the secret behind.
	auto* data = new char[size_t(size)];
	const auto kept = qMin(size, m_size);
	if (kept > 0)
	{
		std::memcpy(data, m_data, size_t(kept));
	}
	std::memset(data + kept, 0, size_t(size - kept));

	wipeAndFree(m_data, m_size);
	m_data = data;
	m_size = size;
}



void SecureArray::clear()
{
	wipeAndFree(m_data, m_size);
	m_data = nullptr;
	m_size = 0;
}



bool operator==(const SecureArray& a, const SecureArray& b)
{
	if (a.m_size != b.m_size)
	{
		return false;
	}

	return a.m_size == 0 || CRYPTO_memcmp(a.m_data, b.m_data, size_t(a.m_size)) == 0;
}



void SecureArray::assign(const char* data, qsizetype size)
{
	if (size <= 0)
	{
		return;
	}

	m_data = new char[size_t(size)];
	std::memcpy(m_data, data, size_t(size));
	m_size = size;
}

}
