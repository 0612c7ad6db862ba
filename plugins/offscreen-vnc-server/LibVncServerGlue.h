// What the VNC server plugins built on LibVNCServer share: the library's log hooks, the checks of what
// they are asked to serve, a screen set up on the loopback addresses, and its password with the check of
// a client's answer and the throttle of wrong ones. One object belongs to one serving screen.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdarg>

#include <rfb/rfb.h>

#include "VncAuthenticationThrottle.h"
#include "VncServerPluginInterface.h"

class LibVncServerGlue
{
public:
	using Password = VncServerPluginInterface::Password;

	// Longer messages of the library are cut after this many characters.
	static constexpr int LogMessageLength = 255;
	static constexpr int MaximumPort = 65535;

	// A client's answer to the password challenge; a wrong one is registered with the throttle, whose
	// delay for its answer comes with it (-1: too many answers wait, the connection goes unanswered).
	struct PasswordCheck
	{
		bool accepted{false};
		// when it was checked, on the clock of this object
		qint64 time{0};
		qint64 delay{0};
	};

	LibVncServerGlue() = default;
	~LibVncServerGlue();

	LibVncServerGlue(const LibVncServerGlue&) = delete;
	LibVncServerGlue& operator=(const LibVncServerGlue&) = delete;

	// The library's messages go to the debug log while debugging, its errors always to the warning log.
	// The hooks are process-wide: set once, whichever server comes first.
	static void installLogHooks();
	static QString formatLogMessage(const char* format, va_list args);

	// False, with a critical line, for a port out of range or an empty password: the password is all
	// that keeps other local processes out, and without one the library would offer the security type None.
	static bool canServe(int serverPort, const Password& password);

	// Where IPv6 has no loopback address the screen serves on 127.0.0.1 alone, with a warning.
	static bool isIPv6LoopbackAvailable();

	// Sets up what both servers serve alike: the port on the loopback addresses, 32-bit true colour,
	// shared sessions, eager handling of events, no cursor, and the password as the only one.
	void setUpScreen(rfbScreenInfoPtr screen, int serverPort, bool useIPv6, const Password& password);

	// After rfbInitServer(): whether every listening socket is there, since the library leaves a busy
	// port without one and without an error; false with a critical line naming the address.
	static bool isListening(rfbScreenInfoPtr screen, int serverPort, bool useIPv6);

	// The right password is accepted whatever others have tried.
	PasswordCheck checkPassword(rfbClientPtr client, const char* response, int length);

	// Wipes and frees the password; the screen must not check with it any more.
	void clearPassword();

	VncAuthenticationThrottle& throttle()
	{
		return m_throttle;
	}

	const QElapsedTimer& clock() const
	{
		return m_clock;
	}

private:
	static void logDebug(const char* format, ...);
	static void logError(const char* format, ...);

	// the password as the C string the library reads, wiped when it goes
	Password m_password;
	// the list the library reads: the password, then the end
	char* m_passwords[2]{nullptr, nullptr};
	VncAuthenticationThrottle m_throttle;
	QElapsedTimer m_clock;

};
