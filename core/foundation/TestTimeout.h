// Time-outs that a test may shorten, so that it sees a time-out and its consequence without waiting out
// the real one: TALVO_TEST_TIMEOUT_<name> in the environment of a program holds the milliseconds it waits
// instead. A program's children inherit the variable, so both ends of a link agree on the shortened value.
// Only shortening is honoured, and not below MinimumTimeout: a stray variable can neither make a program
// wait longer than it would nor give up at once.
#pragma once

#include <QByteArray>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT TestTimeout
{
public:
	static constexpr auto VariablePrefix = "TALVO_TEST_TIMEOUT_";
	static constexpr int MinimumTimeout = 100;

	// The time-out called name, in ms: realTimeout unless the environment shortens it.
	static int milliseconds(const char* name, int realTimeout);

	// The variable that shortens the time-out called name.
	static QByteArray variable(const char* name)
	{
		return QByteArray(VariablePrefix) + name;
	}

	// The value of such a variable as a time-out in ms, or realTimeout where it is no whole number of
	// milliseconds from MinimumTimeout up to realTimeout.
	static int shortened(const QByteArray& value, int realTimeout);

};
