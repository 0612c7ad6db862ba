// Local input devices on Linux: blocking through the root helper input-freeze-helper, whose one client is
// the root talvo-server of the session on the local seat; shortcut trappers that never fire.
#pragma once

#include <QMutex>

#include "PlatformInputDeviceFunctions.h"

class LinuxInputDeviceFunctions : public PlatformInputDeviceFunctions
{
public:
	static constexpr int HelperReplyTimeout = 5000;
	static constexpr int HelperStartTimeout = 5000;
	static constexpr int HelperStartPollInterval = 20;

	enum class HelperClient {
		// talvo-server running as root, and only while its session owns the local seat
		ServerOnly,
		// this process whatever it is, for the tests of the helper link
		ThisProcess
	};

	// The helper lies beside the programs unless a path is given.
	explicit LinuxInputDeviceFunctions(const QString& helperProgram = {},
									   HelperClient helperClient = HelperClient::ServerOnly);
	~LinuxInputDeviceFunctions() override;

	LinuxInputDeviceFunctions(const LinuxInputDeviceFunctions&) = delete;
	LinuxInputDeviceFunctions& operator=(const LinuxInputDeviceFunctions&) = delete;

	void unblockInput() override;
	void blockInput() override;
	KeyboardShortcutTrapper* newKeyboardShortcutTrapper(QObject* parent) override;

	bool isInputBlocked() const
	{
		return m_blocked;
	}

	static QString helperSocketPath();

	// Whether this process's session is the active one on the local seat (session 0 without logind).
	static bool ownsLocalSeat();

private:
	enum class Reply {
		None,
		Ok,
		Error
	};

	bool isHelperClient() const;
	Reply sendRequest(const QByteArray& request);
	bool startHelper();
	void stopHelper();
	bool isHelperRunning() const;
	QString helperProgram() const;

	const QString m_helperProgram;
	const HelperClient m_helperClient;
	qint64 m_helperProcessId{-1};
	bool m_blocked{false};

};
