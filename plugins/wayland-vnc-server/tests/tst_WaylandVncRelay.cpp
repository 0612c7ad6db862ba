// talvo-server in a Wayland session outside logind chooses the Wayland VNC server by itself; a
// console's pointer and key events reach the portal as its input notifications, and the console
// stays connected when the shared screen grows.
#include <QTest>
#include <QtEndian>

#include "PortalTestBench.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr qint32 EncodingRaw = 0;
constexpr qint32 EncodingNewFBSize = -223;
constexpr int UpdateTimeout = 60000;

void sendPointer(Console& console, int mask, int x, int y)
{
	char message[6] = {5, char(mask), 0, 0, 0, 0};
	qToBigEndian<quint16>(quint16(x), message + 2);
	qToBigEndian<quint16>(quint16(y), message + 4);
	console.socket().write(message, sizeof(message));
	console.socket().flush();
}

void sendKey(Console& console, bool down, quint32 keysym)
{
	char message[8] = {4, char(down ? 1 : 0), 0, 0, 0, 0, 0, 0};
	qToBigEndian<quint32>(keysym, message + 4);
	console.socket().write(message, sizeof(message));
	console.socket().flush();
}

// Reads one framebuffer update of raw and size-change rectangles (feature messages in between are
// skipped); size follows the size changes.
bool readUpdate(Console& console, QSize& size)
{
	QByteArray type;
	while (console.readExactly(1, type))
	{
		if (type.at(0) == 41)
		{
			QVariantList values;
			if (console.readFeatureMessage(values) == false)
			{
				return false;
			}
			continue;
		}
		if (type.at(0) != 0)
		{
			return false;
		}
		QByteArray header;
		if (console.readExactly(3, header) == false)
		{
			return false;
		}
		const auto rects = qFromBigEndian<quint16>(header.constData() + 1);
		for (int i = 0; i < rects; ++i)
		{
			QByteArray rect;
			if (console.readExactly(12, rect) == false)
			{
				return false;
			}
			const auto width = qFromBigEndian<quint16>(rect.constData() + 4);
			const auto height = qFromBigEndian<quint16>(rect.constData() + 6);
			const auto encoding = qFromBigEndian<qint32>(rect.constData() + 8);
			if (encoding == EncodingNewFBSize)
			{
				size = QSize(width, height);
				continue;
			}
			QByteArray data;
			if (encoding != EncodingRaw || console.readExactly(qint64(width) * height * 4, data) == false)
			{
				return false;
			}
		}
		return true;
	}
	return false;
}

QList<QJsonArray> arguments(const PortalTest::Bench& bench, const QString& call)
{
	QList<QJsonArray> result;
	for (const auto& entry : bench.portalCalls(call))
	{
		// without the session handle and the options
		result.append(QJsonArray::fromVariantList(entry[QStringLiteral("args")].toArray().toVariantList().mid(2)));
	}
	return result;
}

}


class tst_WaylandVncRelay : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		const auto missing = PortalTest::Bench::missingPrograms();
		if (missing.isEmpty() == false)
		{
			QSKIP(qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));
		}
		QVERIFY(m_bench.start());
	}

	void inputAndResizeThroughTheServer()
	{
		auto* producer = m_bench.startTestProducer(1280, 720);
		QVERIFY(producer);
		QVERIFY(producer->command("fill ff0000"));

		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		// no plugin configured: the session type chooses
		server.setValue(QStringLiteral("VncServer/Plugin"), QString());
		server.setEnvironment(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
		server.setEnvironment(QStringLiteral("XDG_SESSION_ID"), QString());
		server.setEnvironment(QStringLiteral("SSH_CLIENT"), QString());
		server.setEnvironment(QStringLiteral("SSH_CONNECTION"), QString());
		server.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bench.busAddress());
		server.setEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), m_bench.runtimeDirectory());
		QVERIFY(server.start());
		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("OpenPipeWireRemote"), 1));

		Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, key, serverInit));
		QCOMPARE(serverInit.mid(24), QByteArray("TalvoVNC"));
		QSize size(qFromBigEndian<quint16>(serverInit.constData()), qFromBigEndian<quint16>(serverInit.constData() + 2));
		console.sendEncodings({EncodingRaw, EncodingNewFBSize});

		// the stream's size reaches the console
		const QDeadlineTimer streaming(UpdateTimeout);
		while (size != QSize(1280, 720) && streaming.hasExpired() == false)
		{
			QVERIFY(producer->command("send"));
			console.requestUpdate(false, quint16(size.width()), quint16(size.height()));
			QVERIFY(readUpdate(console, size));
		}
		QCOMPARE(size, QSize(1280, 720));

		sendPointer(console, 0, 100, 50);
		sendPointer(console, 1, 100, 50);
		sendPointer(console, 0, 100, 50);
		sendPointer(console, 16, 100, 50);
		sendPointer(console, 0, 100, 50);
		sendKey(console, true, 0x61);
		sendKey(console, false, 0x61);

		QVERIFY(m_bench.waitForPortalCalls(QStringLiteral("NotifyKeyboardKeysym"), 2));
		QCOMPARE(arguments(m_bench, QStringLiteral("NotifyPointerMotionAbsolute")).value(0).at(1).toDouble(), 100.0);
		QCOMPARE(arguments(m_bench, QStringLiteral("NotifyPointerMotionAbsolute")).value(0).at(2).toDouble(), 50.0);
		QCOMPARE(arguments(m_bench, QStringLiteral("NotifyKeyboardKeysym")),
				 (QList<QJsonArray>{QJsonArray{0x61, 1}, QJsonArray{0x61, 0}}));
		QCOMPARE(arguments(m_bench, QStringLiteral("NotifyPointerButton")),
				 (QList<QJsonArray>{QJsonArray{272, 1}, QJsonArray{272, 0}}));
		QCOMPARE(arguments(m_bench, QStringLiteral("NotifyPointerAxisDiscrete")), (QList<QJsonArray>{QJsonArray{0, 1}}));

		// a screen larger than the console's engine took before keeps the console
		QVERIFY(producer->command("size 2560 1440") && producer->command("fill 00ff00"));
		const QDeadlineTimer growing(UpdateTimeout);
		while (size != QSize(2560, 1440) && growing.hasExpired() == false)
		{
			QVERIFY(producer->command("send"));
			console.requestUpdate(false, quint16(size.width()), quint16(size.height()));
			QVERIFY(readUpdate(console, size));
		}
		QCOMPARE(size, QSize(2560, 1440));
		QVERIFY(producer->command("send"));
		console.requestUpdate(false, 2560, 1440);
		QVERIFY(readUpdate(console, size));
		QCOMPARE(console.socket().state(), QAbstractSocket::ConnectedState);
		QCOMPARE(m_bench.portalCalls(QStringLiteral("CreateSession")).size(), 1);
	}

private:
	PortalTest::Bench m_bench;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_WaylandVncRelay>(argc, argv);
}

#include "tst_WaylandVncRelay.moc"
