#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <memory>

#include <rfb/rfbproto.h>

#include "DemoServer.h"
#include "DemoServerConnection.h"
#include "DemoServerProtocol.h"
#include "FeatureMessage.h"
#include "TalvoCore.h"
#include "VncServerClient.h"

namespace {

constexpr int SetEncodingsHeaderSize = 4;
constexpr int EncodingSize = 4;

// lengths of the fixed-size client messages that a viewer may send and that are read and dropped
int fixedMessageSize(int messageType)
{
	switch (messageType)
	{
	case rfbSetPixelFormat: return 20;
	case rfbFramebufferUpdateRequest: return 10;
	case rfbKeyEvent: return 8;
	case rfbPointerEvent: return 6;
	default: break;
	}
	return 0;
}

}



DemoServerConnection::DemoServerConnection(DemoServer* demoServer, const Password& demoAccessToken,
										   quintptr socketDescriptor, const QByteArray& serverInitMessage, int epoch,
										   const QHostAddress& peerHost) :
	QThread(demoServer),
	m_demoServer(demoServer),
	m_demoAccessToken(demoAccessToken),
	m_socketDescriptor(socketDescriptor),
	m_serverInitMessage(serverInitMessage),
	m_epoch(epoch),
	m_peerHost(peerHost)
{
	// the thread object goes in its owner's thread once the thread has ended
	connect(this, &QThread::finished, this, &QObject::deleteLater);
}



DemoServerConnection::~DemoServerConnection()
{
	wait();
}



bool DemoServerConnection::evict()
{
	auto phase = Phase::Handshake;
	if (m_phase.compare_exchange_strong(phase, Phase::Evicted) == false)
	{
		return false;
	}
	// a quit before the event loop runs makes it return at once
	quit();
	return true;
}



void DemoServerConnection::run()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << m_socketDescriptor;
	}

	QTcpSocket socket;
	if (socket.setSocketDescriptor(qintptr(m_socketDescriptor)) == false)
	{
		qCritical() << Q_FUNC_INFO << "failed to set socket descriptor" << m_socketDescriptor << socket.errorString();
		m_phase = Phase::Ended;
		Q_EMIT endedUnauthenticated();
		return;
	}

	VncServerClient client;
	DemoServerProtocol protocol(m_demoAccessToken, &socket, &client);
	protocol.setServerInitMessage(m_serverInitMessage);

	// one restartable timer per viewer, not one more for every readyRead
	QTimer rereadTimer;
	rereadTimer.setSingleShot(true);
	rereadTimer.setInterval(RereadInterval);

	connect(&socket, &QTcpSocket::readyRead, &socket, [&]() { serveClient(&socket, &protocol, &rereadTimer); });
	connect(&rereadTimer, &QTimer::timeout, &socket, [&]() { serveClient(&socket, &protocol, &rereadTimer); });
	connect(&socket, &QTcpSocket::disconnected, &socket, [this]() { quit(); });

	protocol.start();

	if (socket.state() == QAbstractSocket::ConnectedState && m_phase.load() != Phase::Evicted)
	{
		exec();
	}

	rereadTimer.stop();
	socket.disconnect();
	socket.abort();
	// the count of viewers still to authenticate must not keep a gone one
	if (m_phase.exchange(Phase::Ended) != Phase::Authenticated)
	{
		Q_EMIT endedUnauthenticated();
	}
}



void DemoServerConnection::serveClient(QTcpSocket* socket, VncServerProtocol* protocol, QTimer* rereadTimer)
{
	if (protocol->state() != VncServerProtocol::State::Relaying)
	{
		while (protocol->read())
		{
		}
		m_handshakeProgress = protocol->peerProgress();

		if (protocol->isBeforeAuthentication() == false)
		{
			auto phase = Phase::Handshake;
			// one that made room for another has gone, however far it came meanwhile
			if (m_phase.compare_exchange_strong(phase, Phase::Authenticated) == false && phase == Phase::Evicted)
			{
				socket->abort();
				quit();
				return;
			}
		}

		if (protocol->state() != VncServerProtocol::State::Relaying)
		{
			if (socket->isOpen())
			{
				rereadTimer->start();
			}
			else
			{
				quit();
			}
			return;
		}
	}

	while (receiveClientMessage(socket))
	{
	}
}



