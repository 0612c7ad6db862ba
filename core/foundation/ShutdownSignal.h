// Turns SIGTERM and SIGINT into a Qt signal through a signal pipe, so that a long-running program ends its
// event loop and tears down in order instead of dying where it stands. One instance per process.
#pragma once

#include <QObject>

#include <atomic>
#include <csignal>

#include "TalvoCoreExport.h"

class QSocketNotifier;

class TALVO_CORE_EXPORT ShutdownSignal : public QObject
{
	Q_OBJECT
public:
	explicit ShutdownSignal(QObject* parent = nullptr);
	~ShutdownSignal() override;

	ShutdownSignal(const ShutdownSignal&) = delete;
	ShutdownSignal& operator=(const ShutdownSignal&) = delete;

	// False when the pipe or the handlers could not be set up (logged); the signals then end the process.
	bool isActive() const
	{
		return m_notifier != nullptr;
	}

	// While one lives, the signals end the process at once, as they would without a handler: for start-up
	// steps that take long and leave nothing to tear down, such as reading the configuration. A signal
	// that came before ends the process when it is made.
	class TALVO_CORE_EXPORT ImmediateStop
	{
	public:
		ImmediateStop();
		~ImmediateStop();

		ImmediateStop(const ImmediateStop&) = delete;
		ImmediateStop& operator=(const ImmediateStop&) = delete;
	};

Q_SIGNALS:
	void received(int signalNumber);

private:
	void readPipe();

	static void handleSignal(int signalNumber);
	static void stopAtOnce(int signalNumber);

	// the handler's only way out of signal context
	static int s_writeSocket;
	static std::atomic<int> s_receivedSignal;
	static std::atomic<bool> s_immediateStop;

	int m_sockets[2]{-1, -1};
	QSocketNotifier* m_notifier{nullptr};
	struct sigaction m_previousTerminate{};
	struct sigaction m_previousInterrupt{};

};
