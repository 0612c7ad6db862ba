// The main job's classroom on free ports: four talvo-servers with the offscreen VNC server (session ids 1
// to 4, each its own configuration and colour, key-file authentication) as PC-01 to PC-04 of "Room 101",
// and the real talvo-master on an X display of the test's own. The directory starts with three of them;
// talvo-cli adds PC-04 and F5, typed on the display, brings it in. The teacher's screen must then show
// each computer's colour as a block of the thumbnail's size with the Monitoring button checked; closing
// the window stores the layout in the teacher's personal settings.
#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

#include "ColourBlock.h"
#include "MasterRun.h"
#include "ServerTestSupport.h"
#include "SessionServer.h"
#include "VirtualDisplay.h"

namespace {

constexpr int Timeout = 60000;
constexpr int Students = 4;
// a 640x480 screen in a thumbnail of this width
constexpr int ThumbnailWidth = 160;
constexpr int ThumbnailHeight = 120;
constexpr int SizeTolerance = 2;
// the tool bar's band at the top of the window, and the checked button's colour
constexpr int ToolBarHeight = 80;
// the grid lies between the tool bar and the status bar, whose icons carry colours too
constexpr int GridBottom = 600;
constexpr int CheckedButtonPixels = 60 * 40;
// the buttons' band, above the grid's frame, which shows in the same colour once the grid has the focus
constexpr int ButtonBandHeight = 70;
const QColor CheckedButtonColour(0xd9, 0x25, 0x2d);

const QList<QColor> Colours{QColor(0x8e, 0x44, 0xad), QColor(0x27, 0xae, 0x60), QColor(0x29, 0x60, 0xd9),
							QColor(0xe6, 0xa1, 0x00)};

}

