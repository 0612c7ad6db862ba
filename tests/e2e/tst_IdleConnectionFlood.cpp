// Strangers who never authenticate, 32 addresses with 8 idle sockets each that come back whenever they are
// dropped, against talvo-server and against a demo server that talvo-cli started on it: consoles and
// demo viewers from a student's network namespace and from the loopback interface are served within a few
// seconds all the while, the flooded process's memory stays flat, and its log grows by a few lines an
// interval rather than one line for every stranger turned away.
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <thread>

#include "CliSandbox.h"
#include "ConnectionFlood.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"
#include "StudentNamespace.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString DemoServerFeatureUid = QStringLiteral("e4b6e743-1f5b-491d-9364-e091086200f4");
const QByteArray DemoToken(128, 'f');

constexpr int FloodSources = 32;
constexpr int SocketsPerSource = 8;
// between two rounds of consoles every stranger has been turned away once more
constexpr int Rounds = 24;
constexpr int RoundTimeout = 60000;
// "within a few seconds", on a loaded machine; the figures are printed for the record
constexpr int ServedBound = 5000;
// the flood, once it is going, against the flooded process's resident memory (KiB) and log (bytes)
constexpr qint64 ResidentGrowthBound = 8 * 1024;
constexpr qint64 LogGrowthBound = 32 * 1024;
// what the folded lines of the last interval may take to appear
constexpr int SummaryTimeout = 30000;

struct Figures
{
	QList<qint64> times;
	QStringList failures;
	qint64 earlyMemory{-1};
	qint64 lateMemory{-1};
	qint64 earlyLog{0};
	qint64 logGrowth{0};
	int floodDrops{0};
};

// Runs the attempt in a thread of its own inside the student's namespace.
bool runInNamespace(const StudentRig::Student& student, const std::function<bool()>& attempt)
{
	bool ok = false;
	std::thread thread([&]() {
		const StudentRig::ThreadInNamespace inNamespace(student);
		ok = inNamespace.isValid() && attempt();
	});
	thread.join();
	return ok;
}

// Floods the port and, round by round, lets a client log on from the loopback interface and one from the
// student's namespace (to the host's address on the bridge). logOn(host) is one whole handshake to host.
Figures floodWhileClientsLogOn(quint16 port, const StudentRig::Bridge& bridge, const StudentRig::Student& student,
							   const std::function<bool(const QHostAddress&)>& logOn,
							   const std::function<qint64()>& memory, const std::function<qint64()>& logSize)
{
	Figures figures;
	ConnectionFlood flood(port, ConnectionFlood::loopbackSources(FloodSources), SocketsPerSource);
	flood.start();

	const auto attempt = [&](const QString& where, const std::function<bool()>& logOnOnce) {
		QElapsedTimer served;
		served.start();
		const auto ok = logOnOnce();
		const auto time = served.elapsed();
		if (ok && time <= ServedBound)
		{
			figures.times.append(time);
		}
		else
		{
			figures.failures.append(QStringLiteral("%1 after %2 drops: %3 in %4 ms")
										.arg(where).arg(flood.drops()).arg(ok ? QStringLiteral("served") : QStringLiteral("not served"))
										.arg(time));
		}
	};

	// the strangers have taken every place and been turned away once before the figures start
	const auto turnedAway = [&](int times) {
		return QTest::qWaitFor([&]() { return flood.drops() >= times; }, RoundTimeout);
	};
	if (turnedAway(flood.socketCount()) == false)
	{
		figures.failures.append(QStringLiteral("the flood was not turned away: %1 drops").arg(flood.drops()));
		return figures;
	}
	figures.earlyMemory = memory();
	figures.earlyLog = logSize();
	const auto startDrops = flood.drops();

	for (int round = 0; round < Rounds; ++round)
	{
		if (turnedAway(startDrops + (round + 1) * flood.socketCount()) == false)
		{
			figures.failures.append(QStringLiteral("the flood stalled after %1 drops").arg(flood.drops()));
			break;
		}
		attempt(QStringLiteral("loopback"), [&]() { return logOn(QHostAddress(QHostAddress::LocalHost)); });
		attempt(QStringLiteral("namespace"), [&]() {
			return runInNamespace(student, [&]() { return logOn(QHostAddress(bridge.hostAddress())); });
		});
	}

	figures.lateMemory = memory();
	figures.floodDrops = flood.drops() - startDrops;
	return figures;
}

QByteArray report(const Figures& figures)
{
	auto times = figures.times;
	std::sort(times.begin(), times.end());
	return QStringLiteral("served %1, not served %2 (%3); time to ServerInit min/median/max %4/%5/%6 ms; "
						  "strangers turned away %7; resident memory %8 -> %9 KiB; log %10 bytes, then %11 more")
		.arg(times.size()).arg(figures.failures.size()).arg(figures.failures.join(QStringLiteral("; ")))
		.arg(times.value(0)).arg(times.value(times.size() / 2)).arg(times.value(times.size() - 1))
		.arg(figures.floodDrops).arg(figures.earlyMemory).arg(figures.lateMemory)
		.arg(figures.earlyLog).arg(figures.logGrowth)
		.toUtf8();
}

}


