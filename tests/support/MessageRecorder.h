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

	explicit MessageRecorder(Forwarding forwarding = Forwarding::PassOn);

	~MessageRecorder();

	MessageRecorder(const MessageRecorder&) = delete;
	MessageRecorder& operator=(const MessageRecorder&) = delete;

	QList<Message> messages() const;

	QStringList texts(QtMsgType type) const;

	QStringList allTexts() const;

	// every message of every type in one text, for failure output
	QString all() const
	{
		return allTexts().join(QLatin1Char('\n'));
	}

	int count(QtMsgType type, const QString& text) const;

	bool contains(QtMsgType type, const QString& text) const
	{
		return count(type, text) > 0;
	}

private:
	static void record(QtMsgType type, const QMessageLogContext& context, const QString& message);

	const Forwarding m_forwarding;
	MessageRecorder* m_outer{nullptr};
	QList<Message> m_messages;

	static inline QMutex s_mutex;
	static inline MessageRecorder* s_current = nullptr;
	static inline QtMessageHandler s_previous = nullptr;

};
