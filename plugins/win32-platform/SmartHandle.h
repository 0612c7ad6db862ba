// Owns a Win32 handle and closes it when it goes; no handle (null) stands for a failure.
#pragma once

#include <utility>

#include <windows.h>

class SmartHandle
{
public:
	SmartHandle() = default;

	explicit SmartHandle(HANDLE handle) :
		m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
	{
	}

	~SmartHandle()
	{
		reset();
	}

	SmartHandle(SmartHandle&& other) noexcept :
		m_handle(std::exchange(other.m_handle, nullptr))
	{
	}

	SmartHandle& operator=(SmartHandle&& other) noexcept
	{
		if (this != &other)
		{
			reset(std::exchange(other.m_handle, nullptr));
		}
		return *this;
	}

	SmartHandle(const SmartHandle&) = delete;
	SmartHandle& operator=(const SmartHandle&) = delete;

	HANDLE get() const
	{
		return m_handle;
	}

	explicit operator bool() const
	{
		return m_handle != nullptr;
	}

	void reset(HANDLE handle = nullptr)
	{
		if (m_handle != nullptr)
		{
			CloseHandle(m_handle);
		}
		m_handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
	}

	// hands the handle over to the caller, who closes it
	HANDLE release()
	{
		return std::exchange(m_handle, nullptr);
	}

private:
	HANDLE m_handle{nullptr};

};
