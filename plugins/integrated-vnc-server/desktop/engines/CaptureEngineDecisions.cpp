#include "CaptureEngineDecisions.h"

#include <algorithm>
#include <cctype>

namespace CaptureEngineDecisions {

int frameIntervalMs(int frameRate)
{
	return 1000 / (frameRate >= 1 ? frameRate : DefaultFrameRate);
}

std::string libraryPath(const std::string& directory, const char* libraryName)
{
	std::string path = directory + "\\" + libraryName;
	return path.size() < LibraryPathRoom ? path : std::string();
}

int chooseSharedFile(const FileFacts& file0, const FileFacts& file1, uint64_t expectedSize)
{
	const bool fits0 = file0.opened && file0.size == expectedSize;
	const bool fits1 = file1.opened && file1.size == expectedSize;
	if (fits0 && fits1) {
		return file1.writeTime > file0.writeTime ? 1 : 0;
	}
	if (fits0) {
		return 0;
	}
	if (fits1) {
		return 1;
	}
	return -1;
}

uint64_t sharedFileSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
	return uint64_t(width) * uint64_t(height) * bitsPerPixel / 8 + ChangeBufferSize;
}

std::string deviceSubkey(const std::string& deviceKey)
{
	std::string key(deviceKey);
	std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
	const size_t at = key.find("\\DEVICE");
	if (at == std::string::npos) {
		return "DEVICE0";
	}
	return key.substr(at + 1, 259);
}

uint64_t framebufferBytes(int width, int height, int bitsPerPixel)
{
	if (width <= 0 || height <= 0) {
		return 0;
	}
	return uint64_t(std::max(bitsPerPixel, 8) / 8) * uint64_t(width) * uint64_t(height);
}

} // namespace CaptureEngineDecisions
