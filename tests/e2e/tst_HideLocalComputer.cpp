// The real talvo-master with Master/HideLocalComputer: a student's talvo-server in a network namespace
// of the test's own (a veth pair to a bridge, an address of its own) shows live, while the entries that
// name this computer (the loopback address, "localhost" and this computer's own name) stay hidden: their
// names sort before the student's, so the student's thumbnail comes first only without them. Needs root
// for the namespace, else it skips.
#include <QCoreApplication>
#include <QHostInfo>
#include <QTest>

#include <memory>

#include <unistd.h>

#include "ColourBlock.h"
#include "MasterRun.h"
#include "ServerTestSupport.h"
#include "StudentNamespace.h"
#include "VirtualDisplay.h"

namespace {

constexpr int Timeout = 60000;
constexpr int ThumbnailPixels = 100 * 70;
const auto OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
// a colour that neither the state images of a thumbnail nor the icons of the window carry: the green of a
// screen would also be found in the "online" image that stands for the screen until its first update, and in
// the status bar's icon
const QColor StudentColour(0x16, 0xa0, 0xc8);
// the grid's first thumbnail starts within this distance from the main window's left edge
constexpr int FirstItemLeft = 40;

}

class tst_HideLocalComputer : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void hideLocalComputer()
	{
		if (::geteuid() != 0)
		{
			QSKIP("needs root for the student's network namespace");
		}
		VirtualDisplay display;
		if (display.isValid() == false)
		{
			QSKIP(qPrintable(display.error()));
		}
		StudentRig::Bridge bridge;
		if (bridge.isValid() == false)
		{
			QSKIP(qPrintable(bridge.error()));
		}
		StudentRig::Student student(bridge, 0);
		QVERIFY2(student.isValid(), qPrintable(student.error()));

		const auto key = Crypto::PrivateKey::generate(2048);
		QVERIFY(key.isNull() == false);
		ServerTest::ServerRun server;
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		server.setValue(QStringLiteral("OffscreenVncServer/BackgroundColor"), StudentColour.name());
		QVERIFY(server.installPublicKey(QLatin1String(MasterRun::KeyName), key));
		server.setLauncher(student.launcher());
		QVERIFY(server.start());

		MasterRun run;
		run.setValue(QStringLiteral("Authentication/Method"), 1);
		run.setValue(QStringLiteral("Master/HideLocalComputer"), true);
		QVERIFY(run.installKey(key));

		const QUuid room(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
		const QList<std::pair<QString, QString>> computers{
			{QStringLiteral("Student"), QStringLiteral("%1:%2").arg(student.address()).arg(server.serverPort())},
			{QStringLiteral("Loopback"), QStringLiteral("127.0.0.1")},
			{QStringLiteral("Localhost"), QStringLiteral("localhost")},
			{QStringLiteral("Own name"), QHostInfo::localHostName()}};
		QJsonArray objects{QJsonObject{{QStringLiteral("Type"), 2}, {QStringLiteral("Name"), QStringLiteral("Room 101")},
									   {QStringLiteral("Uid"), room.toString()}}};
		QJsonArray checked{room.toString()};
		for (const auto& [name, address] : computers)
		{
			const auto uid = QUuid::createUuid().toString();
			objects.append(QJsonObject{{QStringLiteral("Type"), 3}, {QStringLiteral("Name"), name}, {QStringLiteral("Uid"), uid},
									   {QStringLiteral("ParentUid"), room.toString()}, {QStringLiteral("HostAddress"), address}});
			checked.append(uid);
		}
		run.setJsonArray(QStringLiteral("LocalDirectory/NetworkObjects"), objects);
		QVERIFY(run.writeUserSettings(
			{{QStringLiteral("UI"), QJsonObject{{QStringLiteral("CheckedNetworkObjects"), QJsonObject{{QStringLiteral("JsonStoreArray"), checked}}}}}}));
		QVERIFY(run.start(display.name()));

		// the thumbnail is judged within the main window once it has its place: on a loaded machine the
		// window can show its grid before the display has it at its final geometry
		QImage screen;
		QRect block;
		QRect window;
		const auto live = QTest::qWaitFor([&]() {
			const auto mainWindow = MasterRun::mainWindow(display);
			screen = display.grabRoot();
			block = ColourBlock::find(screen, StudentColour);
			window = mainWindow ? display.windowGeometry(mainWindow) : QRect();
			return window.contains(block) && block.width() * block.height() >= ThumbnailPixels &&
				   MasterRun::mainWindow(display) == mainWindow && display.windowGeometry(mainWindow) == window;
		}, Timeout);
		const auto file = RfbTestSupport::buildDirectory() + QStringLiteral("/hide-local-computer.png");
		screen.save(file);
		QVERIFY2(live, qPrintable(QStringLiteral("%1 shows no live student: %2").arg(file, run.log())));

		// no thumbnail of this computer's entries before the student's
		QVERIFY2(block.left() - window.left() < FirstItemLeft,
				 qPrintable(QStringLiteral("%1: the student's thumbnail starts at %2 in the window at %3")
								.arg(file).arg(block.left()).arg(window.left())));
	}

};


QTEST_GUILESS_MAIN(tst_HideLocalComputer)
#include "tst_HideLocalComputer.moc"
