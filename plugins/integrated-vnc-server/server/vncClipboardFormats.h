// The clipboard formats and capability words prepared when the plugin is loaded.
#pragma once

#include <cstdint>

// the default clipboard capability word: bits 0 to 3, 24, 25 and 28
constexpr uint32_t DefaultClipboardCapabilities = 0x0000000Fu | (1u << 24) | (1u << 25) | (1u << 28);
// handed to the clipboard settings of every client
constexpr uint32_t InitialClipboardCapabilities = DefaultClipboardCapabilities | (1u << 26);
// derived beside it, used by nothing
constexpr uint32_t AlternativeClipboardCapabilities = DefaultClipboardCapabilities | (1u << 27);

// the identifiers Windows gave "Rich Text Format" and "HTML Format"; 0 until registered or when refused
extern unsigned int clipboardFormatRtf;
extern unsigned int clipboardFormatHtml;

// registers both formats with Windows
void registerClipboardFormats();
