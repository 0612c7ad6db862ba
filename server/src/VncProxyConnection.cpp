#include <QHostAddress>
#include <QTcpSocket>

#include <utility>

#include "HandshakeAdmission.h"
#include "NativeSocket.h"
#include "TalvoCore.h"
#include "VncClientMessageFilter.h"
#include "VncClientProtocol.h"
#include "VncProxyConnection.h"
#include "VncServerProtocol.h"
#include "VncServerStream.h"


VncProxyConnection::VncProxyConnection(QTcpSocket* clientSocket, int vncServerPort, QObject* parent) :
	QObject(parent),
	m_vncServerPort(vncServerPort),
	m_clientSocket(clientSocket),
	m_peerHost(HandshakeAdmission::host(clientSocket->peerAddress())),
	m_vncServerSocket(new QTcpSocket(this)),
	m_vncServerStream(new VncServerStream(m_vncServerSocket, this))
{
	m_clientSocket->setParent(this);

	// the client engine closes its stream on a malformed server message
	connect(m_vncServerStream, &QIODevice::aboutToClose, this, [this]() { m_vncServerSocket->close(); });

	// interactive traffic: small messages such as input events and update requests go out at once
	m_clientSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
	m_vncServerSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

	m_clientSocket->setReadBufferSize(HandshakeReadBufferSize);
	m_vncServerSocket->setReadBufferSize(RelayReadSize);

	m_clientReadRetryTimer.setSingleShot(true);
	m_serverReadRetryTimer.setSingleShot(true);
	m_handshakeTimer.setSingleShot(true);

	connect(m_clientSocket, &QTcpSocket::readyRead, this, &VncProxyConnection::readFromClient);
	connect(m_vncServerSocket, &QTcpSocket::readyRead, this, &VncProxyConnection::readFromServer);

	connect(&m_syncTimer, &QTimer::timeout, this, &VncProxyConnection::synchronizeClientStream);
	connect(&m_clientReadRetryTimer, &QTimer::timeout, this, &VncProxyConnection::readFromClient);
	connect(&m_serverReadRetryTimer, &QTimer::timeout, this, &VncProxyConnection::readFromServer);
	connect(&m_handshakeTimer, &QTimer::timeout, this, &VncProxyConnection::closeAfterHandshakeTimeout);

	// a peer that took data may take more: read again from the other side
	connect(m_vncServerSocket, &QTcpSocket::bytesWritten, this, [this]() {
		if (m_clientReadRetryTimer.isActive() == false)
		{
			m_clientReadRetryTimer.start(ReadRetryInterval);
		}
	});
	connect(m_clientSocket, &QTcpSocket::bytesWritten, this, [this]() {
		if (m_serverReadRetryTimer.isActive() == false)
		{
			m_serverReadRetryTimer.start(ReadRetryInterval);
		}
	});

	// a closed console gets nothing more: the timers would write to and peek at a closed socket
	connect(m_clientSocket, &QIODevice::aboutToClose, this, &VncProxyConnection::stopTimers);

	connect(m_vncServerSocket, &QTcpSocket::disconnected, this, &VncProxyConnection::clientConnectionClosed);
	connect(m_clientSocket, &QTcpSocket::disconnected, this, &VncProxyConnection::serverConnectionClosed);
}



VncProxyConnection::~VncProxyConnection()
{
	// nothing may reach a half-destroyed connection while the sockets go
	m_vncServerStream->disconnect(this);
	m_vncServerSocket->disconnect(this);
	m_clientSocket->disconnect(this);

	delete m_vncServerSocket;
	delete m_clientSocket;
}



void VncProxyConnection::resetConnection(QTcpSocket* socket)
{
	if (socket->socketDescriptor() >= 0)
	{
		NativeSocket::setResetOnClose(socket->socketDescriptor());
	}
	socket->abort();
}



