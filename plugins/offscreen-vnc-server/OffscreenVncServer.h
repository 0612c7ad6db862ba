// A VNC server plugin serving one fixed virtual screen of a single colour on the loopback interface.
#pragma once

#include <QColor>

#include "OffscreenVncConfiguration.h"
#include "PluginInterface.h"
#include "VncServerPluginInterface.h"

class OffscreenVncServer : public QObject, PluginInterface, VncServerPluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.OffscreenVncServer")
	Q_INTERFACES(PluginInterface VncServerPluginInterface)
public:
	explicit OffscreenVncServer(QObject* parent = nullptr);
	~OffscreenVncServer() override = default;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("f626f759-7691-45c0-bd4a-37171d98d219"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("OffscreenVncServer");
	}

	QString description() const override
	{
		return tr("Offscreen VNC server");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	QStringList sessionTypes() const override
	{
		return {};
	}

	QWidget* newConfigurationWidget() override
	{
		return nullptr;
	}

	void prepare() override
	{
	}

	// A request to stop that comes without a quit() has no wake-up of its own: the thread looks for one
	// this often. talvo-server sends both, so this rarely matters, and a server at rest wakes for nothing
	// else. Tests shorten it through TestTimeout.
	static constexpr int InterruptionCheckInterval = 60000;
	static constexpr auto InterruptionCheckName = "OFFSCREEN_INTERRUPTION_CHECK";

	// Serves in the calling thread until that thread is told to quit (QThread::quit() or exit(),
	// which end its event loops) or asked to stop (QThread::requestInterruption(), noticed within the
	// interval above), then returns true. Returns false at once, with a critical line, when it cannot serve: a port out of range,
	// an empty password, no library screen, or a loopback address it cannot listen on.
	bool runServer(int serverPort, const Password& password) override;

	int requiredPort() const override
	{
		return -1;
	}

	const Password& requiredPassword() const override;

private:
	// the configured colour, black when it is none
	QColor backgroundColor() const;

	OffscreenVncConfiguration m_configuration;

};
