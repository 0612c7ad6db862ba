#include <QtGlobal>

#include "VncUpdatePacer.h"


void VncUpdatePacer::restart()
{
	m_incrementalUpdateTimer.restart();
	m_fullUpdateTimer.restart();
	m_unansweredRequests = 0;
}



VncUpdatePacer::Request VncUpdatePacer::dueRequest(int interval, bool validFramebuffer)
{
	const auto fullUpdateTimeout = validFramebuffer ? m_fullUpdateTimeout : qMax(interval, m_initialUpdateTimeout);

	if (m_fullUpdateTimer.elapsed() >= fullUpdateTimeout)
	{
		m_fullUpdateTimer.restart();
		return Request::Full;
	}

	if (m_incrementalUpdateTimer.elapsed() >
		incrementalUpdateTimeout(interval, validFramebuffer, m_initialUpdateTimeout, fullUpdateTimeout, m_unansweredRequests))
	{
		m_incrementalUpdateTimer.restart();
		++m_unansweredRequests;
		return Request::Incremental;
	}

	return Request::None;
}



int VncUpdatePacer::incrementalUpdateTimeout(int interval, bool validFramebuffer, int initialTimeout,
											 int fullUpdateTimeout, int unansweredRequests)
{
	if (interval > 0)
	{
		// a paced console asks once per interval, and its server passes no more on than that
		return qMax(validFramebuffer ? interval : qMin(interval, initialTimeout),
					VncConnectionConfiguration::MinimumIncrementalUpdateTimeout);
	}

	// the library asks again after every update; a server that holds that request while its screen
	// stands still must not be sent a stream of requests it reads behind the console's input
	const auto steps = qBound(0, unansweredRequests, VncConnectionConfiguration::MaximumRequestBackoffSteps);
	const auto timeout = qint64(VncConnectionConfiguration::UnansweredRequestTimeout) << steps;
	return int(qMin(timeout, qint64(qMax(fullUpdateTimeout, VncConnectionConfiguration::UnansweredRequestTimeout))));
}