void VncProxyConnection::start()
{
	m_handshakeTimer.start(HandshakeTimeout);

	// server messages go to the console as they arrive; the engine only checks where they end
	clientProtocol().setLastMessageKept(false);

	serverProtocol().start();
}



bool VncProxyConnection::receiveClientMessage()
{
	const auto result = VncClientMessageFilter::inspect(m_clientSocket);

	switch (result.verdict)
	{
	case VncClientMessageFilter::Verdict::Incomplete:
		return false;

	case VncClientMessageFilter::Verdict::Forward:
		if (result.type == rfbSetPixelFormat)
		{
			clientProtocol().setPixelFormat(result.pixelFormat);
		}
		return forwardDataToServer(result.size);

	case VncClientMessageFilter::Verdict::InvalidPixelFormat:
		// the message would stay first in the socket and stop every later one
		qCritical() << "rejecting invalid pixel format" << result.pixelFormat.bitsPerPixel << result.pixelFormat.depth
					<< "- closing connection";
		m_clientSocket->close();
		return false;

	case VncClientMessageFilter::Verdict::TooManyEncodings:
		qCritical() << "received too many encodings from client:" << result.size;
		m_clientSocket->close();
		return false;

	case VncClientMessageFilter::Verdict::UnknownType:
		qCritical() << "received unknown message type:" << result.type;
		m_clientSocket->close();
		return false;
	}

	return false;
}



bool VncProxyConnection::receiveServerMessage()
{
	// the bytes went to the console as they came; the engine only checks them and finds the message ends
	return clientProtocol().receiveMessage();
}



void VncProxyConnection::relayToClient(const QByteArray& data)
{
	if (data.isEmpty() || m_clientSocket->isOpen() == false)
	{
		return;
	}

	if (m_clientPendingData.isEmpty() == false &&
		flushPendingToSocket(m_clientSocket, m_clientPendingData) == false)
	{
		m_clientPendingData.append(data);
	}
	else
	{
		const auto written = m_clientSocket->write(data);
		if (written < 0)
		{
			m_clientSocket->close();
			return;
		}
		if (written < data.size())
		{
			m_clientPendingData = data.mid(written);
		}
		// hand it to the system now, not after the engine has parsed the message
		m_clientSocket->flush();
	}

	// the socket's own write buffer counts too: it takes everything and grows without bound
	if (m_clientPendingData.size() + m_clientSocket->bytesToWrite() > MaximumPendingDataSize)
	{
		// an orderly close would keep the socket and everything queued for it until the peer reads it
		qCritical() << "closing slow client with oversized pending write buffer";
		m_clientPendingData.clear();
		resetConnection(m_clientSocket);
	}
}



void VncProxyConnection::checkRelayedServerMessages()
{
	while (receiveServerMessage())
	{
	}
}



void VncProxyConnection::readFromClient()
{
	if (m_clientSocket->isOpen() == false)
	{
		return;
	}

	if (serverProtocol().state() == VncServerProtocol::State::Relaying)
	{
		if (clientProtocol().state() == VncClientProtocol::State::Running)
		{
			while (m_clientSocket->isOpen() && m_vncServerSocket->isOpen() && receiveClientMessage())
			{
			}
			if (m_vncServerSocket->isOpen())
			{
				m_vncServerSocket->flush();
			}
		}
		else if (m_clientReadRetryTimer.isActive() == false)
		{
			m_clientReadRetryTimer.start(ReadRetryInterval);
		}
	}
	else
	{
		while (serverProtocol().read())
		{
		}

		// keeps the handshake moving while it waits for an access decision or the ServerInit
		if (m_clientSocket->state() == QAbstractSocket::ConnectedState && m_clientReadRetryTimer.isActive() == false)
		{
			m_clientReadRetryTimer.start(ReadRetryInterval);
		}
	}

	// an authenticated console may wait longer for its access decision (the user has 30 s to answer)
	if (serverProtocol().state() == VncServerProtocol::State::AccessCheck)
	{
		m_handshakeTimer.stop();
	}

	if (m_clientSocket->readBufferSize() != SocketReadBufferSize && isBeforeAuthentication() == false)
	{
		m_clientSocket->setReadBufferSize(SocketReadBufferSize);
	}

	// only an authenticated and admitted console gets through to the VNC server
	if (serverProtocol().state() == VncServerProtocol::State::ServerInitPending &&
		clientProtocol().state() == VncClientProtocol::State::Disconnected)
	{
		m_vncServerSocket->connectToHost(QHostAddress::LocalHost, quint16(m_vncServerPort), QIODevice::ReadWrite);
		clientProtocol().start();
	}

	checkRelayState();
}



