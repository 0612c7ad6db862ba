// The thread that decides when one client gets a framebuffer update and sends it: it sleeps until the
// viewer's requested area meets a change (or a cursor, size or colour map message is due), moves those
// changes into a batch of its own and has the client send them. It is the only thread that writes
// framebuffer updates to the client's socket, always under the desktop's update lock. Undetached: the
// join, by the client, deletes it.
#pragma once

#include <omnithread.h>

#include <atomic>
#include <memory>

class vncClient;

namespace rfb {
class Region2D;
class SimpleUpdateTracker;
} // namespace rfb

class vncClientUpdateThread : public omni_thread
{
public:
	// how long EnableUpdates waits for the thread to park (shortened by tests)
	static constexpr int ParkWaitLimit = 60000;
	// a parked thread looks again, and nudges the capture loop, this often
	static constexpr unsigned long IdleWaitSeconds = 4;

	vncClientUpdateThread();
	// only for a thread that never started: the join deletes a started one
	~vncClientUpdateThread() override;

	// binds the thread to the client and starts it; the caller holds the client's update lock
	BOOL Init(vncClient* client);
	// the caller holds the update lock exactly once; false when the thread did not park within the limit
	bool EnableUpdates(BOOL enable);
	// the caller holds the update lock; a signal while the thread does not wait is lost, so the thread
	// checks everything under the lock before each wait
	void Wake();
	// ends the thread at its next check; takes the update lock itself
	void Kill();
	// the thread body has returned (it waits for its join)
	bool HasEnded() const
	{
		return m_ended;
	}

protected:
	void* run_undetached(void*) override;

private:
	// under the lock: true when there is something to send, false when the thread is to end
	bool waitForWork();
	bool workPending(bool firstPass) const;
	// the encoder manager is set up for the desktop's framebuffer and the desktop has captured it since
	// the client came (the client wakes the thread when it has)
	bool screenReady() const;
	void sendBatch(rfb::SimpleUpdateTracker& batch, rfb::Region2D& clip);
	void sendSizeChange();

	vncClient* m_client{nullptr};
	std::unique_ptr<omni_condition> m_wake;
	std::unique_ptr<omni_condition> m_park;
	bool m_active{false};
	bool m_enabled{false};
	bool m_firstPass{true};
	std::atomic<bool> m_ended{false};
};
