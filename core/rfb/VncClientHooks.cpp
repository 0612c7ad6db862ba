#include <rfb/rfbclient.h>

#include "VncClientHooks.h"
#include "VncConnection.h"
#include "VncLibraryClient.h"


void VncClientHooks::install(rfbClient* client)
{
	client->GotFrameBufferUpdate = updateFramebuffer;
	client->GotXCutText = cutText;
	client->MallocFrameBuffer = initFrameBuffer;
	client->FinishedFrameBufferUpdate = finishFramebufferUpdate;
	client->HandleCursorPos = handleCursorPos;
	client->GotCursorShape = cursorShape;
}



VncConnection* VncClientHooks::connectionOf(rfbClient* client)
{
	auto* connection = static_cast<VncConnection*>(VncLibraryClient::clientData(client, VncConnection::VncConnectionTag));
	if (connection == nullptr || connection->m_client != client ||
		connection->isControlFlagSet(VncConnection::ControlFlag::StopRequested))
	{
		return nullptr;
	}
	return connection;
}



signed char VncClientHooks::initFrameBuffer(rfbClient* client)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr || connection->isControlFlagSet(VncConnection::ControlFlag::StopRequested))
	{
		return FALSE;
	}

	return connection->initFrameBuffer(client) ? TRUE : FALSE;
}



void VncClientHooks::updateFramebuffer(rfbClient* client, int x, int y, int w, int h)
{
	auto* connection = connectionOf(client);
	// the library reports pseudo-rectangles here too, with no area: they paint nothing
	if (connection == nullptr || w <= 0 || h <= 0)
	{
		return;
	}

	if (connection->m_framebuffer.paint(QRect(x, y, w, h)))
	{
		Q_EMIT connection->imageUpdated(x, y, w, h);
	}
}



void VncClientHooks::finishFramebufferUpdate(rfbClient* client)
{
	auto* connection = connectionOf(client);
	if (connection != nullptr)
	{
		connection->finishFrameBufferUpdate();
	}
}



signed char VncClientHooks::handleCursorPos(rfbClient* client, int x, int y)
{
	auto* connection = connectionOf(client);
	if (connection != nullptr)
	{
		Q_EMIT connection->cursorPosChanged(x, y);
	}

	return TRUE;
}



void VncClientHooks::cursorShape(rfbClient* client, int xh, int yh, int w, int h, int bpp)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr)
	{
		return;
	}

	const auto shape = VncLibraryClient::cursorShape(client, w, h, bpp);
	if (shape.isNull() == false)
	{
		Q_EMIT connection->cursorShapeUpdated(shape, xh, yh);
	}
}



void VncClientHooks::cutText(rfbClient* client, const char* text, int textlen)
{
	auto* connection = connectionOf(client);
	if (connection == nullptr || text == nullptr)
	{
		return;
	}

	const auto cutText = textlen >= 0 ? QString::fromUtf8(text, textlen) : QString::fromUtf8(text);
	if (cutText.isEmpty() == false)
	{
		Q_EMIT connection->gotCut(cutText);
	}
}
