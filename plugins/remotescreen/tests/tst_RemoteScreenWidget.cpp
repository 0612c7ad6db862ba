// The remote screen window on real talvo-servers with the recording test VNC server plugin: the tool bar's
// connection state and slide, the Escape rule, input only in control, and the screens of a server with
// three of them (one left of the origin), stepped through by Tab and chosen from the menu.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "RecordedInput.h"
#include "RemoteScreenFeaturePlugin.h"
#include "RemoteScreenWidget.h"
#include "RemoteScreenWidgetToolBar.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestMaster.h"
#include "ToolButton.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr int StateTimeout = 30000;
constexpr unsigned int TabKeySym = 0xff09;
constexpr unsigned int EscapeKeySym = 0xff1b;
// the three screens of the second server; the test VNC plugin's framebuffer is 640 x 480
const QList<QRect> ServerScreens{QRect(-200, 0, 200, 480), QRect(0, 0, 200, 480), QRect(200, 0, 240, 480)};

void typeKey(QWidget* widget, Qt::Key key, const QString& text = {})
{
	QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
	QApplication::sendEvent(widget, &press);
	QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
	QApplication::sendEvent(widget, &release);
}

void click(QWidget* widget, QPoint position)
{
	const QPointF global = widget->mapToGlobal(position);
	QMouseEvent press(QEvent::MouseButtonPress, position, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &press);
	QMouseEvent release(QEvent::MouseButtonRelease, position, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &release);
}

QString checkedScreen(RemoteScreenWidget& window)
{
	auto* button = window.findChild<ToolButton*>(QStringLiteral("screens"));
	for (auto* action : button->menu()->actions())
	{
		if (action->isChecked())
		{
			return action->text();
		}
	}
	return {};
}

}