bool DemoServerConnection::receiveClientMessage(QTcpSocket* socket)
{
	char messageType = 0;
	if (socket->peek(&messageType, 1) != 1)
	{
		return false;
	}

	const auto type = int(quint8(messageType));

	if (type == rfbSetEncodings)
	{
		if (socket->bytesAvailable() < SetEncodingsHeaderSize)
		{
			return false;
		}
		const auto header = socket->peek(SetEncodingsHeaderSize);
		const auto count = qFromBigEndian<quint16>(header.constData() + 2);
		const qint64 size = SetEncodingsHeaderSize + qint64(count) * EncodingSize;
		if (socket->bytesAvailable() < size)
		{
			return false;
		}
		return socket->read(size).size() == size;
	}

	if (type == FeatureMessage::RfbMessageType)
	{
		socket->getChar(&messageType);
		FeatureMessage featureMessage;
		if (featureMessage.isReadyForReceive(socket) && featureMessage.receive(socket))
		{
			return true;
		}
		socket->ungetChar(messageType);
		return false;
	}

	const auto size = fixedMessageSize(type);
	if (size > 0)
	{
		if (socket->bytesAvailable() < size)
		{
			return false;
		}
		socket->read(size);
		if (type == rfbFramebufferUpdateRequest)
		{
			sendFramebufferUpdate(socket);
		}
		// a slow viewer is closed there
		return socket->isOpen();
	}

	qCritical() << Q_FUNC_INFO << "received unknown message type:" << type;
	socket->close();
	return false;
}



void DemoServerConnection::logFallingBehind(QTcpSocket* socket, bool fellBehind) const
{
	if (fellBehind)
	{
		qWarning() << Q_FUNC_INFO << "viewer" << socket->peerAddress().toString()
				   << "fell behind by more than the demo queue holds: it goes on from a key frame";
	}
}



void DemoServerConnection::sendFramebufferUpdate(QTcpSocket* socket)
{
	m_demoServer->lockDataForRead();

	const auto& queue = m_demoServer->messageQueue();
	const auto epochChanged = m_demoServer->epoch() != m_epoch;

	if (epochChanged)
	{
		m_demoServer->unlockData();
		qWarning() << Q_FUNC_INFO << "synchronization lost for client" << socket->peerAddress().toString();
		Q_EMIT synchronizationLost(m_epoch);
		return;
	}

	// a viewer joins at the newest key frame, however late it comes, and one whose next update the queue
	// no longer holds goes on from there; until there is one it gets nothing, since the updates before it
	// continue compression streams it never saw
	auto index = m_nextMessageIndex.load();
	auto fellBehind = false;
	if (index < queue.firstIndex())
	{
		fellBehind = index != NotPlaced;
		const auto keyFrame = queue.newestKeyFrame();
		m_nextMessageIndex = keyFrame < 0 ? NotPlaced : keyFrame;
		if (keyFrame < 0)
		{
			m_demoServer->unlockData();
			logFallingBehind(socket, fellBehind);
			Q_EMIT keyFrameNeeded(m_epoch);
			return;
		}
		index = keyFrame;
	}

	const auto messages = queue.messagesFrom(index);
	m_nextMessageIndex += messages.size();

	m_demoServer->unlockData();
	logFallingBehind(socket, fellBehind);

	for (const auto& message : messages)
	{
		socket->write(message);
	}

	// the socket's buffer takes everything: a viewer that asks but does not read would grow it without end
	if (socket->bytesToWrite() > MaximumPendingBytes)
	{
		qCritical() << Q_FUNC_INFO << "closing slow viewer" << socket->peerAddress().toString() << "with"
					<< socket->bytesToWrite() << "bytes pending";
		socket->abort();
		quit();
	}
}
