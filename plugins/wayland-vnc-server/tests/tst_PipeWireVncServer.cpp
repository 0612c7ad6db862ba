// The Wayland VNC server plugin in this process, against the bench's own bus, PipeWire and portal:
// what clients see before and after the stream, resizes, the portal calls and their options, the
// restore token, portal failures and their retries, the end of a stream, stopping and refusing.
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include "ConfigurationProperty.h"
#include "PluginInterface.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WaylandVncTestSupport.h"

using namespace WaylandVncTest;

namespace {

const QByteArray Password = QByteArrayLiteral("Wq7#p2Lz");
const QString Group = QStringLiteral("PipeWireVnc");
const QString PersistKey = QStringLiteral("PersistRestoreToken");
const QString Token = QStringLiteral("7c1f8a52-3d4e-4b6a-9f10-2e5d8c7b9a31");
constexpr double RetryDelay = 5.0;
// the mock's clock and ours differ by the time a message takes
constexpr double ClockSlack = 0.3;

QString tokenFile()
{
	return QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/state/talvo/portal-restore-token");
}

QJsonObject options(const QJsonObject& call)
{
	const auto args = call[QStringLiteral("args")].toArray();
	return args.last().toObject();
}

// whether a row's source still runs, and what it said
QByteArray describeSource(PortalTest::Producer& source)
{
	auto& process = source.process();
	const auto state = process.state() == QProcess::Running
						   ? QByteArrayLiteral("running")
						   : QByteArrayLiteral("ended with exit code ") + QByteArray::number(process.exitCode());
	return QByteArrayLiteral("source node ") + QByteArray::number(source.nodeId) + ' ' + state + ": " +
		   process.readAllStandardError().trimmed();
}

}


