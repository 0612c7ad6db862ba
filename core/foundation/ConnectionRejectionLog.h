// Folds the log lines of refused connections by cause: the first of a cause is logged in full by the
// caller, those after it within the interval go into one line with their count and the addresses seen
// most. A flood from ever other addresses thus writes a few lines an interval instead of one each.
// Used from the thread it lives in.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QTimer>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ConnectionRejectionLog : public QObject
{
	Q_OBJECT
public:
	static constexpr int DefaultInterval = 10000;
	static constexpr int ShownAddresses = 3;
	// what one cause keeps count of per interval; further addresses are only counted as others
	static constexpr int MaximumCountedAddresses = 1024;

	explicit ConnectionRejectionLog(int interval = DefaultInterval, QObject* parent = nullptr);
	~ConnectionRejectionLog() override;

	// Counts one connection refused for the cause, a text that completes "N more connections ...".
	// True when the caller logs this one in full: the first of its cause in the interval.
	bool add(const QString& cause, const QHostAddress& address);

	// Whether further connections refused for the cause go into its summary line; a cause with none in an
	// interval stops folding, and the next one is logged in full again.
	bool isFolding(const QString& cause) const
	{
		return m_causes.contains(cause);
	}

	// The line for count connections beyond the first within seconds, with the addresses seen most.
	static QString summary(const QString& cause, qint64 count, int seconds, const QHash<QString, int>& addresses,
						   qint64 otherAddresses);

private:
	struct Cause
	{
		qint64 count{0};
		QHash<QString, int> addresses;
		// connections from addresses beyond the counted ones
		qint64 otherAddresses{0};
	};

	void writeSummaries();

	const int m_interval;
	QMap<QString, Cause> m_causes;
	QTimer m_timer;

};