class tst_RemoteScreenWidget : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		m_key = Crypto::PrivateKey::generate(2048);

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		QVERIFY(credentials.setPrivateKey(m_key));
		credentials.setAuthenticationKeyName(KeyName);
		TalvoCore::authenticationCredentials() = credentials;

		m_server = startServer(m_serverInput);
		QVERIFY(m_server);
		// a pointer resting on the tool bar would keep it in
		QCursor::setPos(2000, 2000);

		// the offscreen platform of the second server reports three screens
		QJsonArray screens;
		for (int i = 0; i < ServerScreens.size(); ++i)
		{
			const auto& rect = ServerScreens.at(i);
			screens.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("S%1").arg(i)},
									   {QStringLiteral("x"), rect.x()}, {QStringLiteral("y"), rect.y()},
									   {QStringLiteral("width"), rect.width()}, {QStringLiteral("height"), rect.height()},
									   {QStringLiteral("logicalDpi"), 96}, {QStringLiteral("logicalBaseDpi"), 96},
									   {QStringLiteral("dpr"), 1}});
		}
		QFile configuration(m_directory.filePath(QStringLiteral("screens.json")));
		QVERIFY(configuration.open(QFile::WriteOnly));
		configuration.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson());
		configuration.close();
		m_screensServer = startServer(m_screensServerInput, QStringLiteral("offscreen:configfile=") + configuration.fileName());
		QVERIFY(m_screensServer);
	}

	// "Connecting..." while the bar stays; "Connected." and the bar slides out; back in when the server goes
	void toolBarFollowsConnection()
	{
		RecordedInput input(m_directory.filePath(QStringLiteral("bar-input")));
		// the server starts only after the first look: its window connects on a thread of its own, which
		// may be through with a running server before the window is even constructed
		auto server = prepareServer(input);
		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computerOf(*server), true, true);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		auto* bar = window->toolBar();

		QCOMPARE(bar->connectionText(), QStringLiteral("Connecting..."));
		QCOMPARE(bar->y(), 0);
		QVERIFY(bar->height() > 0);
		QVERIFY(server->start());
		QTRY_COMPARE_WITH_TIMEOUT(bar->connectionText(), QStringLiteral("Connected."), StateTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(bar->y(), -bar->height(), StateTimeout);
		QCOMPARE(window->size(), QSize(640, 480));

		server->stop();
		QTRY_COMPARE_WITH_TIMEOUT(bar->connectionText(), QStringLiteral("Connecting..."), StateTimeout);
		QTRY_COMPARE_WITH_TIMEOUT(bar->y(), 0, StateTimeout);
		QVERIFY(window);
	}

	void title()
	{
		auto computer = computerOf(*m_server);
		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computer, true, true);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		const auto host = computer->computer().hostAddress();

		QCOMPARE(window->windowTitle(), QStringLiteral("%1 - Lumeno Remote Screen").arg(host));
		computer->setUserInformation(QStringLiteral("DOMAIN\\pupil"), {});
		QCOMPARE(window->windowTitle(), QStringLiteral("pupil - %1 - Lumeno Remote Screen").arg(host));
		computer->setUserInformation(QStringLiteral("DOMAIN\\pupil"), QStringLiteral("Pia Pupil"));
		QCOMPARE(window->windowTitle(), QStringLiteral("Pia Pupil - %1 - Lumeno Remote Screen").arg(host));
	}

	// Escape closes only a window that is not connected; connected, it goes to the remote in control
	void escape_data()
	{
		QTest::addColumn<bool>("serverRunning");
		QTest::addColumn<bool>("viewOnly");
		QTest::addColumn<bool>("windowStays");

		QTest::newRow("connected, view-only") << true << true << true;
		QTest::newRow("connected, in control") << true << false << true;
		QTest::newRow("server stopped, view-only") << false << true << false;
		QTest::newRow("server stopped, in control") << false << false << false;
	}

	void escape()
	{
		QFETCH(bool, serverRunning);
		QFETCH(bool, viewOnly);
		QFETCH(bool, windowStays);

		RecordedInput input(m_directory.filePath(QStringLiteral("escape-input-%1").arg(QTest::currentDataTag())));
		auto server = startServer(input);
		QVERIFY(server);
		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computerOf(*server), viewOnly, true);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		QVERIFY(waitUntilConnected(*window));
		auto* connection = window->vncView()->connection();

		if (serverRunning == false)
		{
			server->stop();
			QTRY_VERIFY_WITH_TIMEOUT(connection->state() != VncConnection::State::Connected, StateTimeout);
			typeKey(window->vncView(), Qt::Key_Escape);
			QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), StateTimeout);
			QCOMPARE(windowStays, false);
			return;
		}

		QStringList recorded;
		QVERIFY(input.record(connection, [&]() { typeKey(window->vncView(), Qt::Key_Escape); }, &recorded));
		const QStringList escape{RecordedInput::key(EscapeKeySym, true), RecordedInput::key(EscapeKeySym, false)};
		QCOMPARE(recorded, viewOnly ? QStringList() : escape);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QVERIFY(window);
		QCOMPARE(window->isVisible(), windowStays);
	}

	// the tool bar's toggle switches a view-only window to control, and only then does input arrive
	void inputOnlyInControl_data()
	{
		QTest::addColumn<bool>("viewOnly");
		QTest::addColumn<bool>("toggle");
		QTest::addColumn<QStringList>("recorded");

		const QStringList all{RecordedInput::key(0x61, true), RecordedInput::key(0x61, false),
							  RecordedInput::pointer(100, 120, 1), RecordedInput::pointer(100, 120, 0)};
		QTest::newRow("in control") << false << false << all;
		QTest::newRow("view-only") << true << false << QStringList();
		QTest::newRow("view-only, toggled to control") << true << true << all;
		QTest::newRow("in control, toggled to view-only") << false << true << QStringList();
	}

	void inputOnlyInControl()
	{
		QFETCH(bool, viewOnly);
		QFETCH(bool, toggle);
		QFETCH(QStringList, recorded);

		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computerOf(*m_server), viewOnly, true);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		QVERIFY(waitUntilConnected(*window));

		auto* toggleButton = viewOnlyToggle(*window);
		QVERIFY(toggleButton);
		QCOMPARE(toggleButton->isChecked(), viewOnly);
		if (toggle)
		{
			toggleButton->click();
		}
		// the send-shortcut button is there for control only
		QCOMPARE(toolButton(*window, QStringLiteral("Send shortcut"))->isVisibleTo(window->toolBar()),
				 window->vncView()->viewOnly() == false);

		QStringList received;
		QVERIFY(m_serverInput.record(window->vncView()->connection(), [&]() {
			typeKey(window->vncView(), Qt::Key_A, QStringLiteral("a"));
			click(window->vncView(), QPoint(100, 120));
		}, &received));
		QCOMPARE(received, recorded);
	}

	void withoutViewOnlyToggle()
	{
		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computerOf(*m_server), true, false);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		QCOMPARE(viewOnlyToggle(*window), nullptr);
		QCOMPARE(toolButton(*window, QStringLiteral("Send shortcut"))->isVisibleTo(window->toolBar()), false);
		// a single screen needs no choice
		QVERIFY(waitUntilConnected(*window));
		QCOMPARE(window->findChild<ToolButton*>(QStringLiteral("screens"))->isVisibleTo(window->toolBar()), false);
	}

	// view-only: Tab and Backtab step through the screens and the viewport follows; menu and keys agree
	void screensByKeyboard()
	{
		auto computer = computerOf(*m_screensServer);
		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computer, true, true);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		QVERIFY(waitUntilConnected(*window));
		QTRY_COMPARE_WITH_TIMEOUT(computer->screens().size(), ServerScreens.size(), StateTimeout);
		auto* view = window->vncView();
		auto* screensButton = window->findChild<ToolButton*>(QStringLiteral("screens"));
		QVERIFY(screensButton->isVisibleTo(window->toolBar()));
		QCOMPARE(checkedScreen(*window), QStringLiteral("All screens"));
		QCOMPARE(view->viewport(), QRect());

		// shifted so that the leftmost screen starts at 0
		const QList<QRect> shifted{QRect(0, 0, 200, 480), QRect(200, 0, 200, 480), QRect(400, 0, 240, 480)};
		const QList<int> steps{0, 1, 2, -1};
		for (const auto expected : steps)
		{
			typeKey(view, Qt::Key_Tab);
			QCOMPARE(window->currentScreen(), expected);
			QCOMPARE(view->viewport(), expected < 0 ? QRect() : shifted.at(expected));
			QCOMPARE(checkedScreen(*window), expected < 0 ? QStringLiteral("All screens") : computer->screens().at(expected).name);
		}
		typeKey(view, Qt::Key_Backtab);
		QCOMPARE(window->currentScreen(), 2);
		QCOMPARE(view->viewport(), shifted.at(2));

		// the menu gives the same rectangles
		const auto actions = screensButton->menu()->actions();
		QCOMPARE(actions.size(), 2 + ServerScreens.size());
		for (int i = 0; i < ServerScreens.size(); ++i)
		{
			actions.at(2 + i)->trigger();
			QCOMPARE(view->viewport(), shifted.at(i));
		}
		actions.first()->trigger();
		QCOMPARE(view->viewport(), QRect());

	}

	// in control the keys are the remote's
	void tabInControlReachesTheRemote()
	{
		auto computer = computerOf(*m_screensServer);
		QPointer<RemoteScreenWidget> window = new RemoteScreenWidget(computer, false, true);
		const auto closeAtEnd = qScopeGuard([&]() { delete window; });
		QVERIFY(waitUntilConnected(*window));
		QTRY_COMPARE_WITH_TIMEOUT(computer->screens().size(), ServerScreens.size(), StateTimeout);

		QStringList received;
		QVERIFY(m_screensServerInput.record(window->vncView()->connection(), [&]() {
			typeKey(window->vncView(), Qt::Key_Tab);
		}, &received));
		QCOMPARE(received, (QStringList{RecordedInput::key(TabKeySym, true), RecordedInput::key(TabKeySym, false)}));
		QCOMPARE(window->currentScreen(), -1);
		QCOMPARE(window->vncView()->viewport(), QRect());
	}

	// the master opens one window per chosen computer; a disabled remote view opens nothing, a disabled
	// remote control only view-only windows without the toggle
	void masterStart_data()
	{
		QTest::addColumn<QString>("feature");
		QTest::addColumn<QStringList>("disabled");
		QTest::addColumn<int>("windows");
		QTest::addColumn<bool>("viewOnly");
		QTest::addColumn<bool>("toggle");

		const auto view = QStringLiteral("{a18e545b-1321-4d4e-ac34-adc421c6e9c8}");
		const auto control = QStringLiteral("{ca00ad68-1709-4abe-85e2-48dff6ccf8a2}");
		QTest::newRow("remote view") << "RemoteView" << QStringList() << 2 << true << true;
		QTest::newRow("remote control") << "RemoteControl" << QStringList() << 2 << false << true;
		QTest::newRow("remote control, disabled") << "RemoteControl" << QStringList{control} << 2 << true << false;
		QTest::newRow("remote view, disabled") << "RemoteView" << QStringList{view} << 0 << true << false;
		QTest::newRow("remote control, remote view disabled") << "RemoteControl" << QStringList{view} << 2 << false << false;
	}

	void masterStart()
	{
		QFETCH(QString, feature);
		QFETCH(QStringList, disabled);
		QFETCH(int, windows);
		QFETCH(bool, viewOnly);
		QFETCH(bool, toggle);

		TalvoCore::config().setDisabledFeatures(disabled);
		const auto enableAtEnd = qScopeGuard([]() { TalvoCore::config().setDisabledFeatures({}); });
		RemoteScreenFeaturePlugin plugin;
		TestMaster master;
		master.setComputers({computerOf(*m_server), computerOf(*m_server)});
		const auto& features = plugin.featureList();
		const auto match = std::find_if(features.cbegin(), features.cend(),
										[&](const Feature& entry) { return entry.name() == feature; });
		QVERIFY(match != features.cend());

		QCOMPARE(plugin.startFeature(master, *match, {}), false);
		auto opened = plugin.openWindows();
		const auto closeAtEnd = qScopeGuard([&]() { qDeleteAll(plugin.openWindows()); });
		QCOMPARE(opened.size(), windows);
		for (auto* window : std::as_const(opened))
		{
			QCOMPARE(window->isViewOnly(), viewOnly);
			QCOMPARE(viewOnlyToggle(*window) != nullptr, toggle);
		}

		// each window leaves the list on its own
		if (windows > 1)
		{
			delete opened.takeFirst();
			QCOMPARE(plugin.openWindows(), opened);
		}
	}

