// Runs the chosen VNC server plugin in a thread of its own on the loopback interface.
#pragma once

#include <QThread>

#include <atomic>

#include "VncServerPluginInterface.h"

class VncServer : public QThread
{
	Q_OBJECT
public:
	using Password = VncServerPluginInterface::Password;

	// Characters of the generated password: the VNC authentication uses at most 8.
	static constexpr int InternalPasswordLength = 8;
	// How long a plugin gets to end its server once asked to, before the process ends without it.
	static constexpr int StopGracePeriod = 5000;
	// The exit code of a process whose VNC server plugin did not stop.
	static constexpr int StuckPluginExitCode = 3;

	explicit VncServer(QObject* parent = nullptr);
	~VncServer() override;

	int serverBasePort() const;
	int serverPort() const;
	Password password() const;

	void prepare();

	// Asks the plugin's server to end and waits for the thread to finish; when it does not within the
	// grace period, ends the process.
	void stop();

	VncServerPluginInterface* plugin() const
	{
		return m_plugin;
	}

	// Whether the thread ended without serving: no plugin to run, or the plugin's server failed.
	bool hasFailed() const
	{
		return m_failed;
	}

protected:
	void run() override;

private:
	void choosePlugin(const QString& sessionType);

	VncServerPluginInterface* m_plugin{nullptr};
	std::atomic<bool> m_failed{false};

};
