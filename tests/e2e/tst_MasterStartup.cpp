// talvo-master's start as a program on an X display of the test's own: the checks of the credentials
// and of the teacher's access decide, by their boxes and the exit code, whether the window opens; a
// teacher signed in with a test user's password watches a server that checks it through PAM. Every box
// and dialog is answered with the keyboard, the window closed as a window manager would close it.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <unistd.h>

#include "MasterRun.h"
#include "ServerTestSupport.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

namespace {

constexpr int WindowTimeout = 60000;
constexpr int ExitTimeout = 60000;
constexpr int PollInterval = 50;
// the shell's -1
constexpr int FailedStart = 255;
// a fatal end shows as a crash
constexpr int Crash = -1;
// a thumbnail shows at least this much of a screen's colour
constexpr int ThumbnailPixels = 100 * 70;
constexpr int ColourTolerance = 24;

// the splash screen carries the program's name as well, at three quarters of the display's width
const QString MainWindowTitle = QLatin1String(MasterRun::MainWindowTitle);
constexpr int SplashWidth = MasterRun::SplashWidth;
const auto SignInTitle = QStringLiteral("Lumeno sign in");
const auto OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");

enum class Access {
	NotChecked,
	Denied,
	AskUser
};

// the keys that type the text on a US keyboard
QStringList keysFor(const QString& text)
{
	QStringList keys;
	for (const auto character : text)
	{
		if (character == QLatin1Char('-'))
		{
			keys.append(QStringLiteral("minus"));
		}
		else if (character == QLatin1Char('_'))
		{
			keys.append(QStringLiteral("Shift_L+minus"));
		}
		else if (character.isUpper())
		{
			keys.append(QStringLiteral("Shift_L+") + character.toLower());
		}
		else
		{
			keys.append(character);
		}
	}
	return keys;
}

QJsonArray rules(Access access)
{
	if (access == Access::NotChecked)
	{
		return {};
	}
	return {QJsonObject{{QStringLiteral("Name"), QStringLiteral("Everyone")},
						{QStringLiteral("Description"), QString()},
						{QStringLiteral("Action"), access == Access::Denied ? 2 : 3},
						{QStringLiteral("InvertConditions"), false},
						{QStringLiteral("IgnoreConditions"), true},
						{QStringLiteral("Parameters"), QJsonArray()}}};
}

}

Q_DECLARE_METATYPE(Access)


