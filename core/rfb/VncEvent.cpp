#include <rfb/rfbclient.h>

#include "SocketDevice.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncEvent.h"


void VncKeyEvent::fire(rfbClient* client)
{
	SendKeyEvent(client, m_key, m_pressed ? TRUE : FALSE);
}



void VncPointerEvent::fire(rfbClient* client)
{
	SendPointerEvent(client, m_x, m_y, m_buttonMask);
}



void VncClientCutEvent::fire(rfbClient* client)
{
	SendClientCutText(client, m_text.data(), int(m_text.size()));
}



void VncUpdateFormatAndEncodingsEvent::fire(rfbClient* client)
{
	SetFormatAndEncodings(client);
}



void VncFullFramebufferUpdateRequestEvent::fire(rfbClient* client)
{
	SendFramebufferUpdateRequest(client, 0, 0, client->width, client->height, FALSE);
}



void VncFeatureMessageEvent::fire(rfbClient* client)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << qUtf8Printable(QStringLiteral("%1:%2").arg(QString::fromUtf8(client->serverHost)).arg(client->serverPort))
				 << m_message;
	}

	SocketDevice socketDevice(VncConnection::libvncClientDispatcher, client);
	if (m_message.sendAsRfbMessage(&socketDevice) == false)
	{
		// part of it may have gone out, and the server would read what follows as its rest
		qWarning() << "could not send feature message to" << client->serverHost << "- closing connection";
		VncConnection::dropConnection(client);
	}
}
