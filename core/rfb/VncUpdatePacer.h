// When a connection thread asks for a framebuffer update of its own: a whole new picture when the server has sent
// none for long, an incremental request after a time that grows while such requests go unanswered.
#pragma once

#include <QElapsedTimer>

#include "VncConnectionConfiguration.h"

class TALVO_CORE_EXPORT VncUpdatePacer
{
public:
	enum class Request {
		None,
		Full,
		Incremental
	};

	// The time-outs of the first update and of any later one.
	void setTimeouts(int initialUpdateTimeout, int fullUpdateTimeout)
	{
		m_initialUpdateTimeout = initialUpdateTimeout;
		m_fullUpdateTimeout = fullUpdateTimeout;
	}

	// After a connect and after each update the server sent.
	void restart();

	// The request due after a pass without server messages, taken as sent; the update interval (0 or less:
	// unpaced) and whether the framebuffer shows a screen yet.
	Request dueRequest(int interval, bool validFramebuffer);

	// How long the connection waits for an update before it sends an incremental request of its own,
	// given its update interval (0 or less: unpaced), whether the framebuffer is valid and how many of
	// its own requests went unanswered since the last update.
	static int incrementalUpdateTimeout(int interval, bool validFramebuffer, int initialTimeout, int fullUpdateTimeout,
										int unansweredRequests);

private:
	int m_initialUpdateTimeout{VncConnectionConfiguration::DefaultInitialFramebufferUpdateTimeout};
	int m_fullUpdateTimeout{VncConnectionConfiguration::DefaultFramebufferUpdateTimeout};

	QElapsedTimer m_fullUpdateTimer;
	QElapsedTimer m_incrementalUpdateTimer;
	// incremental requests of its own since the last update
	int m_unansweredRequests{0};

};