class tst_MasterStartup : public QObject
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
	}

	void start_data()
	{
		QTest::addColumn<int>("method");
		QTest::addColumn<bool>("key");
		QTest::addColumn<Access>("access");
		QTest::addColumn<QStringList>("plugins");
		QTest::addColumn<QStringList>("signIn");
		QTest::addColumn<QString>("box");
		QTest::addColumn<bool>("windowOpens");
		QTest::addColumn<int>("exitCode");

		const QStringList plugins{QStringLiteral("linux-platform"), QStringLiteral("localdirectory")};
		const QStringList none;
		constexpr int Logon = 0;
		constexpr int KeyFile = 1;

		QTest::newRow("key") << KeyFile << true << Access::NotChecked << plugins << none << QString() << true << 0;
		QTest::newRow("no keys") << KeyFile << false << Access::NotChecked << plugins << none
								 << QStringLiteral("Authentication impossible") << false << FailedStart;
		QTest::newRow("sign-in cancelled") << Logon << false << Access::NotChecked << plugins << QStringList{QStringLiteral("Escape")}
										   << QString() << false << FailedStart;
		QTest::newRow("access denied") << KeyFile << true << Access::Denied << plugins << none << QStringLiteral("Access denied")
									   << false << FailedStart;
		QTest::newRow("access asks the user") << KeyFile << true << Access::AskUser << plugins << none << QString() << true << 0;
		QTest::newRow("no directory plugin") << KeyFile << true << Access::NotChecked << QStringList{QStringLiteral("linux-platform")}
											 << none << QStringLiteral("Missing network object directory plugin") << false << Crash;
	}

	void start()
	{
		QFETCH(int, method);
		QFETCH(bool, key);
		QFETCH(Access, access);
		QFETCH(QStringList, plugins);
		QFETCH(QStringList, signIn);
		QFETCH(QString, box);
		QFETCH(bool, windowOpens);
		QFETCH(int, exitCode);

		MasterRun run;
		QVERIFY(run.isValid());
		run.setValue(QStringLiteral("Authentication/Method"), method);
		if (key)
		{
			QVERIFY(run.installKey(m_key));
		}
		if (access != Access::NotChecked)
		{
			run.setValue(QStringLiteral("Master/AccessControlForMasterEnabled"), true);
			run.setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
			run.setJsonArray(QStringLiteral("AccessControl/AccessControlRules"), rules(access));
		}
		QVERIFY(run.start(m_display->name(), plugins));
		m_seen.clear();
		m_mainWindowSeen = false;

		if (signIn.isEmpty() == false)
		{
			const auto dialog = waitForWindow(SignInTitle);
			QVERIFY2(dialog != 0, qPrintable(run.log()));
			m_display->typeKeys(dialog, signIn);
		}

		if (box.isEmpty() == false)
		{
			const auto window = waitForWindow(box);
			QVERIFY2(window != 0, qPrintable(box + QStringLiteral(" did not show: ") + run.log()));
			m_display->typeKeys(window, {QStringLiteral("Return")});
		}

		if (windowOpens)
		{
			const auto window = waitForWindow(MainWindowTitle);
			QVERIFY2(window != 0, qPrintable(run.log()));
			m_display->closeWindow(window);
		}

		const auto code = waitForExit(run);
		QVERIFY2(code == exitCode || (exitCode == Crash && run.crashed()), qPrintable(QString::number(code) + run.log()));

		// no other box, and the window only when the checks passed
		const QStringList expected{QString(), SignInTitle, box, MainWindowTitle};
		for (const auto& title : std::as_const(m_seen))
		{
			QVERIFY2(std::any_of(expected.cbegin(), expected.cend(), [&title](const QString& name) { return matches(title, name); }) ||
						 title.isEmpty(),
					 qPrintable(title));
		}
		QCOMPARE(m_mainWindowSeen, windowOpens);
	}

	// the password of a test user reaches a server with log-on authentication, which lets the console in
	void signInWithPassword()
	{
		if (::geteuid() != 0)
		{
			QSKIP("needs root to create the test user");
		}
		TestUser user;
		QVERIFY(user.isValid());

		ServerTest::ServerRun server;
		server.setMethod(ServerTest::Method::Logon);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		server.setValue(QStringLiteral("OffscreenVncServer/BackgroundColor"), m_colour.name());
		QVERIFY(server.start());

		MasterRun run;
		run.setValue(QStringLiteral("Authentication/Method"), 0);
		const QUuid room(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
		const QUuid computer(QStringLiteral("{00000000-0000-0000-0000-000000000101}"));
		run.setJsonArray(QStringLiteral("LocalDirectory/NetworkObjects"),
						 {QJsonObject{{QStringLiteral("Type"), 2}, {QStringLiteral("Name"), QStringLiteral("Room 101")},
									  {QStringLiteral("Uid"), room.toString()}},
						  QJsonObject{{QStringLiteral("Type"), 3}, {QStringLiteral("Name"), QStringLiteral("PC-01")},
									  {QStringLiteral("Uid"), computer.toString()}, {QStringLiteral("ParentUid"), room.toString()},
									  {QStringLiteral("HostAddress"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort())}}});
		QVERIFY(run.writeUserSettings(
			{{QStringLiteral("UI"), QJsonObject{{QStringLiteral("CheckedNetworkObjects"),
												 QJsonObject{{QStringLiteral("JsonStoreArray"),
															  QJsonArray{room.toString(), computer.toString()}}}}}}}));
		QVERIFY(run.start(m_display->name()));

		const auto dialog = waitForWindow(SignInTitle);
		QVERIFY2(dialog != 0, qPrintable(run.log()));
		m_display->typeKeys(dialog, keysFor(user.name()) + QStringList{QStringLiteral("Tab")} + keysFor(user.password()) +
										QStringList{QStringLiteral("Return")});

		const auto window = waitForWindow(MainWindowTitle);
		QVERIFY2(window != 0, qPrintable(run.log()));
		const auto live = QTest::qWaitFor([this]() { return colourPixels(m_display->grabRoot()) >= ThumbnailPixels; }, WindowTimeout);
		const auto file = RfbTestSupport::buildDirectory() + QStringLiteral("/master-signed-in.png");
		m_display->grabRoot().save(file);
		QVERIFY2(live, qPrintable(file + QStringLiteral(" shows no thumbnail of the server: ") + run.log()));

		m_display->closeWindow(window);
		QCOMPARE(waitForExit(run), 0);
	}

private:
	static bool matches(const QString& title, const QString& name)
	{
		// boxes carry the program's name after their own title
		return name.isEmpty() == false && (title == name || title.startsWith(name + QLatin1Char(' ')));
	}

	VirtualDisplay::WindowId waitForWindow(const QString& name)
	{
		const QDeadlineTimer deadline(WindowTimeout);
		while (deadline.hasExpired() == false)
		{
			const auto windows = m_display->viewableWindows();
			const auto titles = m_display->windowTitles();
			recordTitles(titles);
			if (windows.size() == titles.size())
			{
				for (int i = 0; i < windows.size(); ++i)
				{
					if (matches(titles[i], name) &&
						(name != MainWindowTitle || m_display->windowGeometry(windows[i]).width() > SplashWidth))
					{
						if (name == MainWindowTitle)
						{
							m_mainWindowSeen = true;
						}
						return windows[i];
					}
				}
			}
			QTest::qWait(PollInterval);
		}
		return 0;
	}

	int waitForExit(MasterRun& run)
	{
		const QDeadlineTimer deadline(ExitTimeout);
		while (run.isRunning() && deadline.hasExpired() == false)
		{
			recordTitles(m_display->windowTitles());
			run.waitForExit(PollInterval);
		}
		return run.waitForExit(0);
	}

	void recordTitles(const QStringList& titles)
	{
		for (const auto& title : titles)
		{
			if (m_seen.contains(title) == false)
			{
				m_seen.append(title);
			}
		}

		const auto windows = m_display->viewableWindows();
		const auto titlesNow = m_display->windowTitles();
		for (int i = 0; i < windows.size() && windows.size() == titlesNow.size(); ++i)
		{
			if (titlesNow[i] == MainWindowTitle && m_display->windowGeometry(windows[i]).width() > SplashWidth)
			{
				m_mainWindowSeen = true;
			}
		}
	}

	int colourPixels(const QImage& image) const
	{
		int count = 0;
		for (int y = 0; y < image.height(); ++y)
		{
			const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
			for (int x = 0; x < image.width(); ++x)
			{
				if (qAbs(qRed(line[x]) - m_colour.red()) <= ColourTolerance &&
					qAbs(qGreen(line[x]) - m_colour.green()) <= ColourTolerance &&
					qAbs(qBlue(line[x]) - m_colour.blue()) <= ColourTolerance)
				{
					++count;
				}
			}
		}
		return count;
	}

	std::unique_ptr<VirtualDisplay> m_display;
	Crypto::PrivateKey m_key;
	const QColor m_colour{0x27, 0xae, 0x60};
	QStringList m_seen;
	bool m_mainWindowSeen{false};

};


QTEST_GUILESS_MAIN(tst_MasterStartup)
#include "tst_MasterStartup.moc"
