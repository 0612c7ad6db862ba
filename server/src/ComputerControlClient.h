// One console connection of the server: its record, both protocol halves, feature messages and update pacing.
#pragma once

#include <QElapsedTimer>

#include "TalvoServerProtocol.h"
#include "VncClientProtocol.h"
#include "VncProxyConnection.h"
#include "VncProxyConnectionFactory.h"
#include "VncServerClient.h"

class ComputerControlServer;

class ComputerControlClient : public VncProxyConnection
{
	Q_OBJECT
public:
	using Password = VncProxyConnectionFactory::Password;

	ComputerControlClient(ComputerControlServer* server, QTcpSocket* clientSocket, int vncServerPort,
						  const Password& vncServerPassword, QObject* parent);
	~ComputerControlClient() override;

	VncClientProtocol& clientProtocol() override
	{
		return m_clientProtocol;
	}

	VncServerProtocol& serverProtocol() override
	{
		return m_serverProtocol;
	}

	VncServerClient* serverClient()
	{
		return &m_serverClient;
	}

	int minimumFramebufferUpdateInterval() const
	{
		return m_minimumFramebufferUpdateInterval;
	}

	void setMinimumFramebufferUpdateInterval(int interval)
	{
		m_minimumFramebufferUpdateInterval = interval;
	}

	bool receiveClientMessage() override;

private:
	static constexpr int FramebufferUpdateRequestSize = 10;

	ComputerControlServer* m_server;
	VncServerClient m_serverClient;
	TalvoServerProtocol m_serverProtocol;
	VncClientProtocol m_clientProtocol;
	int m_minimumFramebufferUpdateInterval{-1};
	QElapsedTimer m_framebufferUpdateTimer;

};
