// The order of the two locks the capture side and the server share. The capture thread holds the
// desktop's update lock while it hands changes to the server, which then takes its clients lock; a thread
// that took the clients lock first and then waited for the update lock could deadlock with it. The server's
// fan-out therefore expects its caller to hold the update lock already; debug builds stop a caller that
// does not at once, with a message, instead of letting it deadlock one day.
#pragma once

class LockOrder
{
public:
	// marks the calling thread as holding the update lock while it lives (holds may nest)
	class UpdateLockHeld
	{
	public:
		UpdateLockHeld();
		~UpdateLockHeld();
		UpdateLockHeld(const UpdateLockHeld&) = delete;
		UpdateLockHeld& operator=(const UpdateLockHeld&) = delete;
	};

	static bool updateLockHeld();
	// where the clients lock is about to be taken before the update lock: fails loudly when enforced and
	// the calling thread does not hold the update lock
	static void expectUpdateLockHeld(const char* where);
	// on in debug builds; a test switches it on in its own process
	static void setEnforced(bool enforced);
	static bool enforced();
};