class tst_TeacherView : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
		m_key = Crypto::PrivateKey::generate(2048);
		QVERIFY(m_key.isNull() == false);

		for (int sessionId = 1; sessionId <= Students; ++sessionId)
		{
			auto server = ServerTest::makeSessionServer(sessionId, Colours[sessionId - 1], Students);
			QVERIFY(server);
			QVERIFY(server->installPublicKey(QLatin1String(MasterRun::KeyName), m_key));
			QVERIFY(server->start());
			m_servers.push_back(std::move(server));
		}
	}

	void cleanupTestCase()
	{
		m_servers.clear();
	}

	void teacherView()
	{
		MasterRun run;
		QVERIFY(run.isValid());
		run.setValue(QStringLiteral("Authentication/Method"), 1);
		QVERIFY(run.installKey(m_key));

		const QUuid room(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
		QJsonArray objects{QJsonObject{{QStringLiteral("Type"), 2}, {QStringLiteral("Name"), QStringLiteral("Room 101")},
									   {QStringLiteral("Uid"), room.toString()}}};
		QJsonArray checked{room.toString()};
		for (int index = 0; index < Students - 1; ++index)
		{
			const auto uid = QUuid::createUuid().toString();
			objects.append(QJsonObject{{QStringLiteral("Type"), 3},
									   {QStringLiteral("Name"), QStringLiteral("PC-0%1").arg(index + 1)},
									   {QStringLiteral("Uid"), uid},
									   {QStringLiteral("ParentUid"), room.toString()},
									   {QStringLiteral("HostAddress"),
										QStringLiteral("127.0.0.1:%1").arg(m_servers[size_t(index)]->serverPort())}});
			checked.append(uid);
		}
		run.setJsonArray(QStringLiteral("LocalDirectory/NetworkObjects"), objects);
		QVERIFY(run.writeUserSettings(
			{{QStringLiteral("UI"), QJsonObject{{QStringLiteral("CheckedNetworkObjects"), QJsonObject{{QStringLiteral("JsonStoreArray"), checked}}},
												{QStringLiteral("MonitoringScreenSize"), ThumbnailWidth}}}}));

		QVERIFY(run.start(m_display->name()));

		QImage screen;
		QList<QRect> blocks;
		const auto shows = [&](int count) {
			screen = m_display->grabRoot();
			blocks.clear();
			for (const auto& colour : Colours.mid(0, count))
			{
				blocks.append(ColourBlock::find(screen, colour, QRect(0, ToolBarHeight, screen.width(), GridBottom - ToolBarHeight)));
			}
			return std::all_of(blocks.cbegin(), blocks.cend(), [](const QRect& block) {
				return qAbs(block.width() - ThumbnailWidth) <= SizeTolerance && qAbs(block.height() - ThumbnailHeight) <= SizeTolerance;
			});
		};
		const auto file = RfbTestSupport::buildDirectory() + QStringLiteral("/teacher-view-test.png");
		auto shown = QTest::qWaitFor([&]() { return shows(Students - 1); }, Timeout);
		QVERIFY2(shown, qPrintable(QStringLiteral("%1 does not show the three thumbnails: %2").arg(file, run.log())));

		// another program adds the fourth computer; the window reads the directory again on F5
		const auto added = run.runCli({QStringLiteral("networkobjects"), QStringLiteral("add"), QStringLiteral("computer"),
									   QStringLiteral("PC-04"), QStringLiteral("127.0.0.1:%1").arg(m_servers.back()->serverPort()),
									   QString(), room.toString()});
		QVERIFY(added.contains("[OK]"));
		const auto window = MasterRun::mainWindow(*m_display);
		QVERIFY(window != 0);
		QVERIFY(shows(Students) == false);
		m_display->typeKeys(window, {QStringLiteral("F5")});
		shown = QTest::qWaitFor([&]() { return shows(Students); }, Timeout);
		screen.save(file);
		QVERIFY2(shown, qPrintable(QStringLiteral("%1 does not show the four thumbnails: %2").arg(file, run.log())));

		// in the order of their names, left to right
		for (int index = 1; index < Students; ++index)
		{
			QVERIFY2(blocks[index].left() > blocks[index - 1].right(), qPrintable(file));
		}

		// the Monitoring button is the tool bar's first and shows checked: its background, around its icon
		// and label, in the checked colour, and no other button's
		int checkedPixels = 0;
		QRect checkedArea;
		for (int y = 0; y < ButtonBandHeight; ++y)
		{
			for (int x = 0; x < screen.width(); ++x)
			{
				if (ColourBlock::near(screen.pixel(x, y), CheckedButtonColour))
				{
					++checkedPixels;
					checkedArea |= QRect(x, y, 1, 1);
				}
			}
		}
		QVERIFY2(checkedPixels >= CheckedButtonPixels && checkedArea.right() < ThumbnailWidth, qPrintable(file));

		// closed as by a window manager, it stores the layout
		m_display->closeWindow(window);
		QCOMPARE(run.waitForExit(Timeout), 0);

		const auto settings = run.userSettings().value(QStringLiteral("UI")).toObject();
		const auto splitters = settings.value(QStringLiteral("SplitterStates")).toObject().value(QStringLiteral("JsonStoreObject")).toObject();
		QVERIFY2(splitters.contains(QStringLiteral("MainSplitter")), qPrintable(QJsonDocument(settings).toJson()));
		QCOMPARE(splitters.value(QStringLiteral("MainSplitter")).toArray().size(), 3);
		QVERIFY(settings.value(QStringLiteral("WindowState")).toString().isEmpty() == false);
		QVERIFY(settings.value(QStringLiteral("WindowGeometry")).toString().isEmpty() == false);
		QCOMPARE(settings.value(QStringLiteral("CheckedNetworkObjects")).toObject().value(QStringLiteral("JsonStoreArray")).toArray().size(),
				 Students + 1);
	}

private:
	std::unique_ptr<VirtualDisplay> m_display;
	Crypto::PrivateKey m_key;
	std::vector<std::unique_ptr<ServerTest::ServerRun>> m_servers;

};


QTEST_GUILESS_MAIN(tst_TeacherView)
#include "tst_TeacherView.moc"
