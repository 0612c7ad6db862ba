// The session numbers of the service and the map it serves: the numbering table, the modes read from the
// configuration, the record a client receives before the disconnect, and what each component gets when
// it asks, also without a service.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <list>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "MessageRecorder.h"
#include "PlatformSessionManager.h"
#include "TalvoConfiguration.h"
#include "VariantArrayMessage.h"

namespace {

constexpr int SocketTimeout = 30000;

// over a store that keeps nothing
std::unique_ptr<TalvoConfiguration> makeConfiguration(bool multiSession, bool activeSession, int maximumSessionCount)
{
	auto* store = Configuration::Object::createStore(Configuration::Store::Backend::None, Configuration::Store::Scope::System);
	auto result = std::make_unique<TalvoConfiguration>(store);
	result->setParent(nullptr);
	result->setMultiSessionModeEnabled(multiSession);
	result->setActiveSessionModeEnabled(activeSession);
	result->setMaximumSessionCount(maximumSessionCount);
	return result;
}

const TalvoConfiguration& configuration(bool multiSession, bool activeSession, int maximumSessionCount = 100)
{
	static std::list<std::unique_ptr<TalvoConfiguration>> configurations;
	configurations.push_back(makeConfiguration(multiSession, activeSession, maximumSessionCount));
	return *configurations.back();
}

}


