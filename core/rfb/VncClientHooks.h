// The library's callbacks of a connection's client, each handed to the connection it belongs to while that
// connection neither stops nor has moved on to another client. They run on the connection thread.
#pragma once

#include "TalvoCoreExport.h"

typedef struct _rfbClient rfbClient;

class VncConnection;

class TALVO_CORE_EXPORT VncClientHooks
{
public:
	static void install(rfbClient* client);

private:
	static VncConnection* connectionOf(rfbClient* client);

	static signed char initFrameBuffer(rfbClient* client);
	static void updateFramebuffer(rfbClient* client, int x, int y, int w, int h);
	static void finishFramebufferUpdate(rfbClient* client);
	static signed char handleCursorPos(rfbClient* client, int x, int y);
	static void cursorShape(rfbClient* client, int xh, int yh, int w, int h, int bpp);
	static void cutText(rfbClient* client, const char* text, int textlen);

};
