#include <QDebug>

#include <algorithm>

#include "ConnectionRejectionLog.h"


ConnectionRejectionLog::ConnectionRejectionLog(int interval, QObject* parent) :
	QObject(parent),
	m_interval(qMax(1, interval))
{
	m_timer.setSingleShot(true);
	connect(&m_timer, &QTimer::timeout, this, &ConnectionRejectionLog::writeSummaries);
}



ConnectionRejectionLog::~ConnectionRejectionLog()
{
	// what was counted is written before it goes
	writeSummaries();
	m_timer.stop();
}



bool ConnectionRejectionLog::add(const QString& cause, const QHostAddress& address)
{
	auto entry = m_causes.find(cause);
	if (entry == m_causes.end())
	{
		m_causes.insert(cause, {});
		if (m_timer.isActive() == false)
		{
			m_timer.start(m_interval);
		}
		return true;
	}

	++entry->count;
	const auto text = address.toString();
	auto counted = entry->addresses.find(text);
	if (counted != entry->addresses.end())
	{
		++counted.value();
	}
	else if (entry->addresses.size() < MaximumCountedAddresses)
	{
		entry->addresses.insert(text, 1);
	}
	else
	{
		++entry->otherAddresses;
	}

	return false;
}



QString ConnectionRejectionLog::summary(const QString& cause, qint64 count, int seconds,
										const QHash<QString, int>& addresses, qint64 otherAddresses)
{
	QList<std::pair<QString, int>> ranked;
	ranked.reserve(addresses.size());
	for (auto it = addresses.constBegin(); it != addresses.constEnd(); ++it)
	{
		ranked.append({it.key(), it.value()});
	}
	// the most frequent first, equal ones by address, so that the line does not depend on hashing
	std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
		return a.second != b.second ? a.second > b.second : a.first < b.first;
	});

	QStringList shown;
	for (int i = 0; i < qMin<qsizetype>(ShownAddresses, ranked.size()); ++i)
	{
		shown.append(QStringLiteral("%1 (%2)").arg(ranked[i].first).arg(ranked[i].second));
	}

	QString from;
	if (otherAddresses > 0)
	{
		from = QStringLiteral("more than %1 addresses").arg(addresses.size());
	}
	else
	{
		from = addresses.size() == 1 ? QStringLiteral("1 address") : QStringLiteral("%1 addresses").arg(addresses.size());
	}
	return QStringLiteral("%1 more connections %2 within %3 s, from %4, most from %5")
		.arg(count).arg(cause).arg(seconds).arg(from, shown.join(QStringLiteral(", ")));
}



void ConnectionRejectionLog::writeSummaries()
{
	const auto seconds = qMax(1, (m_interval + 999) / 1000);
	for (auto it = m_causes.begin(); it != m_causes.end();)
	{
		if (it->count == 0)
		{
			// a quiet interval: the next one of this cause is logged in full again
			it = m_causes.erase(it);
			continue;
		}
		qWarning().noquote() << summary(it.key(), it->count, seconds, it->addresses, it->otherAddresses);
		*it = {};
		++it;
	}

	if (m_causes.isEmpty() == false)
	{
		m_timer.start(m_interval);
	}
}
