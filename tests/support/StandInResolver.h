// A name resolver of a test's own for the programs it runs: a hosts file and a DNS server on a loopback address
// that answers every query with "no such name" or not at all, both put in place of the machine's in a private
// mount namespace. No query leaves the machine, and names under ".invalid" fail the way they do for users.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class StandInResolver
{
public:
	enum class Answer {
		NoSuchName,
		// the query is read and dropped: the resolver waits out its own time-out
		None
	};

	static constexpr int PollInterval = 50;
	// tries this many loopback addresses when another test's resolver holds one
	static constexpr int AddressAttempts = 64;

	// hosts: lines of a hosts file, besides localhost
	explicit StandInResolver(Answer answer, const QStringList& hosts = {}) :
		m_answer(answer)
	{
		m_valid = ::geteuid() == 0 && m_directory.isValid() && bindSocket() &&
				  writeFile(QStringLiteral("hosts"), (QStringList{QStringLiteral("127.0.0.1 localhost"),
																   QStringLiteral("::1 localhost")} + hosts)
														  .join(QLatin1Char('\n')) + QLatin1Char('\n')) &&
				  // the longest wait the C library allows: a lookup without answer outlasts any bound of the program
				  writeFile(QStringLiteral("resolv.conf"), QStringLiteral("nameserver %1\noptions timeout:30 attempts:5\n")
																.arg(m_address));
		if (m_valid)
		{
			m_thread = std::thread([this]() { serve(); });
		}
	}

	~StandInResolver()
	{
		m_stop = true;
		if (m_thread.joinable())
		{
			m_thread.join();
		}
		if (m_socket >= 0)
		{
			::close(m_socket);
		}
	}

	StandInResolver(const StandInResolver&) = delete;
	StandInResolver& operator=(const StandInResolver&) = delete;

	// false without root, which the mount namespace needs
	bool isValid() const
	{
		return m_valid;
	}

	// Runs a program with this resolver: put before its program and arguments (CliSandbox::run's prefix).
	QStringList prefix() const
	{
		return {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
				QStringLiteral("mount --bind \"$0\" /etc/resolv.conf && mount --bind \"$1\" /etc/hosts && shift && exec \"$@\""),
				m_directory.filePath(QStringLiteral("resolv.conf")), m_directory.filePath(QStringLiteral("hosts"))};
	}

	int queries() const
	{
		return m_queries;
	}

private:
	bool bindSocket()
	{
		m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		for (int attempt = 0; m_socket >= 0 && attempt < AddressAttempts; ++attempt)
		{
			const auto low = (unsigned(::getpid()) + unsigned(attempt) * 7919U) % 65024U + 256U;
			sockaddr_in address{};
			address.sin_family = AF_INET;
			address.sin_port = htons(53);
			address.sin_addr.s_addr = htonl((127U << 24) | (53U << 16) | low);
			if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
			{
				char text[INET_ADDRSTRLEN] = {};
				::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
				m_address = QString::fromLatin1(text);
				return true;
			}
			if (errno != EADDRINUSE)
			{
				break;
			}
		}
		return false;
	}

	bool writeFile(const QString& name, const QString& text)
	{
		QFile file(m_directory.filePath(name));
		const auto data = text.toUtf8();
		return file.open(QFile::WriteOnly) && file.write(data) == data.size();
	}

	void serve()
	{
		while (m_stop == false)
		{
			pollfd descriptor{m_socket, POLLIN, 0};
			if (::poll(&descriptor, 1, PollInterval) <= 0)
			{
				continue;
			}

			unsigned char query[512];
			sockaddr_in peer{};
			socklen_t peerLength = sizeof(peer);
			const auto length = ::recvfrom(m_socket, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&peer), &peerLength);
			if (length < 12)
			{
				continue;
			}
			++m_queries;
			if (m_answer == Answer::None)
			{
				continue;
			}

			// header and question of the query; the question ends after its name and four bytes of type and class
			auto end = 12L;
			while (end < length && query[end] != 0)
			{
				end += query[end] + 1;
			}
			end += 5;
			if (end > length)
			{
				continue;
			}

			unsigned char answer[512];
			std::copy(query, query + end, answer);
			// a response with the query's opcode and recursion wish, recursion available, rcode 3 (no such name)
			answer[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79));
			answer[3] = 0x83;
			std::fill(answer + 6, answer + 12, 0);
			::sendto(m_socket, answer, size_t(end), 0, reinterpret_cast<const sockaddr*>(&peer), peerLength);
		}
	}

	const Answer m_answer;
	QTemporaryDir m_directory;
	QString m_address;
	int m_socket{-1};
	bool m_valid{false};
	std::atomic<bool> m_stop{false};
	std::atomic<int> m_queries{0};
	std::thread m_thread;

};
