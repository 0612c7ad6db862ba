// A time-out of the programs a test runs, shortened for as long as the object lives (see TestTimeout): the
// test and the processes it starts then wait the short time. Runs labelled slow set TALVO_TEST_REAL_TIMEOUTS
// (talvo_add_real_timeout_test) and keep the real time-outs, so that one run still waits each of them out.
#pragma once

#include <QtGlobal>

#include "TestTimeout.h"

class ShortTimeout
{
public:
	static constexpr auto RealTimeoutsVariable = "TALVO_TEST_REAL_TIMEOUTS";

	ShortTimeout(const char* name, int shortTimeout, int realTimeout) :
		m_variable(TestTimeout::variable(name))
	{
		if (qEnvironmentVariableIsSet(RealTimeoutsVariable) == false)
		{
			qputenv(m_variable.constData(), QByteArray::number(shortTimeout));
		}
		m_milliseconds = TestTimeout::milliseconds(name, realTimeout);
	}

	~ShortTimeout()
	{
		qunsetenv(m_variable.constData());
	}

	Q_DISABLE_COPY_MOVE(ShortTimeout)

	// the time-out in effect, in ms
	int milliseconds() const
	{
		return m_milliseconds;
	}

	// how much earlier than the time-out a timer may fire, and what the test allows for it
	int earliness() const
	{
		return qMin(MaximumEarliness, m_milliseconds / 5);
	}

private:
	static constexpr int MaximumEarliness = 2000;

	QByteArray m_variable;
	int m_milliseconds{0};

};
