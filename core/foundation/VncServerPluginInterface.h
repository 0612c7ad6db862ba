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
	virtual bool runServer(int serverPort, const Password& password) = 0;
	virtual int requiredPort() const = 0;
	virtual const Password& requiredPassword() const = 0;

};

#define VncServerPluginInterface_iid "io.talvo.Talvo.Plugins.VncServerPluginInterface"

Q_DECLARE_INTERFACE(VncServerPluginInterface, VncServerPluginInterface_iid)
