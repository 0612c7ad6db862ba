// Records every message logged, from any thread, while it exists; the test's own handler still sees them.
#pragma once

#include <QMutex>
#include <QStringList>

#include <utility>

class MessageRecorder
{
public:
	using Message = std::pair<QtMsgType, QString>;

	MessageRecorder()
	{
		const QMutexLocker locker(&s_mutex);
		s_messages.clear();
		s_previous = qInstallMessageHandler(record);
	}

	~MessageRecorder()
	{
		qInstallMessageHandler(s_previous);
	}

	MessageRecorder(const MessageRecorder&) = delete;
	MessageRecorder& operator=(const MessageRecorder&) = delete;

	QList<Message> messages() const
	{
		const QMutexLocker locker(&s_mutex);
		return s_messages;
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

	// every message of every type in one text, for failure output
	QString all() const
	{
		QStringList lines;
		for (const auto& message : messages())
		{
			lines.append(message.second);
		}
		return lines.join(QLatin1Char('\n'));
	}

private:
	static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
	{
		QtMessageHandler previous = nullptr;
		{
			const QMutexLocker locker(&s_mutex);
			s_messages.append({type, message});
			previous = s_previous;
		}
		if (previous)
		{
			previous(type, context, message);
		}
	}

	static inline QMutex s_mutex;
	static inline QList<Message> s_messages;
	static inline QtMessageHandler s_previous = nullptr;

};
