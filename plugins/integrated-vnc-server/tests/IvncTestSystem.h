// A clock and a last error of the tests' choosing for the log bridge and the blacklist, and a recorder
// of the bridge's Qt messages; put in place for one test scope each.
#pragma once

#include "IvncSystem.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <map>

class IvncTestSystem : public IvncSystem
{
public:
	IvncTestSystem()
	{
		install(this);
	}
	~IvncTestSystem() override
	{
		install(nullptr);
	}

	int64_t currentSeconds() const override
	{
		return seconds;
	}
	uint32_t lastError() const override
	{
		return error;
	}
	void clearLastError() override
	{
		error = 0;
	}
	std::string errorText(uint32_t code) const override
	{
		const auto found = texts.find(code);
		return found == texts.end() ? std::string() : found->second;
	}

	int64_t seconds{13'000'000'000};
	uint32_t error{0};
	std::map<uint32_t, std::string> texts;
};

struct IvncLogLine
{
	QtMsgType type;
	QString category;
	QString text;
};

// every message of the "UltraVNC" category while it lives
class IvncLogRecorder
{
public:
	IvncLogRecorder()
	{
		s_recorder = this;
		m_previous = qInstallMessageHandler(handle);
	}
	~IvncLogRecorder()
	{
		qInstallMessageHandler(m_previous);
		s_recorder = nullptr;
	}

	QList<IvncLogLine> lines() const
	{
		QMutexLocker locker(&m_lock);
		return m_lines;
	}

	bool contains(const QString& text) const
	{
		for (const auto& line : lines()) {
			if (line.text.contains(text)) {
				return true;
			}
		}
		return false;
	}

private:
	static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
	{
		if (s_recorder && QString::fromLatin1(context.category) == QLatin1String("UltraVNC")) {
			QMutexLocker locker(&s_recorder->m_lock);
			s_recorder->m_lines.append({type, QString::fromLatin1(context.category), text});
		}
	}

	static inline IvncLogRecorder* s_recorder = nullptr;
	QtMessageHandler m_previous{nullptr};
	mutable QMutex m_lock;
	QList<IvncLogLine> m_lines;
};
