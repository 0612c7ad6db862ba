// The offscreen VNC server as an RFB client sees it: identity, virtual screen, input, clients and stopping.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include "OffscreenVncServer.h"
#include "OffscreenVncTestSupport.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestTimeout.h"

using namespace OffscreenVncTest;

namespace {

// how often the server looks for an interruption that came without a quit()
constexpr int InterruptionCheckInterval = 300;

const QByteArray Password = QByteArrayLiteral("Vq3#x9Lp");
const QString ColorKey = QStringLiteral("BackgroundColor");
const QString ColorGroup = QStringLiteral("OffscreenVncServer");

QJsonObject expectedColours(const QString& colour)
{
	return QJsonObject{{colour, 640 * 480}};
}

}


class tst_OffscreenVncServer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		qputenv(TestTimeout::variable(OffscreenVncServer::InterruptionCheckName).constData(),
				QByteArray::number(InterruptionCheckInterval));
		QVERIFY2(pluginObject(), qPrintable(pluginFilePath()));
		QVERIFY(plugin());
		if (pythonProgram().isEmpty())
		{
			QSKIP("no python3 to run the RFB client");
		}
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(ColorKey, ColorGroup);
	}

	void identity()
	{
		auto* object = pluginObject();
		auto* pluginInterface = qobject_cast<PluginInterface*>(object);
		auto* server = plugin();
		QVERIFY(pluginInterface);

		QPluginLoader loader(pluginFilePath());
		QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
				 QStringLiteral("io.talvo.Talvo.Plugins.OffscreenVncServer"));
		QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("OffscreenVncServer"));
		QCOMPARE(loader.instance(), object);

		QCOMPARE(pluginInterface->description(), QStringLiteral("Offscreen VNC server"));
		QCOMPARE(pluginInterface->vendor(), QStringLiteral("Brantholm"));
		QVERIFY(pluginInterface->copyright().isEmpty() == false);
		QCOMPARE(pluginInterface->flags(), Plugin::Flags(Plugin::PluginFlag::NoFlags));
		QVERIFY(server->sessionTypes().isEmpty());
		QCOMPARE(server->newConfigurationWidget(), nullptr);
		QCOMPARE(server->requiredPort(), -1);
		QVERIFY(server->requiredPassword().isEmpty());

		const auto* property = Configuration::Property::find(&TalvoCore::config(), ColorKey, ColorGroup);
		QVERIFY(property);
		QCOMPARE(property->flags(), Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
		QCOMPARE(property->defaultValue().value<QColor>(), QColor(QStringLiteral("#198cb3")));
	}

	void virtualScreen_data()
	{
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<QString>("colour");
		QTest::addColumn<QString>("host");

		QTest::newRow("default colour") << QVariant() << "#198cb3" << "127.0.0.1";
		QTest::newRow("default colour over ::1") << QVariant() << "#198cb3" << "::1";
		QTest::newRow("colour as text") << QVariant(QStringLiteral("#ff8000")) << "#ff8000" << "127.0.0.1";
		QTest::newRow("colour value") << QVariant(QColor(12, 34, 56)) << "#0c2238" << "127.0.0.1";
		QTest::newRow("colour name") << QVariant(QStringLiteral("white")) << "#ffffff" << "127.0.0.1";
		QTest::newRow("no colour gives black") << QVariant(QStringLiteral("not a colour")) << "#000000" << "127.0.0.1";
	}

	void virtualScreen()
	{
		QFETCH(QVariant, stored);
		QFETCH(QString, colour);
		QFETCH(QString, host);

		if (host.contains(QLatin1Char(':')) && loopbackAddresses().contains(host) == false)
		{
			QSKIP("no IPv6 loopback address");
		}
		if (stored.isValid())
		{
			TalvoCore::config().setValue(ColorKey, stored, ColorGroup);
		}
		if (colour == QStringLiteral("#000000"))
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid background colour")));
		}

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		const auto client = runClient(host, server.port(), Password, {QStringLiteral("--cursor")});
		QVERIFY2(client.exitCode == ClientSucceeded, describe(client));
		const auto& summary = client.summary;
		QCOMPARE(summary[QStringLiteral("serverVersion")].toString(), QStringLiteral("RFB 003.008"));
		QCOMPARE(summary[QStringLiteral("securityTypes")].toArray(), QJsonArray{2});
		QCOMPARE(summary[QStringLiteral("name")].toString(), QStringLiteral("TalvoVNC"));
		QCOMPARE(summary[QStringLiteral("width")].toInt(), 640);
		QCOMPARE(summary[QStringLiteral("height")].toInt(), 480);

		const auto format = summary[QStringLiteral("pixelFormat")].toObject();
		QCOMPARE(format[QStringLiteral("bitsPerPixel")].toInt(), 32);
		QCOMPARE(format[QStringLiteral("depth")].toInt(), 32);
		QCOMPARE(format[QStringLiteral("trueColour")].toBool(), true);
		QCOMPARE(format[QStringLiteral("bigEndian")].toBool(), QSysInfo::ByteOrder == QSysInfo::BigEndian);
		QCOMPARE(format[QStringLiteral("redMax")].toInt(), 255);
		QCOMPARE(format[QStringLiteral("greenMax")].toInt(), 255);
		QCOMPARE(format[QStringLiteral("blueMax")].toInt(), 255);
		QCOMPARE(format[QStringLiteral("redShift")].toInt(), 16);
		QCOMPARE(format[QStringLiteral("greenShift")].toInt(), 8);
		QCOMPARE(format[QStringLiteral("blueShift")].toInt(), 0);

		const auto update = summary[QStringLiteral("updates")].toArray().at(0).toObject();
		QCOMPARE(update[QStringLiteral("colours")].toObject(), expectedColours(colour));
		// at most an empty cursor shape although the client offered to take one
		for (const auto& rect : update[QStringLiteral("otherRects")].toArray())
		{
			QVERIFY2(rect.toString().endsWith(QStringLiteral(" 0x0")), qPrintable(rect.toString()));
		}
	}

	void inputChangesNothing()
	{
		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		const auto client = runClient(QStringLiteral("127.0.0.1"), server.port(), Password, {QStringLiteral("--input")});
		QVERIFY2(client.exitCode == ClientSucceeded, describe(client));
		const auto updates = client.summary[QStringLiteral("updates")].toArray();
		QCOMPARE(updates.size(), 2);
		for (const auto& update : updates)
		{
			QCOMPARE(update.toObject()[QStringLiteral("colours")].toObject(), expectedColours(QStringLiteral("#198cb3")));
		}
	}

	void secondClientKeepsFirst_data()
	{
		QTest::addColumn<QStringList>("arguments");

		QTest::newRow("shared") << QStringList{QStringLiteral("--second-client")};
		QTest::newRow("both ask for exclusive access") << QStringList{QStringLiteral("--second-client"),
																	  QStringLiteral("--not-shared")};
	}

	void secondClientKeepsFirst()
	{
		QFETCH(QStringList, arguments);

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		const auto client = runClient(QStringLiteral("127.0.0.1"), server.port(), Password, arguments);
		QVERIFY2(client.exitCode == ClientSucceeded, describe(client));
		// the first client's update after the second one connected
		const auto updates = client.summary[QStringLiteral("updates")].toArray();
		QCOMPARE(updates.size(), 2);
		QCOMPARE(updates.at(1).toObject()[QStringLiteral("colours")].toObject(), expectedColours(QStringLiteral("#198cb3")));
		const auto second = client.summary[QStringLiteral("secondClient")].toObject();
		QCOMPARE(second[QStringLiteral("updates")].toArray().at(0).toObject()[QStringLiteral("colours")].toObject(),
				 expectedColours(QStringLiteral("#198cb3")));
	}

	void stopsWhenAsked_data()
	{
		QTest::addColumn<bool>("interrupt");
		QTest::addColumn<bool>("withConnection");

		QTest::newRow("interruption") << true << false;
		QTest::newRow("quit") << false << false;
		QTest::newRow("interruption with a connection open") << true << true;
		QTest::newRow("quit with a connection open") << false << true;
	}

	void stopsWhenAsked()
	{
		QFETCH(bool, interrupt);
		QFETCH(bool, withConnection);

		ServerThread server(freePort(), Password);
		QVERIFY(server.waitUntilListening());

		QTcpSocket socket;
		if (withConnection)
		{
			socket.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
			QVERIFY(socket.waitForConnected(StartTimeout));
			QVERIFY(socket.waitForReadyRead(StartTimeout));
			QCOMPARE(socket.readAll(), QByteArray("RFB 003.008\n"));
		}

		QCOMPARE(server.result(), -1);
		if (interrupt)
		{
			server.thread()->requestInterruption();
		}
		else
		{
			server.thread()->quit();
		}

		// an interruption alone is noticed at the next look for one
		QVERIFY(interrupt ? server.waitForEnd(InterruptionCheckInterval + StopTimeout) : server.waitForEnd());
		QCOMPARE(server.result(), 1);
		QVERIFY(listeningAddresses(server.port()).isEmpty());

		if (withConnection)
		{
			// the library closed the client's connection as well
			QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(StartTimeout));
		}

		// the port is free for the next server
		ServerThread next(server.port(), Password);
		QVERIFY(next.waitUntilListening());
	}

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_OffscreenVncServer>(argc, argv);
}

#include "tst_OffscreenVncServer.moc"
