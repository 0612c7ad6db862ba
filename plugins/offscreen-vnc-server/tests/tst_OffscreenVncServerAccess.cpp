// Who reaches the offscreen VNC server: loopback only, the one password, slow guesses, and no silent failure.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

#include "OffscreenVncTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncAuthenticationThrottle.h"

using namespace OffscreenVncTest;

namespace {

const QByteArray Password = QByteArrayLiteral("k7!Rw2Zq");
constexpr int AnyFreePort = -1000;

// RFB 3.8 up to a VNC authentication answered with nonsense; the socket then waits for the result.
bool failWithoutWaiting(QTcpSocket& socket, int port)
{
	socket.connectToHost(QHostAddress::LocalHost, quint16(port));
	const auto readExactly = [&socket](qint64 size) {
		const QDeadlineTimer deadline(ClientTimeout);
		while (socket.bytesAvailable() < size && deadline.hasExpired() == false)
		{
			socket.waitForReadyRead(100);
		}
		return socket.read(size);
	};
	if (socket.waitForConnected(ClientTimeout) == false || readExactly(12) != "RFB 003.008\n")
	{
		return false;
	}
	socket.write("RFB 003.008\n");
	if (readExactly(2) != QByteArray("\x01\x02", 2))
	{
		return false;
	}
	socket.write(QByteArray(1, 2));
	if (readExactly(16).size() != 16)
	{
		return false;
	}
	socket.write(QByteArray(16, 'x'));
	return socket.waitForBytesWritten(ClientTimeout) || socket.bytesToWrite() == 0;
}

}


