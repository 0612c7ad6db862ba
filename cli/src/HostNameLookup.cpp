#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "HostNameLookup.h"
#include "NativeSocket.h"

namespace {

// shared by the waiting caller and the resolving thread, which may outlive the caller
struct LookupState
{
	std::mutex mutex;
	std::condition_variable finished;
	bool done{false};
	int status{0};
	QStringList addresses;
};

}


HostNameLookup::Result HostNameLookup::lookup(const QString& name, int timeout)
{
	const auto asciiName = QUrl::toAce(name);
	if (asciiName.isEmpty())
	{
		return {{}, tr("not a valid host name")};
	}

	auto state = std::make_shared<LookupState>();
	std::thread([state, asciiName]() {
		QStringList addresses;
		const auto status = NativeSocket::resolve(asciiName, &addresses);

		const std::lock_guard<std::mutex> lock(state->mutex);
		state->status = status;
		state->addresses = addresses;
		state->done = true;
		state->finished.notify_all();
	}).detach();

	std::unique_lock<std::mutex> lock(state->mutex);
	if (state->finished.wait_for(lock, std::chrono::milliseconds(timeout), [&state]() { return state->done; }) == false)
	{
		return {{}, tr("no answer from the name resolver within %1 seconds").arg(timeout / 1000.0)};
	}

	if (state->status != 0)
	{
		return {{}, NativeSocket::resolverErrorString(state->status)};
	}
	if (state->addresses.isEmpty())
	{
		return {{}, tr("the name has no address")};
	}

	return {state->addresses, {}};
}
