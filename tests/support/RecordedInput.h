// What a test VNC server recorded of the input it received (TestVncScreen.h), read back by a test.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTest>

#include <functional>

#include "VncConnection.h"

class RecordedInput
{
public:
	// X11's VoidSymbol: no view sends it, so its release marks a point in the recording
	static constexpr unsigned int MarkerKeySym = 0xffffff;
	static constexpr int MarkTimeout = 20000;

	explicit RecordedInput(const QString& file) :
		m_file(file)
	{
	}

	const QString& file() const
	{
		return m_file;
	}

	static QString key(unsigned int keySym, bool pressed)
	{
		return QStringLiteral("key 0x%1 %2").arg(keySym, 0, 16).arg(pressed ? 1 : 0);
	}

	static QString pointer(int x, int y, int mask)
	{
		return QStringLiteral("pointer %1 %2 %3").arg(x).arg(y).arg(mask);
	}

	// The complete lines recorded so far.
	QStringList lines() const
	{
		QFile file(m_file);
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		auto lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
		// the last entry is empty or a line still being written
		lines.removeLast();
		return lines;
	}

	// What the server recorded of the input that action caused. Input travels in order through
	// the connection's queue, so the markers sent through the same connection before and after
	// the action enclose exactly that input. False when a marker did not arrive in time.
	bool record(VncConnection* connection, const std::function<void()>& action, QStringList* recorded)
	{
		const auto start = mark(connection);
		if (start < 0)
		{
			return false;
		}

		action();

		const auto end = mark(connection);
		if (end < 0)
		{
			return false;
		}

		*recorded = lines().mid(start, end - start - 1);
		return true;
	}

private:
	// The number of lines up to and including the new marker, or -1.
	int mark(VncConnection* connection)
	{
		const auto marker = key(MarkerKeySym, false);
		const auto markersBefore = lines().count(marker);

		connection->keyEvent(MarkerKeySym, false);

		QStringList recorded;
		const bool arrived = QTest::qWaitFor([&]() {
			recorded = lines();
			return recorded.count(marker) > markersBefore;
		}, MarkTimeout);
		if (arrived == false)
		{
			return -1;
		}

		int seen = 0;
		for (int i = 0; i < recorded.size(); ++i)
		{
			if (recorded.at(i) == marker && ++seen > markersBefore)
			{
				return i + 1;
			}
		}
		return -1;
	}

	QString m_file;

};
