// The pointer of a viewer that does not control the local pointer (collaboration mode), drawn as a
// cursor of its own in a transparent, click-through, topmost window over the desktop. Each simulator
// claims one of six cursor images of the host program; its window runs on a thread of its own.
#pragma once

#include <windows.h>

#include <atomic>

class MouseSimulator
{
public:
	// resource ids of the cursor images in the module given to Start: the erase cursor, then the six
	// viewer cursors
	static constexpr int EraseCursorId = 1067;
	static constexpr int FirstCursorId = 1059;
	static constexpr int CursorSlots = 6;

	MouseSimulator() = default;
	~MouseSimulator();

	MouseSimulator(const MouseSimulator&) = delete;
	MouseSimulator& operator=(const MouseSimulator&) = delete;

	// claims a cursor slot and shows the overlay window; returns once the window exists (or could not be
	// made)
	void Start(HINSTANCE module);
	// moves the simulated cursor (overlay client coordinates)
	void Repaint(int x, int y);
	// closes the window, ends its thread and frees the slot
	void Stop();

	// the claimed viewer cursor: null when all slots were taken or the module lacks the image
	HCURSOR cursor() const { return m_cursor; }
	// the claimed slot, 1 to 6; 0 for none
	int slot() const { return m_slot; }
	HWND window() const { return m_window; }

private:
	static DWORD WINAPI overlayThread(LPVOID simulator);
	static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
	HWND createWindow();
	void paint(HWND window);

	bool m_drawn{false};
	int m_lastX{0};
	int m_lastY{0};
	std::atomic<int> m_x{0};
	std::atomic<int> m_y{0};
	int m_slot{0};
	HCURSOR m_cursor{nullptr};
	HCURSOR m_eraseCursor{nullptr};
	std::atomic<HWND> m_window{nullptr};
	HINSTANCE m_module{nullptr};
	HANDLE m_thread{nullptr};
	HANDLE m_windowReady{nullptr};
};
