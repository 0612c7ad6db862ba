// Turns the requests to end the process into a Qt signal, so that a long-running program ends its event
// loop and tears down in order instead of dying where it stands: SIGTERM and SIGINT on Linux, the
// console's control events on Windows (Ctrl+C as SIGINT; Ctrl+Break, closing the console and the
// system's shutdown as SIGTERM). One instance per process.
#pragma once

#include <QObject>

#include <memory>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ShutdownSignal : public QObject
{
	Q_OBJECT
public:
	explicit ShutdownSignal(QObject* parent = nullptr);
	~ShutdownSignal() override;

	ShutdownSignal(const ShutdownSignal&) = delete;
	ShutdownSignal& operator=(const ShutdownSignal&) = delete;

	// False when the handlers could not be set up (logged); the requests then end the process.
	bool isActive() const
	{
		return m_handlers != nullptr;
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
	// what the platform's handlers need, set up by the constructor
	struct Handlers;
	std::unique_ptr<Handlers> m_handlers;

};
