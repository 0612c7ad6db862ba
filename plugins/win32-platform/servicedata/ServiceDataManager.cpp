#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

#include "CryptoCore.h"
#include "ServiceDataManager.h"
#include "TalvoCore.h"
#include "TestTimeout.h"
#include "VariantArrayMessage.h"

namespace {

// Empty arrays travel as empty rather than null values, which the reading side would report as missing.
QByteArray messageValue(const Crypto::SecureArray& array)
{
	return array.isEmpty() ? QByteArray("") : array.toByteArray();
}

}


ServiceDataManager::ServiceDataManager(QObject* parent, const QString& serverName) :
	QThread(parent),
	m_serverName(serverName),
	m_token(generateToken())
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "ServiceDataManager";
	}

	start();
	// a client that came before the server listens would find none
	m_listening.acquire();
}



ServiceDataManager::~ServiceDataManager()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "~ServiceDataManager";
	}

	// a quit before the event loop runs is kept by the thread and ends it as soon as it gets there
	quit();
	wait();
}



bool ServiceDataManager::write(const QString& serverName, const Token& token, const Data& data)
{
	QLocalSocket socket;
	if (sendRequest(socket, serverName, token, Command::WriteData, &data) == false)
	{
		return false;
	}

	// the empty acknowledgement needs no reading
	return waitForReply(socket);
}



QByteArray ServiceDataManager::read(const QString& serverName, const Token& token)
{
	QLocalSocket socket;
	if (sendRequest(socket, serverName, token, Command::ReadData, nullptr) == false)
	{
		return {};
	}

	if (waitForReply(socket) == false)
	{
		qCritical() << "no response";
		return {};
	}

	VariantArrayMessage reply(&socket);
	if (reply.receive() == false)
	{
		qCritical() << "no response";
		return {};
	}

	return reply.read().toByteArray();
}



ServiceDataManager::Token ServiceDataManager::serviceDataTokenFromEnvironment()
{
	auto value = qgetenv(TokenEnvironmentVariable);
	Token token(value);
	value.fill(0);
	return token;
}



void ServiceDataManager::run()
{
	const auto server = std::make_unique<QLocalServer>();
	server->setSocketOptions(QLocalServer::UserAccessOption);
	const auto listening = server->listen(m_serverName);
	m_listening.release();
	if (listening == false)
	{
		qCritical() << "can't listen" << server->errorString();
		return;
	}

	connect(server.get(), &QLocalServer::newConnection, server.get(), [this, &server]() {
		while (auto* socket = server->nextPendingConnection())
		{
			// the server owns the socket until its client goes
			connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
			connect(socket, &QLocalSocket::readyRead, socket, [this, socket]() { handleConnection(socket); });
			// a request may have come with the connection itself
			handleConnection(socket);
		}
	});

	exec();
}



void ServiceDataManager::handleConnection(QLocalSocket* socket)
{
	// Every complete request that is buffered is served now: one left waiting would get its reply only
	// when its client sent something more, which the client never does.
	while (socket->isOpen() && VariantArrayMessage(socket).isReadyForReceive())
	{
		if (serveRequest(socket) == false)
		{
			return;
		}
	}
}



bool ServiceDataManager::serveRequest(QLocalSocket* socket)
{
	VariantArrayMessage request(socket);
	if (request.receive() == false)
	{
		return false;
	}

	// an empty token never matches, so a failed token generation locks everybody out
	const Token token(request.read().toByteArray());
	if (m_token.isEmpty() || (token == m_token) == false)
	{
		qCritical() << "Invalid token";
		socket->close();
		return false;
	}

	const auto command = Command(request.read().toInt());
	switch (command)
	{
	case Command::WriteData:
	{
		// a request without its data must not clear what is stored
		const auto data = request.read();
		if (data.isValid() == false)
		{
			qCritical() << "write request without data";
			socket->close();
			return false;
		}
		m_data = data.toByteArray();
		VariantArrayMessage(socket).send();
		break;
	}
	case Command::ReadData:
		VariantArrayMessage(socket).write(messageValue(m_data)).send();
		break;
	default:
		qCritical() << "unknown command" << int(command);
		socket->close();
		return false;
	}

	socket->flush();
	return true;
}



bool ServiceDataManager::sendRequest(QLocalSocket& socket, const QString& serverName, const Token& token,
									 Command command, const Data* data)
{
	socket.connectToServer(serverName, QIODevice::ReadWrite);
	if (socket.waitForConnected(TestTimeout::milliseconds(ConnectTimeoutName, ConnectTimeout)) == false)
	{
		qCritical() << "connection timed out" << serverName << socket.errorString();
		return false;
	}

	VariantArrayMessage request(&socket);
	request.write(messageValue(token)).write(int(command));
	if (data != nullptr)
	{
		request.write(messageValue(*data));
	}
	if (request.send() == false)
	{
		qCritical() << "could not send the request to" << serverName << socket.errorString();
		return false;
	}

	// A write that is not done within the bound leaves the wait for the reply to fail; the result of the
	// wait itself says little on Windows, where a write may complete before the wait begins.
	socket.flush();
	if (socket.bytesToWrite() > 0)
	{
		socket.waitForBytesWritten(TestTimeout::milliseconds(WriteTimeoutName, WriteTimeout));
	}

	return true;
}



bool ServiceDataManager::waitForReply(QLocalSocket& socket)
{
	const auto replyTimeout = TestTimeout::milliseconds(ReplyTimeoutName, ReplyTimeout);
	QElapsedTimer replyTimer;
	replyTimer.start();

	VariantArrayMessage reply(&socket);
	while (reply.isReadyForReceive() == false)
	{
		const auto remaining = replyTimeout - replyTimer.elapsed();
		// a server that closed the connection sends nothing more: waiting out the bound would only delay
		if (remaining <= 0 || socket.state() != QLocalSocket::ConnectedState)
		{
			return false;
		}
		socket.waitForReadyRead(int(qMin<qint64>(remaining, ReplyWaitStep)));
	}

	return true;
}



ServiceDataManager::Token ServiceDataManager::generateToken()
{
	auto challenge = CryptoCore::generateChallenge();
	auto text = challenge.toHex();
	Token token(text);
	challenge.fill(0);
	text.fill(0);
	return token;
}
