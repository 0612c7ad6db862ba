// The X server's screen-saver and DPMS time-outs: saved and switched off while a lock shows, then restored.
#pragma once

#include <optional>

class LinuxScreenSaver
{
public:
	struct Timeouts
	{
		int screenSaverTimeout{0};
		int screenSaverInterval{0};
		int preferBlanking{0};
		int allowExposures{0};
		bool dpmsAvailable{false};
		bool dpmsEnabled{false};
		unsigned short standby{0};
		unsigned short suspend{0};
		unsigned short off{0};
	};

	// Saves the current time-outs and sets every one to 0; false without an X display.
	bool suspend();
	// Writes back what suspend saved; nothing when nothing was saved.
	bool resume();

	bool isSuspended() const
	{
		return m_saved.has_value();
	}

	// The time-outs as the X server of DISPLAY has them now; nothing without an X display.
	static std::optional<Timeouts> read();

private:
	std::optional<Timeouts> m_saved;

};
