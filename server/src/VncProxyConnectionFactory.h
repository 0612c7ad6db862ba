// Makes the relaying connection object for a console socket the proxy listener accepted.
#pragma once

#include "VncServerPluginInterface.h"

class QObject;
class QTcpSocket;
class VncProxyConnection;

class VncProxyConnectionFactory
{
public:
	using Password = VncServerPluginInterface::Password;

	virtual ~VncProxyConnectionFactory() = default;

	// The connection takes over the socket; null when none can be made.
	virtual VncProxyConnection* createVncProxyConnection(QTcpSocket* clientSocket, int vncServerPort,
														 const Password& vncServerPassword, QObject* parent) = 0;

};
