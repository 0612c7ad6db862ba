// Records every message logged, from any thread, while it exists; the handler before it still sees them
// unless the recorder is told to keep them (for code whose own output is being captured). Recorders
// nest: each sees what is logged during its own lifetime.
#pragma once

#include <QList>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <utility>

class MessageRecorder
{
public:
	using Message = std::pair<QtMsgType, QString>;

	enum class Forwarding {
		PassOn,
		Keep
	};

	explicit MessageRecorder(Forwarding forwarding = Forwarding::PassOn) :
		m_forwarding(forwarding)
	{
		const QMutexLocker locker(&s_mutex);
		m_outer = s_current;
		s_current = this;
		if (m_outer == nullptr)
		{
			s_previous = qInstallMessageHandler(record);
		}
	}

	~MessageRecorder()
	{
		const QMutexLocker locker(&s_mutex);
		s_current = m_outer;
		if (m_outer == nullptr)
		{
			qInstallMessageHandler(s_previous);
		}
	}

	MessageRecorder(const MessageRecorder&) = delete;
	MessageRecorder& operator=(const MessageRecorder&) = delete;

	QList<Message> messages() const
	{
		const QMutexLocker locker(&s_mutex);
		return m_messages;
	}

	QStringList texts(QtMsgType type) const
	{
		QStringList texts;
		for (const auto& message : messages())
		{
			if (message.first == type)
			{
				texts.append(message.second);
			}
		}
		return texts;
	}

	QStringList allTexts() const
	{
		QStringList texts;
		for (const auto& message : messages())
		{
			texts.append(message.second);
		}
		return texts;
	}

	// every message of every type in one text, for failure output
	QString all() const
	{
		return allTexts().join(QLatin1Char('\n'));
	}

	int count(QtMsgType type, const QString& text) const
	{
		const auto all = texts(type);
		return int(std::count_if(all.begin(), all.end(), [&](const QString& message) { return message.contains(text); }));
	}

	bool contains(QtMsgType type, const QString& text) const
	{
		return count(type, text) > 0;
	}

private:
	static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
	{
		QtMessageHandler previous = nullptr;
		{
			const QMutexLocker locker(&s_mutex);
			bool keep = false;
			for (auto* recorder = s_current; recorder; recorder = recorder->m_outer)
			{
				recorder->m_messages.append({type, message});
				keep = keep || recorder->m_forwarding == Forwarding::Keep;
			}
			previous = keep ? nullptr : s_previous;
		}
		if (previous)
		{
			previous(type, context, message);
		}
	}

	const Forwarding m_forwarding;
	MessageRecorder* m_outer{nullptr};
	QList<Message> m_messages;

	static inline QMutex s_mutex;
	static inline MessageRecorder* s_current = nullptr;
	static inline QtMessageHandler s_previous = nullptr;

};
