#include <windows.h>

#include "vncClipboardFormats.h"

unsigned int clipboardFormatRtf = 0;
unsigned int clipboardFormatHtml = 0;

void registerClipboardFormats()
{
	clipboardFormatRtf = RegisterClipboardFormatW(L"Rich Text Format");
	clipboardFormatHtml = RegisterClipboardFormatW(L"HTML Format");
}
