// The service data store over real local sockets (named pipes under Wine): its own client against it, raw
// requests byte by byte, requests it must refuse, clients whose bounds a test shortens, and no log line
// that shows the token or the data.
#include <QBuffer>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>

#include <memory>

#include "MessageRecorder.h"
#include "ServiceDataManager.h"
#include "ShortTimeout.h"
#include "VariantArrayMessage.h"

namespace {

constexpr int SocketTimeout = 30000;
constexpr int ShortClientTimeout = 300;

// one value per field of a request; an invalid value is left out
QByteArray record(const QVariantList& values)
{
	QBuffer buffer;
	buffer.open(QBuffer::WriteOnly);
	VariantArrayMessage message(&buffer);
	for (const auto& value : values)
	{
		message.write(value);
	}
	message.send();
	return buffer.data();
}

// the bytes are on their way once this returns: the server may see them apart from what follows
void send(QLocalSocket& socket, const QByteArray& bytes)
{
	socket.write(bytes);
	socket.flush();
	// on Windows the result says little: a write may be done before the wait begins
	socket.waitForBytesWritten(SocketTimeout);
}

QString uniqueServerName()
{
	static int counter = 0;
	return QStringLiteral("tst_ServiceDataManager-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

}


class tst_ServiceDataManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_serverName = uniqueServerName();
		// it listens once constructed
		m_manager = std::make_unique<ServiceDataManager>(nullptr, m_serverName);
	}

	void cleanup()
	{
		m_manager.reset();
	}

	void token()
	{
		const auto token = m_manager->token().toByteArray();
		QCOMPARE(token.size(), 256);
		QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{256}$")).match(QString::fromLatin1(token)).hasMatch(), token);

		// every start makes a token of its own
		const ServiceDataManager other(nullptr, uniqueServerName());
		QVERIFY(other.token() != m_manager->token());
	}

	void tokenFromEnvironment()
	{
		qunsetenv(ServiceDataManager::TokenEnvironmentVariable);
		QVERIFY(ServiceDataManager::serviceDataTokenFromEnvironment().isEmpty());

		qputenv(ServiceDataManager::TokenEnvironmentVariable, m_manager->token().toByteArray());
		QCOMPARE(ServiceDataManager::serviceDataTokenFromEnvironment().toByteArray(), m_manager->token().toByteArray());
		qunsetenv(ServiceDataManager::TokenEnvironmentVariable);
	}

	void writeThenRead_data()
	{
		QTest::addColumn<QByteArray>("data");

		QTest::newRow("text") << QByteArray("user\npassword");
		QTest::newRow("bytes with NULs") << QByteArray::fromHex("00ff0001fe");
		QTest::newRow("1 MiB") << QByteArray(1024 * 1024, 'x');
		QTest::newRow("empty clears") << QByteArray();
	}