class tst_PipeWireVncServer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(pluginObject(), qPrintable(pluginFilePath()));
		const auto missing = PortalTest::Bench::missingPrograms();
		if (missing.isEmpty() == false)
		{
			QSKIP(qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));
		}
		QVERIFY(m_bench.start());
		m_red = m_bench.startTestSource(QStringLiteral("red"), 1280, 720);
		QVERIFY(m_red);
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(PersistKey, Group);
		QFile::remove(tokenFile());
		QVERIFY(m_red == nullptr || m_bench.setPortalNode(m_red->nodeId));
	}

	void identity()
	{
		auto* pluginInterface = qobject_cast<PluginInterface*>(pluginObject());
		auto* server = plugin();
		QVERIFY(pluginInterface);

		QPluginLoader loader(pluginFilePath());
		QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
				 QStringLiteral("io.talvo.Talvo.Plugins.PipeWireVncServer"));
		QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("PipeWireVncServer"));
		QCOMPARE(pluginInterface->description(), QStringLiteral("Wayland VNC server (PipeWire/XDG Desktop Portal)"));
		QCOMPARE(pluginInterface->vendor(), QStringLiteral("Brantholm"));
		QCOMPARE(pluginInterface->flags(), Plugin::Flags(Plugin::PluginFlag::ProvidesDefaultImplementation));
		QCOMPARE(server->sessionTypes(), QStringList{QStringLiteral("wayland")});
		QCOMPARE(server->requiredPort(), -1);
		QVERIFY(server->requiredPassword().isEmpty());

		for (const auto& key : {PersistKey, QStringLiteral("PreauthorizeScreenSharing")})
		{
			const auto* property = Configuration::Property::find(&TalvoCore::config(), key, Group);
			QVERIFY2(property, qPrintable(key));
			QCOMPARE(property->flags(), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
			QCOMPARE(property->defaultValue(), QVariant(false));
		}
	}

	// black until the first frame, then the stream's size and colours as they are
	void streamReachesClients_data()
	{
		QTest::addColumn<QString>("pattern");
		QTest::addColumn<QString>("script");
		QTest::addColumn<QString>("colour");

		QTest::newRow("red source") << "red" << "hold" << "#ff0000";
		QTest::newRow("blue source") << "blue" << "hold" << "#0000ff";
		QTest::newRow("session handle as text") << "red" << "hold+handle-text" << "#ff0000";
	}

	void streamReachesClients()
	{
		QFETCH(QString, pattern);
		QFETCH(QString, script);
		QFETCH(QString, colour);

		QVERIFY(m_bench.startPortal(script));
		auto* source = m_bench.startTestSource(pattern, 1280, 720);
		QVERIFY(source);
		QVERIFY(m_bench.setPortalNode(source->nodeId));

		// the portal holds its answer to Start until the client has seen the screen: black
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());
		ClientRun client;
		QVERIFY(client.start(QStringLiteral("127.0.0.1"), server.port(), Password,
							 {QStringLiteral("--wait-for"), QStringLiteral("1280x720 ") + colour}));
		QVERIFY2(client.waitForReport("first update 1920x1080"), client.reports().join('\n'));
		QVERIFY(m_bench.releasePortal());
		const auto result = client.finish();
		QVERIFY2(result.exitCode == ClientSucceeded, describe(result));

		const auto& summary = result.summary;
		QCOMPARE(summary[QStringLiteral("name")].toString(), QStringLiteral("TalvoVNC"));
		QCOMPARE(summary[QStringLiteral("width")].toInt(), 1920);
		QCOMPARE(summary[QStringLiteral("height")].toInt(), 1080);
		const auto format = summary[QStringLiteral("pixelFormat")].toObject();
		QCOMPARE(format[QStringLiteral("redShift")].toInt(), 0);
		QCOMPARE(format[QStringLiteral("greenShift")].toInt(), 8);
		QCOMPARE(format[QStringLiteral("blueShift")].toInt(), 16);
		const auto first = summary[QStringLiteral("updates")].toArray().first().toObject();
		QCOMPARE(first[QStringLiteral("colours")].toObject(), (QJsonObject{{QStringLiteral("#000000"), 1920 * 1080}}));

		QCOMPARE(m_bench.portalCalls(QStringLiteral("started")).size(), 1);
		QVERIFY(server.stop());
		m_bench.stopProducer(source);
	}

	void firstPictureIsBlack()
	{
		// a portal that never approves: nothing but the black screen
		QVERIFY(m_bench.startPortal(QStringLiteral("cancel")));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());
		const auto client = runClient(QStringLiteral("::1"), server.port(), Password, {QStringLiteral("--new-fb-size")});
		QVERIFY2(client.exitCode == ClientSucceeded, describe(client));
		const auto first = client.summary[QStringLiteral("updates")].toArray().first().toObject();
		QCOMPARE(first[QStringLiteral("colours")].toObject(), (QJsonObject{{QStringLiteral("#000000"), 1920 * 1080}}));
	}

	void portalCallsAndOptions()
	{
		QVERIFY(m_bench.startPortal(QStringLiteral("ok")));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());
		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("OpenPipeWireRemote"), 1));

		const auto create = m_bench.portalCalls(QStringLiteral("CreateSession")).value(0);
		const auto createOptions = options(create);
		const QRegularExpression tokenPattern(QStringLiteral("^talvo_[0-9]+$"));
		QVERIFY(tokenPattern.match(createOptions[QStringLiteral("handle_token")].toString()).hasMatch());
		QVERIFY(tokenPattern.match(createOptions[QStringLiteral("session_handle_token")].toString()).hasMatch());
		QVERIFY(createOptions[QStringLiteral("handle_token")] != createOptions[QStringLiteral("session_handle_token")]);
		const auto sender = create[QStringLiteral("sender")].toString();
		QCOMPARE(create[QStringLiteral("requestPath")].toString(),
				 QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
					 .arg(sender.mid(1).replace(QLatin1Char('.'), QLatin1Char('_')),
						  createOptions[QStringLiteral("handle_token")].toString()));

		const auto devices = m_bench.portalCalls(QStringLiteral("SelectDevices")).value(0);
		QCOMPARE(devices[QStringLiteral("args")].toArray().first().toObject().keys(), QStringList{QStringLiteral("objectPath")});
		QCOMPARE(options(devices)[QStringLiteral("types")].toInt(), 3);
		QCOMPARE(options(devices)[QStringLiteral("persist_mode")].toInt(), 2);
		QCOMPARE(devices[QStringLiteral("optionTypes")].toObject()[QStringLiteral("types")].toString(), QStringLiteral("UInt32"));
		QVERIFY(options(devices).contains(QStringLiteral("restore_token")) == false);

		const auto sources = m_bench.portalCalls(QStringLiteral("SelectSources")).value(0);
		QCOMPARE(options(sources)[QStringLiteral("types")].toInt(), 1);
		QCOMPARE(options(sources)[QStringLiteral("multiple")].toBool(), false);
		QCOMPARE(options(sources)[QStringLiteral("persist_mode")].toInt(), 0);

		const auto start = m_bench.portalCalls(QStringLiteral("Start")).value(0);
		QCOMPARE(start[QStringLiteral("args")].toArray().at(1).toString(), QString());

		// every request has a fresh token
		QSet<QString> paths;
		for (const auto& call : {create, devices, sources, start})
		{
			paths.insert(call[QStringLiteral("requestPath")].toString());
		}
		QCOMPARE(paths.size(), 4);
		QCOMPARE(m_bench.portalCalls(QStringLiteral("started")).size(), 1);

		QVERIFY(server.stop());
		QCOMPARE(server.result(), 1);
		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("Session.Close"), 1));
	}

	void restoreToken_data()
	{
		QTest::addColumn<bool>("persist");
		QTest::addColumn<QByteArray>("fileBefore");
		QTest::addColumn<bool>("offered");

		QTest::newRow("persist, no file") << true << QByteArray() << false;
		QTest::newRow("persist, token in file") << true << Token.toUtf8() << true;
		QTest::newRow("persist, token and newline") << true << (Token + QLatin1Char('\n')).toUtf8() << true;
		QTest::newRow("persist, 35 characters") << true << Token.left(35).toUtf8() << false;
		QTest::newRow("persist, 36 characters but no UUID") << true << QByteArray(36, 'x') << false;
		QTest::newRow("persist, token and more") << true << (Token + QStringLiteral("-1234")).toUtf8() << false;
		QTest::newRow("no persist, token in file") << false << Token.toUtf8() << false;
	}

	void restoreToken()
	{
		QFETCH(bool, persist);
		QFETCH(QByteArray, fileBefore);
		QFETCH(bool, offered);

		TalvoCore::config().setValue(PersistKey, persist, Group);
		if (fileBefore.isEmpty() == false)
		{
			QVERIFY(QDir().mkpath(QFileInfo(tokenFile()).absolutePath()));
			QFile file(tokenFile());
			QVERIFY(file.open(QFile::WriteOnly));
			file.write(fileBefore);
		}

		QVERIFY(m_bench.startPortal(QStringLiteral("token")));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());
		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("OpenPipeWireRemote"), 1));

		const auto selectDevices = options(m_bench.portalCalls(QStringLiteral("SelectDevices")).value(0));
		QCOMPARE(selectDevices.contains(QStringLiteral("restore_token")), offered);
		if (offered)
		{
			QCOMPARE(selectDevices[QStringLiteral("restore_token")].toString(), Token);
		}

		QFile file(tokenFile());
		if (persist)
		{
			QVERIFY(file.open(QFile::ReadOnly));
			QCOMPARE(file.readAll(), Token.toUtf8());
			QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
					 QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner));
		}
		else
		{
			QVERIFY(file.exists() == false);
		}
	}

	void resizesReachClients()
	{
		auto* producer = m_bench.startTestProducer(1280, 720);
		QVERIFY(producer);
		QVERIFY(m_bench.startPortal(QStringLiteral("ok")));

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());
		ClientRun client;
		QVERIFY(client.start(QStringLiteral("127.0.0.1"), server.port(), Password,
							 {QStringLiteral("--wait-for"), QStringLiteral("1280x720 #ff0000"),
							  QStringLiteral("--wait-for"), QStringLiteral("800x600 #ff0000"),
							  QStringLiteral("--wait-for"), QStringLiteral("2560x1440 #ff0000"),
							  QStringLiteral("--wait-for"), QStringLiteral("1280x720 #00ff00")}));

		QVERIFY(producer->command("fill ff0000"));
		QVERIFY2(sendUntilSeen(*producer, client, "seen 1280x720 #ff0000"), client.reports().join('\n'));
		QVERIFY(producer->command("size 800 600") && producer->command("fill ff0000"));
		QVERIFY2(sendUntilSeen(*producer, client, "seen 800x600 #ff0000"), client.reports().join('\n'));
		QVERIFY(producer->command("size 2560 1440") && producer->command("fill ff0000"));
		QVERIFY2(sendUntilSeen(*producer, client, "seen 2560x1440 #ff0000"), client.reports().join('\n'));
		QVERIFY(producer->command("size 1280 720") && producer->command("fill 00ff00"));
		QVERIFY2(sendUntilSeen(*producer, client, "seen 1280x720 #00ff00"), client.reports().join('\n'));

		const auto result = client.finish();
		QVERIFY2(result.exitCode == ClientSucceeded, describe(result));
		// one portal session served every size
		QCOMPARE(m_bench.portalCalls(QStringLiteral("CreateSession")).size(), 1);
		m_bench.stopProducer(producer);
	}

	// A client told the black first size whose encodings arrive only after the first frame resized the screen.
	void resizeBeforeTheClientsEncodings()
	{
		auto* producer = m_bench.startTestProducer(1280, 720);
		QVERIFY(producer);
		QVERIFY(producer->command("fill ff0000"));
		QVERIFY(m_bench.startPortal(QStringLiteral("ok")));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		ClientRun held;
		QVERIFY(held.start(QStringLiteral("127.0.0.1"), server.port(), Password,
						   {QStringLiteral("--hold-after-init"), QStringLiteral("--wait-for"), QStringLiteral("1280x720 #ff0000")}));
		QVERIFY2(held.waitForReport("init 1920x1080"), held.reports().join('\n'));

		// another client sees the first frame, so the screen has its new size
		ClientRun other;
		QVERIFY(other.start(QStringLiteral("127.0.0.1"), server.port(), Password,
							{QStringLiteral("--wait-for"), QStringLiteral("1280x720 #ff0000")}));
		QVERIFY2(sendUntilSeen(*producer, other, "seen 1280x720 #ff0000"), other.reports().join('\n'));

		QVERIFY(held.release());
		QVERIFY2(sendUntilSeen(*producer, held, "seen 1280x720 #ff0000"),
				 held.reports().join('\n') + ' ' + describe(held.finish()));
		QCOMPARE(held.finish().exitCode, int(ClientSucceeded));
		QCOMPARE(other.finish().exitCode, int(ClientSucceeded));
		m_bench.stopProducer(producer);
	}

	void portalFailuresRetry_data()
	{
		QTest::addColumn<QString>("script");
		QTest::addColumn<bool>("sessionToClose");
		QTest::addColumn<QList<double>>("delays");

		QTest::newRow("user cancels") << "cancel,ok" << true << QList<double>{RetryDelay};
		QTest::newRow("portal ends the request") << "end,ok" << true << QList<double>{RetryDelay};
		QTest::newRow("call refused") << "error,ok" << false << QList<double>{RetryDelay};
		QTest::newRow("no session handle") << "no-handle,ok" << false << QList<double>{RetryDelay};
		QTest::newRow("no streams") << "no-streams,ok" << true << QList<double>{RetryDelay};
		QTest::newRow("no PipeWire remote") << "remote-error,ok" << true << QList<double>{RetryDelay};
		QTest::newRow("cancelled twice: the delay doubles") << "cancel,cancel,ok" << true
															<< QList<double>{RetryDelay, 2 * RetryDelay};
	}

	void portalFailuresRetry()
	{
		QFETCH(QString, script);
		QFETCH(bool, sessionToClose);
		QFETCH(QList<double>, delays);

		// a source of the row's own: the test source's pipeline can break when a consumer comes again soon
		// after one left ("gst_video_frame_map_id: assertion 'GST_IS_BUFFER (buffer)' failed"), and a shared
		// one then serves no later row
		auto* source = m_bench.startTestSource(QStringLiteral("red"), 1280, 720);
		QVERIFY(source);
		const auto stopSource = qScopeGuard([&] { m_bench.stopProducer(source); });
		QVERIFY(m_bench.setPortalNode(source->nodeId));
		QVERIFY(m_bench.startPortal(script));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		const auto attempts = int(delays.size()) + 1;
		const auto timeout = int(1000 * (RetryDelay * 4 * attempts + 20));
		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("OpenPipeWireRemote"), attempts == 2 && script.startsWith(QLatin1String("remote")) ? 2 : 1, timeout));
		QVERIFY(PortalTest::waitFor([&]() {
			for (const auto& entry : m_bench.portalCalls(QStringLiteral("started")))
			{
				if (entry[QStringLiteral("attempt")].toInt() == attempts - 1)
				{
					return true;
				}
			}
			return false;
		}, timeout));

		const auto log = m_bench.portalLog();
		for (int attempt = 0; attempt + 1 < attempts; ++attempt)
		{
			// the last thing of the failed attempt, and the next attempt's first call
			double failedAt = 0;
			double nextAt = 0;
			QString sessionPath;
			bool closed = false;
			bool opened = false;
			for (const auto& entry : log)
			{
				const auto call = entry[QStringLiteral("call")].toString();
				const auto entryAttempt = entry[QStringLiteral("attempt")].toInt(-1);
				if (entryAttempt == attempt && call != QLatin1String("Session.Close"))
				{
					failedAt = entry[QStringLiteral("time")].toDouble();
					if (call == QLatin1String("CreateSession"))
					{
						const auto o = options(entry);
						sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
										  .arg(entry[QStringLiteral("sender")].toString().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')),
											   o[QStringLiteral("session_handle_token")].toString());
					}
					opened = opened || call == QLatin1String("started");
				}
				if (call == QLatin1String("Session.Close") && entry[QStringLiteral("path")].toString() == sessionPath)
				{
					closed = true;
					// closed before the next attempt began
					QCOMPARE(nextAt, 0.0);
				}
				if (entryAttempt == attempt + 1 && call == QLatin1String("CreateSession"))
				{
					nextAt = entry[QStringLiteral("time")].toDouble();
				}
			}
			QVERIFY2(nextAt - failedAt >= delays.at(attempt) - ClockSlack,
					 qPrintable(QStringLiteral("attempt %1 retried after %2 s").arg(attempt).arg(nextAt - failedAt)));
			QCOMPARE(closed, sessionToClose);
			if (script.startsWith(QLatin1String("no-streams")))
			{
				QVERIFY(opened == false);
				QCOMPARE(m_bench.portalCalls(QStringLiteral("OpenPipeWireRemote")).size(), 1);
			}
		}

		// and then the picture arrives
		const auto client = runClient(QStringLiteral("127.0.0.1"), server.port(), Password,
									  {QStringLiteral("--wait-for"), QStringLiteral("1280x720 #ff0000")});
		QVERIFY2(client.exitCode == ClientSucceeded, describe(client) + ' ' + describeSource(*source));
	}

	void streamEndKeepsClients()
	{
		auto* first = m_bench.startTestProducer(1280, 720);
		QVERIFY(first);
		QVERIFY(first->command("fill ff0000"));
		QVERIFY(m_bench.startPortal(QStringLiteral("token")));

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());
		ClientRun client;
		QVERIFY(client.start(QStringLiteral("127.0.0.1"), server.port(), Password,
							 {QStringLiteral("--wait-for"), QStringLiteral("1280x720 #ff0000"),
							  QStringLiteral("--wait-for"), QStringLiteral("640x480 #00ff00")}));
		QVERIFY2(sendUntilSeen(*first, client, "seen 1280x720 #ff0000"), client.reports().join('\n'));

		// the next session hands out another producer's node
		auto* second = m_bench.startTestProducer(640, 480);
		QVERIFY(second);
		QVERIFY(second->command("fill 00ff00"));
		m_bench.stopProducer(first);

		QVERIFY2(sendUntilSeen(*second, client, "seen 640x480 #00ff00"), client.reports().join('\n'));
		const auto result = client.finish();
		QVERIFY2(result.exitCode == ClientSucceeded, describe(result));

		// however often the stream reported its end: one new session, closed the old one first
		const auto creates = m_bench.portalCalls(QStringLiteral("CreateSession"));
		QCOMPARE(creates.size(), 2);
		QCOMPARE(m_bench.portalCalls(QStringLiteral("started")).size(), 2);
		const auto closes = m_bench.portalCalls(QStringLiteral("Session.Close"));
		QCOMPARE(closes.size(), 1);
		QVERIFY(closes.first()[QStringLiteral("time")].toDouble() < creates.last()[QStringLiteral("time")].toDouble());
		// the approval of the first session is offered again, though not persisted
		const auto devices = m_bench.portalCalls(QStringLiteral("SelectDevices"));
		QCOMPARE(devices.size(), 2);
		QVERIFY(options(devices.first()).contains(QStringLiteral("restore_token")) == false);
		QCOMPARE(options(devices.last())[QStringLiteral("restore_token")].toString(), Token);
		m_bench.stopProducer(second);
	}

	void stopsWithinTheGrace()
	{
		auto* producer = m_bench.startTestProducer(1280, 720);
		QVERIFY(producer);
		QVERIFY(producer->command("fill ff0000"));
		QVERIFY(m_bench.startPortal(QStringLiteral("ok")));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		ClientRun client;
		QVERIFY(client.start(QStringLiteral("127.0.0.1"), server.port(), Password,
							 {QStringLiteral("--wait-for"), QStringLiteral("1280x720 #ff0000"),
							  QStringLiteral("--wait-for"), QStringLiteral("1x1 #000000")}));
		QVERIFY2(sendUntilSeen(*producer, client, "seen 1280x720 #ff0000"), client.reports().join('\n'));
		QVERIFY(producer->command("run full 30"));

		QVERIFY(server.stop());
		QCOMPARE(server.result(), 1);
		// the client, started while the server listened, holds none of its sockets
		QVERIFY(listeningAddresses(server.port()).isEmpty());
		QCOMPARE(client.finish().exitCode, int(ClientClosed));
		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("Session.Close"), 1));

		// the port is free for the next server
		ServerThread next(server.port(), Password);
		QVERIFY(next.waitUntilListening());
		m_bench.stopProducer(producer);
	}

	void refusesToServe_data()
	{
		QTest::addColumn<int>("port");
		QTest::addColumn<QByteArray>("password");
		QTest::addColumn<QString>("critical");

		QTest::newRow("port busy") << -1 << Password << "^could not listen on 127.0.0.1 port";
		QTest::newRow("port 0") << 0 << Password << "^invalid VNC server port 0";
		QTest::newRow("no password") << 1 << QByteArray() << "^refusing to serve without a VNC password";
	}

	void refusesToServe()
	{
		QFETCH(int, port);
		QFETCH(QByteArray, password);
		QFETCH(QString, critical);

		QTcpServer blocker;
		if (port == -1)
		{
			QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
			port = blocker.serverPort();
		}
		else if (port == 1)
		{
			port = freePort();
		}

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(critical));
		ServerThread server(port, password);
		QVERIFY(server.waitForEnd());
		QCOMPARE(server.result(), 0);
	}

	void wrongPasswordsLockNobodyOut()
	{
		QVERIFY(m_bench.startPortal(QStringLiteral("cancel")));
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		for (int i = 0; i < 3; ++i)
		{
			const auto refused = runClient(QStringLiteral("127.0.0.1"), server.port(), QByteArrayLiteral("wrong"));
			QVERIFY2(refused.exitCode == ClientAuthenticationFailed, describe(refused));
		}
		// the right password still authenticates, from either loopback address
		const auto accepted = runClient(loopbackAddresses().last(), server.port(), Password);
		QVERIFY2(accepted.exitCode != ClientAuthenticationFailed, describe(accepted));
		QVERIFY2(accepted.summary.value(QStringLiteral("authResult")).toInt(-1) == 0, describe(accepted));
	}

private:
	PortalTest::Bench m_bench;
	PortalTest::Producer* m_red{nullptr};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_PipeWireVncServer>(argc, argv);
}

#include "tst_PipeWireVncServer.moc"
