// Outgoing input and messages that a VNC connection thread sends on its own thread, in queue order.
#pragma once

#include <QByteArray>

#include "FeatureMessage.h"
#include "TalvoCoreExport.h"

typedef struct _rfbClient rfbClient;

class TALVO_CORE_EXPORT VncEvent
{
public:
	VncEvent() = default;
	virtual ~VncEvent() = default;

	VncEvent(const VncEvent&) = delete;
	VncEvent& operator=(const VncEvent&) = delete;

	virtual void fire(rfbClient* client) = 0;

};



class TALVO_CORE_EXPORT VncKeyEvent : public VncEvent
{
public:
	VncKeyEvent(unsigned int key, bool pressed) :
		m_key(key),
		m_pressed(pressed)
	{
	}

	void fire(rfbClient* client) override;

private:
	unsigned int m_key;
	bool m_pressed;

};



class TALVO_CORE_EXPORT VncPointerEvent : public VncEvent
{
public:
	VncPointerEvent(int x, int y, int buttonMask) :
		m_x(x),
		m_y(y),
		m_buttonMask(buttonMask)
	{
	}

	void fire(rfbClient* client) override;

private:
	int m_x;
	int m_y;
	int m_buttonMask;

};



class TALVO_CORE_EXPORT VncClientCutEvent : public VncEvent
{
public:
	explicit VncClientCutEvent(const QString& text) :
		m_text(text.toUtf8())
	{
	}

	void fire(rfbClient* client) override;

private:
	QByteArray m_text;

};



class TALVO_CORE_EXPORT VncUpdateFormatAndEncodingsEvent : public VncEvent
{
public:
	void fire(rfbClient* client) override;

};



class TALVO_CORE_EXPORT VncFullFramebufferUpdateRequestEvent : public VncEvent
{
public:
	void fire(rfbClient* client) override;

};



class TALVO_CORE_EXPORT VncFeatureMessageEvent : public VncEvent
{
public:
	explicit VncFeatureMessageEvent(const FeatureMessage& message) :
		m_message(message)
	{
	}

	void fire(rfbClient* client) override;

private:
	FeatureMessage m_message;

};