class tst_OffscreenVncServerAccess : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(plugin(), qPrintable(pluginFilePath()));
		if (pythonProgram().isEmpty())
		{
			QSKIP("no python3 to run the RFB client");
		}
	}

	void listensOnLoopbackOnly()
	{
		const auto before = ownServerSockets();

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		QCOMPARE(listeningAddresses(server.port()), loopbackAddresses());

		// nothing else either: no HTTP, UDP or wildcard socket of the library
		auto opened = ownServerSockets();
		for (const auto& socket : before)
		{
			opened.removeOne(socket);
		}
		QStringList expected;
		for (const auto& address : loopbackAddresses())
		{
			expected.append(QStringLiteral("tcp %1 %2").arg(address).arg(server.port()));
		}
		expected.sort();
		QCOMPARE(opened, expected);

		QProcess ss;
		ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltn"), QStringLiteral("sport"), QStringLiteral("="),
										QStringLiteral(":%1").arg(server.port())});
		if (ss.waitForFinished(ClientTimeout) == false || ss.exitCode() != 0)
		{
			QSKIP("ss is not usable here");
		}
		QStringList local;
		for (const auto& line : QString::fromUtf8(ss.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
		{
			local.append(line.simplified().section(QLatin1Char(' '), 3, 3));
		}
		local.sort();
		QStringList expectedLocal{QStringLiteral("127.0.0.1:%1").arg(server.port())};
		if (loopbackAddresses().contains(QStringLiteral("::1")))
		{
			expectedLocal.append(QStringLiteral("[::1]:%1").arg(server.port()));
		}
		expectedLocal.sort();
		QCOMPARE(local, expectedLocal);
	}

	void wrongPasswordRefused_data()
	{
		QTest::addColumn<QByteArray>("password");

		QTest::newRow("other password") << QByteArrayLiteral("hunter22");
		QTest::newRow("empty") << QByteArray();
		QTest::newRow("last character differs") << QByteArrayLiteral("k7!Rw2Zx");
		QTest::newRow("first character differs") << QByteArrayLiteral("K7!Rw2Zq");
		QTest::newRow("prefix") << QByteArrayLiteral("k7!Rw");
	}

	void wrongPasswordRefused()
	{
		QFETCH(QByteArray, password);

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^wrong VNC password from 127.0.0.1")));
		const auto refused = runClient(QStringLiteral("127.0.0.1"), server.port(), password);
		QVERIFY2(refused.exitCode == ClientAuthenticationFailed, describe(refused));
		QCOMPARE(refused.summary[QStringLiteral("securityTypes")].toArray(), QJsonArray{2});
		QCOMPARE(refused.summary[QStringLiteral("authResult")].toInt(), 1);
		QVERIFY(refused.summary.contains(QStringLiteral("width")) == false);

		// one failure locks nobody out
		const auto accepted = runClient(QStringLiteral("127.0.0.1"), server.port(), Password);
		QVERIFY2(accepted.exitCode == ClientSucceeded, describe(accepted));
	}

	void repeatedFailuresAreSlowedDown()
	{
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		// each failure of the same client waits longer for its answer
		const auto wrong = QByteArrayLiteral("guess-00");
		qint64 delay = VncAuthenticationThrottle::FailureDelay;
		for (int attempt = 0; attempt < 3; ++attempt)
		{
			QElapsedTimer answer;
			answer.start();
			const auto refused = runClient(QStringLiteral("127.0.0.1"), server.port(), wrong);
			QVERIFY2(refused.exitCode == ClientAuthenticationFailed, describe(refused));
			QCOMPARE(refused.summary[QStringLiteral("authResult")].toInt(), 1);
			QVERIFY2(answer.elapsed() >= delay, qPrintable(QString::number(answer.elapsed())));
			delay *= 2;
		}

		// the right password gets in at once, from every loopback address, while a failure waits
		QTcpSocket failing;
		QVERIFY(failWithoutWaiting(failing, server.port()));
		QList<std::pair<QString, QStringList>> attempts{
			{QStringLiteral("127.0.0.1"), QStringList()},
			{QStringLiteral("127.0.0.1"), QStringList{QStringLiteral("--source-address"), QStringLiteral("127.0.0.2")}}};
		if (loopbackAddresses().contains(QStringLiteral("::1")))
		{
			attempts.append({QStringLiteral("::1"), QStringList()});
		}
		for (const auto& [host, arguments] : attempts)
		{
			const auto accepted = runClient(host, server.port(), Password, arguments);
			QVERIFY2(accepted.exitCode == ClientSucceeded, describe(accepted));
		}
	}

	void delayedAnswersAreBounded()
	{
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		// more failures than answers may wait: from the fourth on each waits the longest delay, so
		// within it the excess is dropped unanswered
		constexpr int Failures = VncAuthenticationThrottle::MaximumDelayedAnswers + 8;
		std::vector<std::unique_ptr<QTcpSocket>> failing;
		for (int i = 0; i < Failures; ++i)
		{
			failing.push_back(std::make_unique<QTcpSocket>());
			QVERIFY(failWithoutWaiting(*failing.back(), server.port()));
		}

		const auto accepted = runClient(QStringLiteral("127.0.0.1"), server.port(), Password);
		QVERIFY2(accepted.exitCode == ClientSucceeded, describe(accepted));

		int answered = 0;
		int dropped = 0;
		for (auto& socket : failing)
		{
			QVERIFY(socket->state() == QAbstractSocket::UnconnectedState || socket->waitForDisconnected(ClientTimeout));
			const auto answer = socket->readAll();
			if (answer.isEmpty())
			{
				++dropped;
			}
			else
			{
				QCOMPARE(answer.left(4), QByteArray("\0\0\0\x01", 4));
				++answered;
			}
		}
		QVERIFY2(dropped > 0, qPrintable(QString::number(answered)));
		QVERIFY2(answered >= VncAuthenticationThrottle::MaximumDelayedAnswers, qPrintable(QString::number(answered)));
	}

	void failsInsteadOfServing_data()
	{
		QTest::addColumn<QString>("blockedAddress");
		QTest::addColumn<int>("port");
		QTest::addColumn<QByteArray>("password");
		QTest::addColumn<QString>("message");

		QTest::newRow("127.0.0.1 busy") << "127.0.0.1" << AnyFreePort << Password << "^could not listen on 127.0.0.1 port";
		QTest::newRow("::1 busy") << "::1" << AnyFreePort << Password << "^could not listen on ::1 port";
		QTest::newRow("port 0") << "" << 0 << Password << "^invalid VNC server port 0";
		QTest::newRow("port 65536") << "" << 65536 << Password << "^invalid VNC server port 65536";
		QTest::newRow("negative port") << "" << -1 << Password << "^invalid VNC server port -1";
		QTest::newRow("empty password") << "" << AnyFreePort << QByteArray() << "^refusing to serve without a VNC password";
		QTest::newRow("password starting with a zero byte") << "" << AnyFreePort << QByteArray("\0abc", 4)
															<< "^refusing to serve without a VNC password";
	}

	void failsInsteadOfServing()
	{
		QFETCH(QString, blockedAddress);
		QFETCH(int, port);
		QFETCH(QByteArray, password);
		QFETCH(QString, message);

		if (blockedAddress.isEmpty() == false && loopbackAddresses().contains(blockedAddress) == false)
		{
			QSKIP("no such loopback address here");
		}

		if (port == AnyFreePort)
		{
			port = freePort();
			QVERIFY(port > 0);
		}
		QTcpServer blocker;
		if (blockedAddress.isEmpty() == false)
		{
			QVERIFY(blocker.listen(QHostAddress(blockedAddress), quint16(port)));
		}

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
		ServerThread server(port, password);
		QVERIFY(server.waitForEnd());
		QCOMPARE(server.result(), 0);

		if (port > 0 && port <= 65535)
		{
			QStringList left = blockedAddress.isEmpty() ? QStringList() : QStringList{blockedAddress};
			QCOMPARE(listeningAddresses(port), left);
		}
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_OffscreenVncServerAccess>(argc, argv);
}

#include "tst_OffscreenVncServerAccess.moc"
