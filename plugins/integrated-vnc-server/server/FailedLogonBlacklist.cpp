#include "FailedLogonBlacklist.h"
#include "IvncSystem.h"
#include "VNCLog.h"

#include <cctype>

AcceptQueryReject FailedLogonBlacklist::verifyHost(const char* address)
{
	if (address == nullptr) {
		vnclog.Print(8, VNCLOG_IN("virtual vncServer::AcceptQueryReject vncServer::VerifyHost(const char*)",
								  "verify failed - null hostname\n"));
		return aqrReject;
	}

	std::lock_guard<std::mutex> locker(m_lock);
	const auto now = IvncSystem::current().currentSeconds();
	for (auto current = m_entries.begin(); current != m_entries.end();) {
		if (now > current->referenceTime) {
			if (current->blocked == false) {
				current = m_entries.erase(current);
				continue;
			}
			current->blocked = false;
			current->referenceTime = now + HoldPerFailure;
		}
		if (current->blocked && sameAddress(current->address, address)) {
			vnclog.Print(3,
						 VNCLOG_IN("virtual vncServer::AcceptQueryReject vncServer::VerifyHost(const char*)",
								   "client %s rejected due to blacklist entry\n"),
						 address);
			return aqrReject;
		}
		++current;
	}
	// no host-list rules: the host list is always empty here
	return aqrAccept;
}

void FailedLogonBlacklist::recordFailedLogon(const char* address)
{
	if (address == nullptr) {
		return;
	}
	std::lock_guard<std::mutex> locker(m_lock);
	const auto now = IvncSystem::current().currentSeconds();
	for (auto& current : m_entries) {
		if (sameAddress(current.address, address) == false) {
			continue;
		}
		if (current.blocked) {
			return;
		}
		current.referenceTime = now + HoldPerFailure * current.failureCount;
		++current.failureCount;
		if (current.failureCount > BlockingCount) {
			current.blocked = true;
			vnclog.Print(-1,
						 VNCLOG_IN("virtual void vncServer::RecordFailedLogon(const char*)",
								   "%s Blacklisten failed passwords %d \n"),
						 address, int(current.failureCount));
		}
		return;
	}
	if (std::string(address) == LocalAddress) {
		return;
	}
	m_entries.push_front({address, now + HoldPerFailure, 0, false});
}

void FailedLogonBlacklist::forgetFailedLogons(const char* address)
{
	if (address == nullptr) {
		return;
	}
	std::lock_guard<std::mutex> locker(m_lock);
	m_entries.remove_if([address](const Entry& current) { return sameAddress(current.address, address); });
}

void FailedLogonBlacklist::clear()
{
	std::lock_guard<std::mutex> locker(m_lock);
	m_entries.clear();
}

std::optional<FailedLogonBlacklist::Entry> FailedLogonBlacklist::entry(const char* address) const
{
	std::lock_guard<std::mutex> locker(m_lock);
	for (const auto& current : m_entries) {
		if (sameAddress(current.address, address)) {
			return current;
		}
	}
	return std::nullopt;
}

size_t FailedLogonBlacklist::size() const
{
	std::lock_guard<std::mutex> locker(m_lock);
	return m_entries.size();
}

bool FailedLogonBlacklist::sameAddress(const std::string& entry, const char* address)
{
	size_t index = 0;
	for (; index < entry.size() && address[index]; ++index) {
		if (std::tolower(static_cast<unsigned char>(entry[index])) !=
			std::tolower(static_cast<unsigned char>(address[index]))) {
			return false;
		}
	}
	return index == entry.size() && address[index] == 0;
}
