// The bodies of MessageRecorder.h, compiled once for every test that includes it.
#include "MessageRecorder.h"

MessageRecorder::MessageRecorder(Forwarding forwarding) :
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

MessageRecorder::~MessageRecorder()
{
	const QMutexLocker locker(&s_mutex);
	s_current = m_outer;
	if (m_outer == nullptr)
	{
		qInstallMessageHandler(s_previous);
	}
}

QList<MessageRecorder::Message> MessageRecorder::messages() const
{
	const QMutexLocker locker(&s_mutex);
	return m_messages;
}

QStringList MessageRecorder::texts(QtMsgType type) const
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

QStringList MessageRecorder::allTexts() const
{
	QStringList texts;
	for (const auto& message : messages())
	{
		texts.append(message.second);
	}
	return texts;
}

int MessageRecorder::count(QtMsgType type, const QString& text) const
{
	const auto all = texts(type);
	return int(std::count_if(all.begin(), all.end(), [&](const QString& message) { return message.contains(text); }));
}

void MessageRecorder::record(QtMsgType type, const QMessageLogContext& context, const QString& message)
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