void VncProxyConnection::readFromServer()
{
	// a console in its handshake, or refused, has no connection to the VNC server yet
	if (m_vncServerSocket->isOpen() == false || m_clientSocket->isOpen() == false)
	{
		return;
	}

	const auto data = readServerData();

	if (clientProtocol().state() == VncClientProtocol::State::Running)
	{
		if (serverProtocol().state() == VncServerProtocol::State::Relaying)
		{
			const auto unrelayed = m_vncServerStream->takeUnrelayed();

			// a message boundary before the new bytes: listeners may write their own messages now
			if ((data.isEmpty() == false || unrelayed.isEmpty() == false) && isAtServerMessageBoundary())
			{
				synchronizeClientStream();
			}

			// relayed at once rather than after the whole message arrived, which would add its transfer time
			relayToClient(unrelayed);
			relayToClient(data);
			m_vncServerStream->feed(data, true);

			if (m_clientSocket->isOpen() == false)
			{
				return;
			}

			// the engine goes on from where it stopped, so each byte is checked once, as it passes
			checkRelayedServerMessages();

			// answers that waited for the end of the message just relayed
			if (m_deferredClientMessages.isEmpty() == false && isAtClientMessageBoundary())
			{
				sendDeferredToClient();
			}
		}
		else
		{
			m_vncServerStream->feed(data, false);
			if (m_serverReadRetryTimer.isActive() == false)
			{
				m_serverReadRetryTimer.start(ReadRetryInterval);
			}
		}
	}
	else
	{
		m_vncServerStream->feed(data, false);

		while (clientProtocol().read())
		{
		}

		if (clientProtocol().state() == VncClientProtocol::State::Running)
		{
			// the handshake is the proxy's own; what follows it goes to the console
			m_vncServerStream->markUnconsumedAsUnrelayed();
			serverProtocol().setServerInitMessage(clientProtocol().serverInitMessage());
			if (m_serverReadRetryTimer.isActive() == false)
			{
				m_serverReadRetryTimer.start(ReadRetryInterval);
			}
			// the console's ClientInit may be waiting already
			readFromClient();
		}
	}

	checkRelayState();
}



bool VncProxyConnection::forwardDataToServer(qint64 size)
{
	if (m_serverPendingData.isEmpty() == false &&
		flushPendingToSocket(m_vncServerSocket, m_serverPendingData) == false)
	{
		return false;
	}

	if (m_clientSocket->bytesAvailable() < size)
	{
		return false;
	}

	const auto data = m_clientSocket->read(size);
	if (data.size() != size)
	{
		return false;
	}

	const auto written = m_vncServerSocket->write(data);
	if (written < 0)
	{
		m_vncServerSocket->close();
		return false;
	}

	if (written < size)
	{
		m_serverPendingData.append(data.mid(written));
		if (m_serverPendingData.size() > MaximumPendingDataSize)
		{
			qCritical() << "closing slow VNC server with oversized pending write buffer";
			m_serverPendingData.clear();
			resetSockets();
		}
		return false;
	}

	return true;
}



