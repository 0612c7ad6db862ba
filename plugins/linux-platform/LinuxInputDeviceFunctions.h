// Local input devices on Linux: blocking through the root helper input-freeze-helper; shortcut trappers that never fire.
#pragma once

#include <QMutex>

#include "PlatformInputDeviceFunctions.h"

class LinuxInputDeviceFunctions : public PlatformInputDeviceFunctions
{
public:
	static constexpr int HelperReplyTimeout = 5000;
	static constexpr int HelperStartTimeout = 5000;
	static constexpr int HelperStartPollInterval = 20;

	// The helper lies beside the programs unless a path is given.
	explicit LinuxInputDeviceFunctions(const QString& helperProgram = {});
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

private:
	enum class Reply {
		None,
		Ok,
		Error
	};

	Reply sendRequest(const QByteArray& request);
	bool startHelper();
	void stopHelper();
	bool isHelperRunning() const;
	QString helperProgram() const;

	const QString m_helperProgram;
	qint64 m_helperProcessId{-1};
	bool m_blocked{false};

};
