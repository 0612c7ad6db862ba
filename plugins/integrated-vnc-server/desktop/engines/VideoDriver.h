// The capture engine that attaches the mirror display driver (before Windows 8): the driver draws a copy
// of the screen into a shared file that holds the change buffer followed by the framebuffer.
#pragma once

#include "ScreenCapture.h"

class VideoDriver : public ScreenCapture
{
public:
	static constexpr char DeviceString[] = "mv video hook driver2";
	static constexpr char DeviceName[] = "mv2";
	static constexpr char SharedFile0[] = "c:\\video0.dat";
	static constexpr char SharedFile1[] = "c:\\video1.dat";

	VideoDriver();
	~VideoDriver() override;

	void videoDriver_start(int x, int y, int width, int height, bool allMonitors, int frameRate) override;
	void videoDriver_stop() override;
	bool showCursor() override;
	bool hideCursor() override;
	bool lockFramebuffer() override { return true; }
	bool unlockFramebuffer() override { return true; }
	HANDLE screenEvent() override { return nullptr; }
	HANDLE cursorEvent() override { return nullptr; }

private:
	bool findMirrorDevice(DISPLAY_DEVICEA& device);
	bool driverUsable();
	bool registryAttach(bool attach, int x, int y, int width, int height);
	bool modeChangeAttach(bool attach, int x, int y, int width, int height);
	bool primaryBitsPerPixel(DWORD& bits);
	void detach();
	char* videoMemory_GetSharedMemory();

	uint64_t m_sharedSize = 0;
	// an attach was tried: only then is there a mirror to take off (the registry and the display mode)
	bool m_attachTried = false;
};