bool VncProxyConnection::flushPendingToSocket(QTcpSocket* socket, QByteArray& buffer)
{
	const auto written = socket->write(buffer);
	if (written < 0)
	{
		closeSockets();
		return false;
	}

	buffer.remove(0, written);

	if (buffer.size() > MaximumPendingDataSize)
	{
		qCritical() << "closing slow peer" << socket->peerAddress().toString() << "with oversized pending write buffer";
		buffer.clear();
		resetSockets();
		return false;
	}

	return buffer.isEmpty();
}



QByteArray VncProxyConnection::readServerData()
{
	// the socket holds at most one piece; the buffer is read into again once nobody shares it, i.e.
	// once the console's socket has sent it on and the engine has checked it
	if (m_readBuffer.isDetached() && m_readBuffer.capacity() >= RelayReadSize)
	{
		m_readBuffer.resize(RelayReadSize);
	}
	else
	{
		m_readBuffer = QByteArray(RelayReadSize, Qt::Uninitialized);
	}

	const auto size = m_vncServerSocket->read(m_readBuffer.data(), RelayReadSize);
	m_readBuffer.resize(qMax<qint64>(0, size));
	return m_readBuffer;
}



bool VncProxyConnection::isBeforeAuthentication()
{
	return serverProtocol().isBeforeAuthentication();
}



bool VncProxyConnection::isRelaying()
{
	return serverProtocol().state() == VncServerProtocol::State::Relaying &&
		   clientProtocol().state() == VncClientProtocol::State::Running;
}



bool VncProxyConnection::isAtServerMessageBoundary()
{
	// the engine takes an update from the stream part by part: a stream it emptied may end inside one
	return m_vncServerStream->isFullyConsumed() && clientProtocol().isAtMessageBoundary();
}



bool VncProxyConnection::sendToClient(const QByteArray& message)
{
	if (m_clientSocket->isOpen() == false)
	{
		return false;
	}

	// what is not sent here goes with the next boundary the relay or the sync timer reaches
	m_deferredClientMessages.append(message);
	if (isAtClientMessageBoundary())
	{
		sendDeferredToClient();
	}

	return true;
}



bool VncProxyConnection::isAtClientMessageBoundary()
{
	// never inside a server message that has partly gone to the console
	if (m_clientSocket->isOpen() == false || isRelaying() == false || isAtServerMessageBoundary() == false)
	{
		return false;
	}

	return m_clientPendingData.isEmpty() || flushPendingToSocket(m_clientSocket, m_clientPendingData);
}



void VncProxyConnection::sendDeferredToClient()
{
	if (m_deferredClientMessages.isEmpty())
	{
		return;
	}

	const auto messages = std::exchange(m_deferredClientMessages, {});
	for (const auto& message : messages)
	{
		relayToClient(message);
	}
}



bool VncProxyConnection::synchronizeClientStream()
{
	if (isAtClientMessageBoundary() == false)
	{
		return false;
	}

	sendDeferredToClient();

	Q_EMIT clientStreamSynchronized();

	return true;
}



void VncProxyConnection::checkRelayState()
{
	if (isRelaying())
	{
		m_handshakeTimer.stop();
		// started once: restarted on every read, a console that talks more often than the interval
		// (update requests on a still screen) would never get a turn for feature messages
		if (m_syncTimer.isActive() == false)
		{
			m_syncTimer.start(SyncInterval);
		}
	}
}



void VncProxyConnection::closeAfterHandshakeTimeout()
{
	qWarning() << "closing connection after RFB handshake timeout from" << m_clientSocket->peerAddress().toString();
	closeSockets();
}



void VncProxyConnection::stopTimers()
{
	m_syncTimer.stop();
	m_clientReadRetryTimer.stop();
	m_serverReadRetryTimer.stop();
	m_handshakeTimer.stop();
}



void VncProxyConnection::resetSockets()
{
	resetConnection(m_clientSocket);
	resetConnection(m_vncServerSocket);
}



void VncProxyConnection::closeSockets()
{
	m_clientSocket->close();
	m_vncServerSocket->close();
}
