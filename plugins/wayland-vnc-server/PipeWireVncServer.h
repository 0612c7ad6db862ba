// The VNC server plugin of Wayland sessions: serves the desktop that the XDG desktop portal shares
// through PipeWire on the loopback interface, and hands the clients' input back to the portal.
#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <memory>

#include <rfb/rfb.h>

#include "LibVncServerGlue.h"
#include "PipeWireVncConfiguration.h"
#include "PluginInterface.h"
#include "VncServerPluginInterface.h"

class PipeWireFramebuffer;
class PortalSession;
class QTimer;

class PipeWireVncServer : public QObject, VncServerPluginInterface, PluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.PipeWireVncServer")
	Q_INTERFACES(PluginInterface VncServerPluginInterface)
public:
	static constexpr int ScreenWidth = 1920;
	static constexpr int ScreenHeight = 1080;
	static constexpr int FailureRetryDelay = 5000;
	static constexpr int MaximumFailureRetryDelay = 5 * 60 * 1000;
	static constexpr int StreamEndedRetryDelay = 2000;
	// how long the destructor waits for a serving thread to end
	static constexpr int StopTimeout = 5000;

	explicit PipeWireVncServer(QObject* parent = nullptr);
	~PipeWireVncServer() override;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("3b8e5c1a-9f72-4d3e-b6a0-2c7f1e8d4b95"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("PipeWireVncServer");
	}

	QString description() const override
	{
		return tr("Wayland VNC server (PipeWire/XDG Desktop Portal)");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	Plugin::Flags flags() const override
	{
		return Plugin::PluginFlag::ProvidesDefaultImplementation;
	}

	QStringList sessionTypes() const override
	{
		return {QStringLiteral("wayland")};
	}

	QWidget* newConfigurationWidget() override;

	void prepare() override;

	// Serves in the calling thread until that thread is asked to stop (QThread::requestInterruption())
	// or the plugin is destroyed, then tears everything down in that thread and returns true.
	// Returns false at once, with a critical line, when it cannot serve: a port out of range, an
	// empty password, no library screen, or a loopback address it cannot listen on.
	bool runServer(int serverPort, const Password& password) override;

	int requiredPort() const override
	{
		return -1;
	}

	const Password& requiredPassword() const override;

	PipeWireVncConfiguration& configuration()
	{
		return m_configuration;
	}

private:
	bool initVncServer(int serverPort, const Password& password);
	void stopServer();

	void onPortalStarted();
	void onPortalFailed();
	void onStreamEnded();
	void scheduleRestart(int delay);

	static void handleKeyEvent(rfbBool down, rfbKeySym keySym, rfbClientPtr client);
	static void handlePointerEvent(int buttonMask, int x, int y, rfbClientPtr client);
	static rfbNewClientAction admitClient(rfbClientPtr client);
	static rfbBool checkPassword(rfbClientPtr client, const char* response, int length);

	PipeWireVncConfiguration m_configuration;

	// what one runServer call builds, used only by its thread
	std::unique_ptr<PortalSession> m_portalSession;
	std::unique_ptr<PipeWireFramebuffer> m_framebuffer;
	std::unique_ptr<QTimer> m_restartTimer;
	rfbScreenInfoPtr m_screen{nullptr};
	LibVncServerGlue m_glue;
	int m_failureRetryDelay{FailureRetryDelay};

	// guards the library screen and its framebuffer memory between serving and capture
	QMutex m_framebufferMutex;

	std::atomic<bool> m_running{false};
	QMutex m_servingMutex;
	QWaitCondition m_servingEnded;
	bool m_serving{false};

};
