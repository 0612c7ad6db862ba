// A VNC server plugin for a VNC server installed apart from the system: talvo-server relays it.
#pragma once

#include "ForeignVncServerConfiguration.h"
#include "PluginInterface.h"
#include "VncServerPluginInterface.h"

class ForeignVncServer : public QObject, PluginInterface, VncServerPluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.ForeignVncServer")
	Q_INTERFACES(PluginInterface VncServerPluginInterface)
public:
	// Stored passwords this long or longer are encrypted already; earlier versions kept plain ones.
	static constexpr int EncryptedPasswordMinimumLength = 64;

	explicit ForeignVncServer(QObject* parent = nullptr);
	~ForeignVncServer() override = default;

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("67dfc1c1-8f37-4539-a298-16e74e34fd8b"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("ForeignVncServer");
	}

	QString description() const override
	{
		return tr("Foreign VNC server");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	void upgrade(const QVersionNumber& previousVersion) override;

	QStringList sessionTypes() const override
	{
		return {};
	}

	QWidget* newConfigurationWidget() override;

	void prepare() override
	{
	}

	// Serves nothing: waits until the calling thread is told to quit (QThread::quit() or exit()),
	// then returns true.
	bool runServer(int serverPort, const Password& password) override;

	int requiredPort() const override
	{
		return m_configuration.serverPort();
	}

	const Password& requiredPassword() const override;

private:
	ForeignVncServerConfiguration m_configuration;
	mutable Password m_requiredPassword;

};
