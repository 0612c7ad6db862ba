// A VNC server plugin for tests: the known test pattern on 127.0.0.1, behind the given password.
#pragma once

#include "PluginInterface.h"
#include "VncServerPluginInterface.h"

class TestVncServer : public QObject, PluginInterface, VncServerPluginInterface
{
	Q_OBJECT
	Q_PLUGIN_METADATA(IID "io.talvo.Talvo.Plugins.TestVncServer")
	Q_INTERFACES(PluginInterface VncServerPluginInterface)
public:
	static constexpr int DefaultWidth = 640;
	static constexpr int DefaultHeight = 480;

	explicit TestVncServer(QObject* parent = nullptr) :
		QObject(parent)
	{
	}

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("5b1c6f9e-2d4a-4c1b-9e3f-7a0d8c2e4b61"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return QStringLiteral("TestVncServer");
	}

	QString description() const override
	{
		return QStringLiteral("VNC server for tests");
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

	// Serves until the calling thread is asked to stop (QThread::requestInterruption()); the screen
	// size comes from TALVO_TEST_VNC_SERVER_SIZE ("WIDTHxHEIGHT"), 640x480 without it. The input
	// received is recorded in the file TALVO_TEST_VNC_SERVER_RECORD names, and the file
	// TALVO_TEST_VNC_SERVER_RESIZE names asks for a new size (see TestVncScreen.h);
	// TALVO_TEST_VNC_SERVER_ANIMATE=1 keeps a band of rows changing; with TALVO_TEST_VNC_SERVER_STUCK=1 it
	// listens and then never returns.
	bool runServer(int serverPort, const Password& password) override;

	int requiredPort() const override
	{
		return -1;
	}

	const Password& requiredPassword() const override
	{
		static const Password none;
		return none;
	}

};
