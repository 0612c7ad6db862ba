// The capture engines' decisions that need no system call: the frame interval handed to the duplication
// library, the library's path, which mirror driver file to map, the driver's registry subkey, and whether
// a mapped area holds what the capture loop reads from it.
#pragma once

#include <cstdint>
#include <string>

namespace CaptureEngineDecisions {

// the change buffer: a counter and 2000 records of 28 bytes
constexpr uint32_t ChangeRecordCount = 2000;
constexpr uint32_t ChangeRecordSize = 28;
constexpr uint64_t ChangeBufferSize = 4 + uint64_t(ChangeRecordCount) * ChangeRecordSize;
// frame rates below 1 would divide by zero: they are taken as the default
constexpr int DefaultFrameRate = 25;
// the loader's path buffer
constexpr size_t LibraryPathRoom = 260;

// the frame interval in whole milliseconds for a frame rate; below 1 counts as the default
int frameIntervalMs(int frameRate);

// the library's path: the folder and the library name; empty when it does not fit the loader's buffer
std::string libraryPath(const std::string& directory, const char* libraryName);

// what is known of one of the mirror driver's two files
struct FileFacts
{
	bool opened = false;
	uint64_t size = 0;
	uint64_t writeTime = 0;
};
// which of the two files to map: 0, 1 or -1 for none. A file of another size than expected is never
// taken, also when it is the only one: the capture loop would read past the end of a short one.
int chooseSharedFile(const FileFacts& file0, const FileFacts& file1, uint64_t expectedSize);
// the driver file's expected size: the change buffer followed by the framebuffer
uint64_t sharedFileSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// the registry subkey of the mirror device, from its device key ("DEVICE0" when the key names none)
std::string deviceSubkey(const std::string& deviceKey);

// the framebuffer bytes the capture loop reads for this area and depth
uint64_t framebufferBytes(int width, int height, int bitsPerPixel);

} // namespace CaptureEngineDecisions
