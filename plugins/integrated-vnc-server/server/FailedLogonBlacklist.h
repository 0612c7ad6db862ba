// The failed-logon blacklist of the server's admission: peer addresses that keep failing are held for
// growing periods and, past 50 failures in a row, refused. Its clock is IvncSystem's.
#pragma once

#include "OwnedMutex.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

// the verdict of the host check; the protocol side goes on for every verdict but aqrReject
enum AcceptQueryReject {
	aqrAccept = 0,
	aqrQuery = 1,
	aqrReject = 2
};

class FailedLogonBlacklist
{
public:
	// failures after the first that block an address once passed
	static constexpr uint32_t BlockingCount = 50;
	// seconds an entry is held per failure counted before it
	static constexpr int64_t HoldPerFailure = 10;
	// the one address never recorded
	static constexpr const char* LocalAddress = "127.0.0.1";

	struct Entry
	{
		std::string address;
		int64_t referenceTime{0};
		uint32_t failureCount{0};
		bool blocked{false};
	};

	AcceptQueryReject verifyHost(const char* address);
	void recordFailedLogon(const char* address);
	void forgetFailedLogons(const char* address);
	void clear();

	// what the list holds for an address (ignoring case), for checks
	std::optional<Entry> entry(const char* address) const;
	size_t size() const;

private:
	static bool sameAddress(const std::string& entry, const char* address);

	mutable OwnedMutex<std::mutex> m_lock;
	// newest first
	std::list<Entry> m_entries;
};
