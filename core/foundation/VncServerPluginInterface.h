// A VNC server that talvo-server runs in each session.
#pragma once

#include <QStringList>
#include <QtPlugin>

#include "crypto/Crypto.h"

class QWidget;

class VncServerPluginInterface
{
public:
	using Password = Crypto::SecureArray;

	virtual ~VncServerPluginInterface() = default;

	virtual QStringList sessionTypes() const = 0;
	virtual QWidget* newConfigurationWidget() = 0;
	virtual void prepare() = 0;
	// Serves in the calling thread until the server ends or the thread is asked to stop: talvo-server asks
	// with QThread::requestInterruption() and QThread::quit() (which ends event loops of the thread) and
	// ends the whole process when the call has not returned a few seconds later.
	virtual bool runServer(int serverPort, const Password& password) = 0;
	virtual int requiredPort() const = 0;
	virtual const Password& requiredPassword() const = 0;

};

#define VncServerPluginInterface_iid "io.talvo.Talvo.Plugins.VncServerPluginInterface"

Q_DECLARE_INTERFACE(VncServerPluginInterface, VncServerPluginInterface_iid)