class tst_PlatformSessionManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		// the local socket's file lies in the temporary folder: one of this run's own
		QVERIFY(m_temporaryDirectory.isValid());
		qputenv("TMPDIR", QFile::encodeName(m_temporaryDirectory.path()));
	}

	void modes_data()
	{
		QTest::addColumn<bool>("multiSession");
		QTest::addColumn<bool>("activeSession");
		QTest::addColumn<PlatformSessionManager::Mode>("mode");

		QTest::newRow("neither") << false << false << PlatformSessionManager::Mode::Local;
		QTest::newRow("active session only") << false << true << PlatformSessionManager::Mode::Active;
		QTest::newRow("multi-session only") << true << false << PlatformSessionManager::Mode::Multi;
		QTest::newRow("both") << true << true << PlatformSessionManager::Mode::Multi;
	}

	void modes()
	{
		QFETCH(bool, multiSession);
		QFETCH(bool, activeSession);
		QFETCH(PlatformSessionManager::Mode, mode);

		const PlatformSessionManager manager(configuration(multiSession, activeSession), nullptr);
		QCOMPARE(manager.mode(), mode);
	}

	// "+KEY" opens a key, "-KEY" closes it; each open's number is compared, and at the end every key
	// resolves over the served map to the number it holds
	void numbering_data()
	{
		QTest::addColumn<int>("maximumSessionCount");
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<QList<int>>("openedNumbers");
		QTest::addColumn<QVariantMap>("finalMap");

		const auto console = PlatformSessionManager::consolePlatformSessionId();

		QTest::newRow("console, 3, 5") << 100 << QStringList{QLatin1Char('+') + console, QStringLiteral("+3"), QStringLiteral("+5")}
									   << QList<int>{0, 1, 2}
									   << QVariantMap{{console, 0}, {QStringLiteral("3"), 1}, {QStringLiteral("5"), 2}};
		QTest::newRow("3 closes, 7 takes its number")
			<< 100 << QStringList{QLatin1Char('+') + console, QStringLiteral("+3"), QStringLiteral("+5"), QStringLiteral("-3"), QStringLiteral("+7")}
			<< QList<int>{0, 1, 2, 1}
			<< QVariantMap{{console, 0}, {QStringLiteral("5"), 2}, {QStringLiteral("7"), 1}};
		QTest::newRow("reopening frees the old number")
			<< 100 << QStringList{QLatin1Char('+') + console, QStringLiteral("+3"), QStringLiteral("+3"), QStringLiteral("+5")}
			<< QList<int>{0, 1, 2, 1}
			<< QVariantMap{{console, 0}, {QStringLiteral("3"), 2}, {QStringLiteral("5"), 1}};
		QTest::newRow("closing an absent key") << 100 << QStringList{QStringLiteral("-9"), QLatin1Char('+') + console}
											   << QList<int>{0} << QVariantMap{{console, 0}};
		QTest::newRow("one session at most") << 1 << QStringList{QLatin1Char('+') + console, QStringLiteral("+3"), QStringLiteral("+5")}
											 << QList<int>{0, -1, -1} << QVariantMap{{console, 0}};
		QTest::newRow("no session at all") << 0 << QStringList{QLatin1Char('+') + console}
										   << QList<int>{-1} << QVariantMap{};
	}

	void numbering()
	{
		QFETCH(int, maximumSessionCount);
		QFETCH(QStringList, steps);
		QFETCH(QList<int>, openedNumbers);
		QFETCH(QVariantMap, finalMap);

		PlatformSessionManager manager(configuration(true, false, maximumSessionCount), nullptr);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QList<int> opened;
		QStringList refused;
		for (const auto& step : steps)
		{
			const auto key = step.mid(1);
			if (step.startsWith(QLatin1Char('+')))
			{
				opened.append(manager.openSession(key));
				if (opened.last() < 0)
				{
					refused.append(QStringLiteral("Failed to allocate session for platform session \"%1\"").arg(key));
				}
			}
			else
			{
				manager.closeSession(key);
			}
		}
		QCOMPARE(opened, openedNumbers);
		QCOMPARE(recorder.texts(QtWarningMsg), refused);

		QCOMPARE(receiveMap(), finalMap);
		for (auto it = finalMap.cbegin(); it != finalMap.cend(); ++it)
		{
			QCOMPARE(PlatformSessionManager::resolveSessionId(it.key(), TalvoCore::Component::Server), it.value().toInt());
		}
		QCOMPARE(PlatformSessionManager::resolveSessionId(QStringLiteral("42"), TalvoCore::Component::Server), -1);
	}

	// one record with the map, then the server hangs up
	void oneRecordThenTheDisconnect()
	{
		PlatformSessionManager manager(configuration(true, false), nullptr);
		manager.openSession(PlatformSessionManager::consolePlatformSessionId());

		QLocalSocket socket;
		socket.connectToServer(PlatformSessionManager::serverName());
		QVERIFY2(socket.waitForConnected(SocketTimeout), qPrintable(socket.errorString()));
		QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QLocalSocket::UnconnectedState, SocketTimeout);

		VariantArrayMessage message(&socket);
		QVERIFY(message.isReadyForReceive());
		const auto size = socket.bytesAvailable();
		QVERIFY(message.receive());
		QCOMPARE(message.read().toMap(), (QVariantMap{{PlatformSessionManager::consolePlatformSessionId(), 0}}));
		QCOMPARE(message.payloadSize() + qint64(sizeof(quint32)), size);
		QCOMPARE(socket.bytesAvailable(), 0);
	}

	void resolveWithoutService_data()
	{
		QTest::addColumn<TalvoCore::Component>("component");
		QTest::addColumn<int>("sessionId");
		QTest::addColumn<QString>("message");

		const auto message = QStringLiteral("could not read session map");
		QTest::newRow("service") << TalvoCore::Component::Service << 0 << QString();
		QTest::newRow("command line tool") << TalvoCore::Component::CLI << -1 << QString();
		QTest::newRow("configurator") << TalvoCore::Component::Configurator << -1 << QString();
		QTest::newRow("server") << TalvoCore::Component::Server << -1 << message;
		QTest::newRow("worker") << TalvoCore::Component::Worker << -1 << message;
		QTest::newRow("master") << TalvoCore::Component::Master << -1 << message;
	}

	// a service in another mode serves no map either
	void resolveWithoutService()
	{
		QFETCH(TalvoCore::Component, component);
		QFETCH(int, sessionId);
		QFETCH(QString, message);

		const PlatformSessionManager manager(configuration(false, true), nullptr);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(PlatformSessionManager::resolveSessionId(QStringLiteral("3"), component), sessionId);
		if (message.isEmpty())
		{
			QCOMPARE(recorder.all(), QString());
		}
		else
		{
			QCOMPARE(recorder.texts(QtCriticalMsg).size(), 1);
			QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(message), qPrintable(recorder.all()));
		}
	}

	// the service answers 0 for itself without asking its own map, where the key holds another number
	void serviceDoesNotAsk()
	{
		PlatformSessionManager manager(configuration(true, false), nullptr);
		manager.openSession(PlatformSessionManager::consolePlatformSessionId());
		manager.openSession(QStringLiteral("3"));

		QCOMPARE(PlatformSessionManager::resolveSessionId(QStringLiteral("3"), TalvoCore::Component::Service), 0);
		QCOMPARE(PlatformSessionManager::resolveSessionId(QStringLiteral("3"), TalvoCore::Component::Worker), 1);
	}

	// without a core object the caller is told why it gets no number
	void resolveWithoutCoreObject()
	{
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(PlatformSessionManager::resolveSessionId(QStringLiteral("3")), -1);
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("could not read session map")),
				 qPrintable(recorder.all()));
	}

	// a peer that sends half a record and hangs up gives -1 at once, not after the whole bound
	void incompleteRecord()
	{
		QLocalServer server;
		QVERIFY2(server.listen(PlatformSessionManager::serverName()), qPrintable(server.errorString()));
		connect(&server, &QLocalServer::newConnection, this, [&server]() {
			auto* connection = server.nextPendingConnection();
			connection->write(QByteArray::fromHex("000000100000"));
			connection->flush();
			connection->disconnectFromServer();
		});

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto result = std::make_shared<int>(0);
		QThread* client = QThread::create([result]() {
			*result = PlatformSessionManager::resolveSessionId(QStringLiteral("3"), TalvoCore::Component::Server);
		});
		client->start();
		QTRY_VERIFY_WITH_TIMEOUT(client->isFinished(), SocketTimeout);
		delete client;
		QCOMPARE(*result, -1);
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("could not receive session map")),
				 qPrintable(recorder.all()));
	}

	// A socket that cannot be served is no silent failure: on Windows a pipe of that name whose owner
	// allows no second instance, elsewhere a folder in the socket's place.
	void listenFails()
	{
#ifdef Q_OS_WIN
		const auto pipe = CreateNamedPipeW(L"\\\\.\\pipe\\TalvoSessionManager", PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
										   PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
		QVERIFY(pipe != INVALID_HANDLE_VALUE);
		const auto closePipe = qScopeGuard([pipe]() { CloseHandle(pipe); });
#else
		const auto occupant = QDir(QDir::tempPath()).filePath(PlatformSessionManager::serverName());
		QVERIFY(QDir().mkpath(occupant + QStringLiteral("/content")));
		const auto removeOccupant = qScopeGuard([occupant]() { QDir(occupant).removeRecursively(); });
#endif

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		{
			const PlatformSessionManager manager(configuration(true, false), nullptr);
		}
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("could not listen on \"TalvoSessionManager\"")),
				 qPrintable(recorder.all()));
	}

private:
	static QVariantMap receiveMap()
	{
		QLocalSocket socket;
		socket.connectToServer(PlatformSessionManager::serverName(), QLocalSocket::ReadOnly);
		if (socket.waitForConnected(SocketTimeout) == false)
		{
			return {{QStringLiteral("error"), socket.errorString()}};
		}
		VariantArrayMessage message(&socket);
		QDeadlineTimer deadline(SocketTimeout);
		while (message.isReadyForReceive() == false && deadline.hasExpired() == false)
		{
			socket.waitForReadyRead(100);
		}
		if (message.receive() == false)
		{
			return {{QStringLiteral("error"), QStringLiteral("no record")}};
		}
		return message.read().toMap();
	}

	QTemporaryDir m_temporaryDirectory;

};


QTEST_GUILESS_MAIN(tst_PlatformSessionManager)
#include "tst_PlatformSessionManager.moc"