class tst_IdleConnectionFlood : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(QStringLiteral("no network namespaces: %1").arg(m_bridge->error())));
		}
		m_student = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		QVERIFY2(m_student->isValid(), qPrintable(m_student->error()));
	}

	void cleanupTestCase()
	{
		m_student.reset();
		m_bridge.reset();
	}

	void consolesThroughFlood()
	{
		ServerRun server;
		Crypto::PrivateKey key;
		QVERIFY(start(server, key));
		const auto pid = server.process().processId();

		auto figures = floodWhileClientsLogOn(quint16(server.serverPort()), *m_bridge, *m_student,
			[&](const QHostAddress& host) {
				Console console;
				QByteArray serverInit;
				return console.logOnWithKey(server.serverPort(), KeyName, key, serverInit, {}, host) &&
					   serverInit.size() > EmptyServerInitSize;
			},
			[&]() { return RfbTestSupport::residentKilobytes(pid); },
			[&]() { return qint64(server.log().size()); });

		verify(figures, [&]() { return server.log(); });
	}

	void viewersThroughFlood()
	{
		ServerRun server;
		Crypto::PrivateKey key;
		QVERIFY(start(server, key));

		CliSandbox cli{{QStringLiteral("linux-platform"), QStringLiteral("demo")}};
		QVERIFY(cli.isValid());
		const auto keyDirectory = cli.filePath(QStringLiteral("keys/private/") + KeyName);
		QVERIFY(QDir().mkpath(keyDirectory));
		QVERIFY(key.toPEMFile(keyDirectory + QStringLiteral("/key")));
		QVERIFY(QFile::setPermissions(keyDirectory + QStringLiteral("/key"), QFile::ReadOwner | QFile::WriteOwner));
		cli.setValue(QStringLiteral("Authentication/Method"), int(Method::KeyFile));
		cli.setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), cli.filePath(QStringLiteral("keys/private")));
		const auto demoPort = RfbTestSupport::freePort();
		QVERIFY(demoPort > 0);
		cli.setValue(QStringLiteral("Network/DemoServerPort"), demoPort);

		const auto result = cli.run({QStringLiteral("feature"), QStringLiteral("start"),
									 QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("DemoServer"),
									 QStringLiteral("{\"demoAccessToken\":\"%1\"}").arg(QString::fromLatin1(DemoToken))});
		QCOMPARE(result.output, QByteArray("[OK]\n"));
		qint64 worker = 0;
		QVERIFY2(QTest::qWaitFor([&]() {
			const auto workers = ServiceRun::childProcesses(server.process().processId(), "talvo-worker");
			worker = workers.size() == 1 ? workers.first() : 0;
			return worker > 0 && RfbTestSupport::listensOn(worker, demoPort);
		}, StartTimeout), server.log().right(3000).constData());

		auto figures = floodWhileClientsLogOn(quint16(demoPort), *m_bridge, *m_student,
			[&](const QHostAddress& host) {
				Console viewer;
				QByteArray serverInit;
				return viewer.logOnWithToken(demoPort, DemoToken, serverInit, {}, host) &&
					   serverInit.size() > EmptyServerInitSize;
			},
			[&]() { return RfbTestSupport::residentKilobytes(worker); },
			[&]() { return qint64(server.workerLog(DemoServerFeatureUid).size()); });

		verify(figures, [&]() { return server.workerLog(DemoServerFeatureUid); });
	}

private:
	static constexpr int EmptyServerInitSize = 24;

	// Starts the server for key-file consoles with a key of its own, logging warnings as a computer does
	// by default.
	static bool start(ServerRun& server, Crypto::PrivateKey& key)
	{
		server.setMethod(Method::KeyFile);
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		key = server.installKey(KeyName);
		return server.start();
	}

	static void verify(Figures& figures, const std::function<QByteArray()>& log)
	{
		// the strangers turned away are folded into a line at the end of each interval
		const auto folded = QTest::qWaitFor([&]() { return log().contains(" more connections "); }, SummaryTimeout);
		const auto text = log();
		figures.logGrowth = text.size() - figures.earlyLog;
		const auto figuresText = report(figures);
		qInfo().noquote() << figuresText;

		QVERIFY2(figures.failures.isEmpty(), figuresText.constData());
		QCOMPARE(figures.times.size(), 2 * Rounds);
		QVERIFY2(figures.lateMemory - figures.earlyMemory <= ResidentGrowthBound, figuresText.constData());
		QVERIFY2(figures.logGrowth <= LogGrowthBound, text.right(3000).constData());
		QVERIFY2(folded, text.right(3000).constData());
	}

	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_student;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_IdleConnectionFlood>(argc, argv, TalvoCore::Component::CLI);
}

#include "tst_IdleConnectionFlood.moc"
