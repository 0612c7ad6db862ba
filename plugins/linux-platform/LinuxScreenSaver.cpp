#include <QDebug>

#include "LinuxScreenSaver.h"

#ifdef TALVO_WITH_X11
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace {

// One connection of our own per call: the calls are rare, and the toolkit's own connection may be another kind.
class DisplayConnection
{
public:
	DisplayConnection() :
		m_display(XOpenDisplay(nullptr))
	{
	}

	~DisplayConnection()
	{
		if (m_display)
		{
			XCloseDisplay(m_display);
		}
	}

	DisplayConnection(const DisplayConnection&) = delete;
	DisplayConnection& operator=(const DisplayConnection&) = delete;

	Display* display() const
	{
		return m_display;
	}

private:
	Display* m_display;

};

std::optional<LinuxScreenSaver::Timeouts> readTimeouts(Display* display)
{
	LinuxScreenSaver::Timeouts timeouts;
	XGetScreenSaver(display, &timeouts.screenSaverTimeout, &timeouts.screenSaverInterval,
					&timeouts.preferBlanking, &timeouts.allowExposures);

	int eventBase = 0;
	int errorBase = 0;
	if (DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display))
	{
		timeouts.dpmsAvailable = true;
		CARD16 powerLevel = 0;
		BOOL enabled = False;
		DPMSInfo(display, &powerLevel, &enabled);
		timeouts.dpmsEnabled = enabled;
		DPMSGetTimeouts(display, &timeouts.standby, &timeouts.suspend, &timeouts.off);
	}

	return timeouts;
}

void writeTimeouts(Display* display, const LinuxScreenSaver::Timeouts& timeouts)
{
	XSetScreenSaver(display, timeouts.screenSaverTimeout, timeouts.screenSaverInterval,
					timeouts.preferBlanking, timeouts.allowExposures);
	if (timeouts.dpmsAvailable)
	{
		DPMSSetTimeouts(display, timeouts.standby, timeouts.suspend, timeouts.off);
		if (timeouts.dpmsEnabled)
		{
			DPMSEnable(display);
		}
		else
		{
			DPMSDisable(display);
		}
	}
	XSync(display, False);
}

}


bool LinuxScreenSaver::suspend()
{
	DisplayConnection connection;
	if (connection.display() == nullptr)
	{
		qWarning() << "cannot suspend the screen saver: no X display at" << qEnvironmentVariable("DISPLAY");
		return false;
	}

	const auto current = readTimeouts(connection.display());
	// a second suspend must not save the zeros of the first
	if (m_saved.has_value() == false)
	{
		m_saved = current;
	}

	auto zero = *current;
	zero.screenSaverTimeout = 0;
	zero.standby = 0;
	zero.suspend = 0;
	zero.off = 0;
	// with DPMS switched off the display stays on whatever the time-outs say
	zero.dpmsEnabled = false;
	writeTimeouts(connection.display(), zero);

	return true;
}



bool LinuxScreenSaver::resume()
{
	if (m_saved.has_value() == false)
	{
		return true;
	}

	DisplayConnection connection;
	if (connection.display() == nullptr)
	{
		qWarning() << "cannot restore the screen saver: no X display at" << qEnvironmentVariable("DISPLAY");
		return false;
	}

	writeTimeouts(connection.display(), *m_saved);
	m_saved.reset();

	return true;
}



std::optional<LinuxScreenSaver::Timeouts> LinuxScreenSaver::read()
{
	DisplayConnection connection;
	if (connection.display() == nullptr)
	{
		return {};
	}
	return readTimeouts(connection.display());
}

#else

bool LinuxScreenSaver::suspend()
{
	qWarning() << "cannot suspend the screen saver: built without X11";
	return false;
}



bool LinuxScreenSaver::resume()
{
	if (m_saved.has_value())
	{
		qWarning() << "cannot restore the screen saver: built without X11";
	}
	return false;
}



std::optional<LinuxScreenSaver::Timeouts> LinuxScreenSaver::read()
{
	return {};
}

#endif
