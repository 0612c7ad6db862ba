#include <QTcpSocket>

#include "ComputerControlClient.h"
#include "ComputerControlServer.h"
#include "FeatureMessage.h"
#include "ServerAuthenticationManager.h"
#include "VncServerStream.h"


ComputerControlClient::ComputerControlClient(ComputerControlServer* server, QTcpSocket* clientSocket,
											 int vncServerPort, const Password& vncServerPassword, QObject* parent) :
	VncProxyConnection(clientSocket, vncServerPort, parent),
	m_server(server),
	m_serverClient(),
	m_serverProtocol(clientSocket, &m_serverClient, server->authenticationManager(), server->accessControlManager()),
	m_clientProtocol(vncServerStream(), vncServerPassword)
{
	m_framebufferUpdateTimer.start();

	// the handshake goes on as soon as the background password check has its result
	connect(&server->authenticationManager(), &ServerAuthenticationManager::logonCheckReady, this,
			[this](VncServerClient* client) {
				if (client == &m_serverClient)
				{
					readFromClient();
				}
			});
}



ComputerControlClient::~ComputerControlClient()
{
	m_server->accessControlManager().removeClient(&m_serverClient);
}



bool ComputerControlClient::receiveClientMessage()
{
	char messageType = 0;
	if (clientSocket()->peek(&messageType, 1) != 1)
	{
		return false;
	}

	if (messageType == FeatureMessage::RfbMessageType)
	{
		return m_server->handleFeatureMessage(this);
	}

	if (messageType == rfbFramebufferUpdateRequest && m_minimumFramebufferUpdateInterval > 0)
	{
		if (clientSocket()->bytesAvailable() < FramebufferUpdateRequestSize)
		{
			return false;
		}

		const auto request = clientSocket()->read(FramebufferUpdateRequestSize);
		if (request.size() < FramebufferUpdateRequestSize)
		{
			return false;
		}

		const auto incremental = request.at(1) != 0;
		if (incremental && m_framebufferUpdateTimer.elapsed() < m_minimumFramebufferUpdateInterval)
		{
			return true;
		}

		m_framebufferUpdateTimer.restart();
		return vncServerSocket()->write(request) == FramebufferUpdateRequestSize;
	}

	return VncProxyConnection::receiveClientMessage();
}