	void writeThenRead()
	{
		QFETCH(QByteArray, data);

		const MessageRecorder recorder;
		QVERIFY(ServiceDataManager::write(m_serverName, m_manager->token(), QByteArray("before")));
		QVERIFY(ServiceDataManager::write(m_serverName, m_manager->token(), data));
		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), data);
		// and again: reading does not consume
		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), data);
		QCOMPARE(recorder.all(), QString());
	}

	void readBeforeAnyWrite()
	{
		const MessageRecorder recorder;
		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), QByteArray());
		QCOMPARE(recorder.all(), QString());
	}

	void rawRequests_data()
	{
		QTest::addColumn<bool>("tokenRight");
		QTest::addColumn<QVariantList>("afterToken");
		QTest::addColumn<QByteArray>("reply");
		QTest::addColumn<QString>("critical");
		QTest::addColumn<QByteArray>("storedAfterwards");

		const QByteArray stored("stored");
		QTest::newRow("write answered by an empty record")
			<< true << QVariantList{2, QByteArray("new")} << QByteArray::fromHex("00000000") << QString()
			<< QByteArray("new");
		QTest::newRow("read answered by the data")
			<< true << QVariantList{1} << record({stored}) << QString() << stored;
		QTest::newRow("values beyond the request ignored")
			<< true << QVariantList{1, QByteArray("extra"), 7} << record({stored}) << QString() << stored;
		QTest::newRow("one differing token byte refused")
			<< false << QVariantList{2, QByteArray("new")} << QByteArray() << "Invalid token" << stored;
		QTest::newRow("command 3 unknown")
			<< true << QVariantList{3, QByteArray("new")} << QByteArray() << "unknown command 3" << stored;
		QTest::newRow("no command unknown")
			<< true << QVariantList{0} << QByteArray() << "unknown command 0" << stored;
		QTest::newRow("write without data refused, nothing lost")
			<< true << QVariantList{2} << QByteArray() << "write request without data" << stored;
	}

	void rawRequests()
	{
		QFETCH(bool, tokenRight);
		QFETCH(QVariantList, afterToken);
		QFETCH(QByteArray, reply);
		QFETCH(QString, critical);
		QFETCH(QByteArray, storedAfterwards);

		QVERIFY(ServiceDataManager::write(m_serverName, m_manager->token(), QByteArray("stored")));

		auto token = m_manager->token().toByteArray();
		if (tokenRight == false)
		{
			// same length, last byte changed
			token[token.size() - 1] = token.at(token.size() - 1) == 'a' ? 'b' : 'a';
		}

		const MessageRecorder recorder;
		QLocalSocket socket;
		socket.connectToServer(m_serverName);
		QVERIFY(socket.waitForConnected(SocketTimeout));
		send(socket, record(QVariantList{token} + afterToken));

		if (reply.isEmpty())
		{
			// refused: no reply, and the server closes the connection
			QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, SocketTimeout);
			QCOMPARE(socket.readAll(), QByteArray());
			QTRY_VERIFY2_WITH_TIMEOUT(recorder.texts(QtCriticalMsg).contains(critical), qPrintable(recorder.all()),
									  SocketTimeout);
		}
		else
		{
			QByteArray received;
			QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), received.size() >= reply.size()), SocketTimeout);
			QCOMPARE(received, reply);
			// the connection stays open for a further request
			QCOMPARE(socket.state(), QLocalSocket::ConnectedState);
			QCOMPARE(recorder.all(), QString());
		}

		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), storedAfterwards);
	}

	void requestInPieces()
	{
		const auto request = record({m_manager->token().toByteArray(), 2, QByteArray("in pieces")});
		QLocalSocket socket;
		socket.connectToServer(m_serverName);
		QVERIFY(socket.waitForConnected(SocketTimeout));

		// the length, a part of the payload, the rest: one reply, and only once the last piece is there
		QByteArray received;
		for (const auto& piece : {request.left(2), request.mid(2, 100), request.mid(102)})
		{
			received += socket.readAll();
			QCOMPARE(received, QByteArray());
			send(socket, piece);
		}
		QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), received.size() >= 4), SocketTimeout);
		QCOMPARE(received, QByteArray::fromHex("00000000"));
		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), QByteArray("in pieces"));
	}

	void requestsOnOneConnection_data()
	{
		QTest::addColumn<bool>("together");

		QTest::newRow("second after the first reply") << false;
		QTest::newRow("both in one write") << true;
	}

	void requestsOnOneConnection()
	{
		QFETCH(bool, together);

		const auto token = m_manager->token().toByteArray();
		const auto write = record({token, 2, QByteArray("first")});
		const auto read = record({token, 1});
		const auto expected = QByteArray::fromHex("00000000") + record({QByteArray("first")});

		QLocalSocket socket;
		socket.connectToServer(m_serverName);
		QVERIFY(socket.waitForConnected(SocketTimeout));
		QByteArray received;
		if (together)
		{
			send(socket, write + read);
		}
		else
		{
			send(socket, write);
			QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), received.size() >= 4), SocketTimeout);
			send(socket, read);
		}
		QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll(), received.size() >= expected.size()), SocketTimeout);
		QCOMPARE(received, expected);
	}

	void clientWithoutToken()
	{
		qunsetenv(ServiceDataManager::TokenEnvironmentVariable);
		QVERIFY(ServiceDataManager::write(m_serverName, m_manager->token(), QByteArray("kept")));

		const MessageRecorder recorder;
		const auto token = ServiceDataManager::serviceDataTokenFromEnvironment();
		QCOMPARE(ServiceDataManager::write(m_serverName, token, QByteArray("lost")), false);
		QCOMPARE(ServiceDataManager::read(m_serverName, token), QByteArray());
		QTRY_COMPARE_WITH_TIMEOUT(recorder.texts(QtCriticalMsg).count(QStringLiteral("Invalid token")), 2, SocketTimeout);
		QVERIFY2(recorder.texts(QtCriticalMsg).contains(QStringLiteral("no response")), qPrintable(recorder.all()));

		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), QByteArray("kept"));
	}

	void secretsStayOutOfTheLog()
	{
		const QByteArray secret("secret-password-0815");
		const auto token = m_manager->token().toByteArray();
		auto wrongToken = token;
		wrongToken[0] = wrongToken.at(0) == 'a' ? 'b' : 'a';

		const MessageRecorder recorder;
		QVERIFY(ServiceDataManager::write(m_serverName, m_manager->token(), secret));
		QCOMPARE(ServiceDataManager::write(m_serverName, wrongToken, secret), false);
		QCOMPARE(ServiceDataManager::read(m_serverName, wrongToken), QByteArray());
		QCOMPARE(ServiceDataManager::read(m_serverName, m_manager->token()), secret);
		m_manager.reset();

		const auto log = recorder.all();
		QVERIFY2(log.contains(QStringLiteral("Invalid token")), qPrintable(log));
		QVERIFY2(log.contains(QString::fromLatin1(secret)) == false, qPrintable(log));
		// no 16 characters of the token in a row (the wrong one shares all but its first)
		for (int i = 0; i + 16 <= token.size(); i += 16)
		{
			QVERIFY2(log.contains(QString::fromLatin1(token.mid(i, 16))) == false, qPrintable(log));
		}
	}

	// A server that takes the request and never answers, and no server at all: the client gives up
	// within its bounds, which the test shortens (a run with the real bounds waits them out).
	void clientBounds_data()
	{
		QTest::addColumn<bool>("serverPresent");
		QTest::addColumn<bool>("reading");
		QTest::addColumn<QString>("critical");

		QTest::newRow("silent server, write") << true << false << QString();
		QTest::newRow("silent server, read") << true << true << "no response";
		QTest::newRow("no server, write") << false << false << "connection timed out";
		QTest::newRow("no server, read") << false << true << "connection timed out";
	}

	void clientBounds()
	{
		QFETCH(bool, serverPresent);
		QFETCH(bool, reading);
		QFETCH(QString, critical);

		const ShortTimeout connectTimeout(ServiceDataManager::ConnectTimeoutName, ShortClientTimeout,
										  ServiceDataManager::ConnectTimeout);
		const ShortTimeout replyTimeout(ServiceDataManager::ReplyTimeoutName, ShortClientTimeout,
										ServiceDataManager::ReplyTimeout);

		// the silent server listens in the test's thread, which the client blocks: the system accepts the
		// connection and buffers the request
		const auto name = uniqueServerName();
		QLocalServer silentServer;
		if (serverPresent)
		{
			QVERIFY(silentServer.listen(name));
		}

		const MessageRecorder recorder;
		QElapsedTimer timer;
		timer.start();
		if (reading)
		{
			QCOMPARE(ServiceDataManager::read(name, m_manager->token()), QByteArray());
		}
		else
		{
			QCOMPARE(ServiceDataManager::write(name, m_manager->token(), QByteArray("data")), false);
		}
		const auto elapsed = timer.elapsed();

		const auto criticals = recorder.texts(QtCriticalMsg);
		if (critical.isEmpty())
		{
			QVERIFY2(criticals.isEmpty(), qPrintable(recorder.all()));
		}
		else
		{
			QVERIFY2(criticals.value(0).startsWith(critical), qPrintable(recorder.all()));
		}
		if (serverPresent)
		{
			// the wait for the reply lasted its bound, whichever applies in this run
			QVERIFY2(elapsed >= replyTimeout.milliseconds() - replyTimeout.earliness(), qPrintable(QString::number(elapsed)));
		}
	}

private:
	QString m_serverName;
	std::unique_ptr<ServiceDataManager> m_manager;

};


QTEST_GUILESS_MAIN(tst_ServiceDataManager)
#include "tst_ServiceDataManager.moc"