private:
	// A server that records its input into the file, not started yet.
	std::unique_ptr<ServerRun> prepareServer(const RecordedInput& input, const QString& platform = {})
	{
		auto server = std::make_unique<ServerRun>();
		server->setMethod(Method::KeyFile);
		server->installPublicKey(KeyName, m_key);
		server->setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RECORD"), input.file());
		if (platform.isEmpty() == false)
		{
			server->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), platform);
		}
		return server;
	}

	std::unique_ptr<ServerRun> startServer(const RecordedInput& input, const QString& platform = {})
	{
		auto server = prepareServer(input, platform);
		return server->start() ? std::move(server) : nullptr;
	}

	static ComputerControlInterface::Pointer computerOf(const ServerRun& server)
	{
		const auto host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
		return ComputerControlInterface::Pointer::create(Computer({}, host, host));
	}

	static bool waitUntilConnected(RemoteScreenWidget& window)
	{
		return QTest::qWaitFor([&]() {
			const auto* connection = window.vncView()->connection();
			return connection && connection->state() == VncConnection::State::Connected &&
				   connection->hasValidFramebuffer();
		}, StateTimeout);
	}

	static ToolButton* toolButton(RemoteScreenWidget& window, const QString& label)
	{
		const auto buttons = window.findChildren<ToolButton*>();
		for (auto* button : buttons)
		{
			if (button->text() == label)
			{
				return button;
			}
		}
		return nullptr;
	}

	// labelled "View only", or "Remote control" while checked
	static ToolButton* viewOnlyToggle(RemoteScreenWidget& window)
	{
		auto* button = toolButton(window, QStringLiteral("View only"));
		return button ? button : toolButton(window, QStringLiteral("Remote control"));
	}

	QTemporaryDir m_directory;
	RecordedInput m_serverInput{m_directory.filePath(QStringLiteral("input"))};
	RecordedInput m_screensServerInput{m_directory.filePath(QStringLiteral("screens-input"))};
	Crypto::PrivateKey m_key;
	std::unique_ptr<ServerRun> m_server;
	std::unique_ptr<ServerRun> m_screensServer;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_RemoteScreenWidget, QApplication>(argc, argv);
}

#include "tst_RemoteScreenWidget.moc"
