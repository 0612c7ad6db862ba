// Makes writes beyond a few kilobytes fail in this process while it exists, as a full disk would.
#pragma once

#include <csignal>

#include <sys/resource.h>

class FileSizeLimit
{
public:
	static constexpr rlim_t Limit = 4096;

	FileSizeLimit()
	{
		m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
		m_active = getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
		rlimit limit = m_previous;
		limit.rlim_cur = Limit;
		m_active = m_active && setrlimit(RLIMIT_FSIZE, &limit) == 0;
	}

	~FileSizeLimit()
	{
		setrlimit(RLIMIT_FSIZE, &m_previous);
		std::signal(SIGXFSZ, m_previousHandler);
	}

	bool isActive() const
	{
		return m_active;
	}

private:
	rlimit m_previous{};
	void (*m_previousHandler)(int){nullptr};
	bool m_active{false};

};
