// The sign-in dialog on an X display of the test's own, checked with the platform against a user made
// for the test; and log-on authentication, which asks through it and never where no window can be seen.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "AuthenticationCredentials.h"
#include "PasswordDialog.h"
#include "PlatformJournal.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"
#include "TestUser.h"
#include "VirtualDisplay.h"
#include "WidgetTestSupport.h"

using namespace WidgetTestSupport;

namespace {

constexpr int Timeout = 20000;
// PAM makes a wrong password wait a few seconds
constexpr int ChildTimeout = 60000;
const auto ChildRoleVariable = "TALVO_PASSWORD_DIALOG_TEST_CHILD";

QLineEdit* field(QWidget* dialog, const char* name)
{
	return dialog->findChild<QLineEdit*>(QLatin1String(name));
}

QPushButton* button(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
	return dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

// Every message logged while it exists, handed on to the test's own handler.
class MessageRecorder
{
public:
	MessageRecorder()
	{
		s_messages.clear();
		s_previous = qInstallMessageHandler(record);
	}

	~MessageRecorder()
	{
		qInstallMessageHandler(s_previous);
	}

	static const QStringList& messages()
	{
		return s_messages;
	}

private:
	static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
	{
		s_messages.append(message);
		s_previous(type, context, message);
	}

	static inline QtMessageHandler s_previous = nullptr;
	static inline QStringList s_messages;

};

}


class tst_PasswordDialog : public QObject
{
	Q_OBJECT
public:
	static VirtualDisplay* s_display;

private Q_SLOTS:
	void initTestCase()
	{
		if (s_display->isValid() == false)
		{
			QSKIP(qPrintable(s_display->error()));
		}
		QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
		QVERIFY(m_directory.isValid());
		qputenv(PlatformJournal::FileVariable, QFile::encodeName(journalFile()));

		m_window.setWindowTitle(QStringLiteral("Console"));
		m_window.setGeometry(100, 100, 400, 300);
		m_window.show();
		m_window.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&m_window, Timeout));
	}

	void init()
	{
		QFile::remove(journalFile());
		qunsetenv(PlatformJournal::LoggedOnUserVariable);
		TalvoCore::authenticationCredentials() = AuthenticationCredentials();
	}

	void okButtonNeedsBothFields_data()
	{
		QTest::addColumn<QString>("loggedOnUser");
		QTest::addColumn<QStringList>("typing");
		QTest::addColumn<QList<bool>>("okEnabled");

		QTest::newRow("logged-on user filled in")
			<< "teacher" << QStringList{QStringLiteral("password=x"), QStringLiteral("password="),
										QStringLiteral("username=")}
			<< QList<bool>{false, true, false, false};
		QTest::newRow("nobody logged on")
			<< "" << QStringList{QStringLiteral("password=secret"), QStringLiteral("username=anna"),
								 QStringLiteral("username=")}
			<< QList<bool>{false, false, true, false};
	}

	void okButtonNeedsBothFields()
	{
		QFETCH(QString, loggedOnUser);
		QFETCH(QStringList, typing);
		QFETCH(QList<bool>, okEnabled);

		qputenv(PlatformJournal::LoggedOnUserVariable, loggedOnUser.toUtf8());
		PasswordDialog dialog;
		QCOMPARE(dialog.username(), loggedOnUser);
		QCOMPARE(dialog.windowTitle(), QStringLiteral("Lumeno sign in"));
		QCOMPARE(dialog.objectName(), QStringLiteral("PasswordDialog"));
		QCOMPARE(field(&dialog, "password")->echoMode(), QLineEdit::Password);
		// a filled-in name sends the user straight to the password
		QCOMPARE(dialog.focusWidget() == field(&dialog, "password"), loggedOnUser.isEmpty() == false);

		QList<bool> enabled{button(&dialog, QDialogButtonBox::Ok)->isEnabled()};
		for (const auto& step : typing)
		{
			auto* edit = field(&dialog, qPrintable(step.section(QLatin1Char('='), 0, 0)));
			edit->clear();
			QTest::keyClicks(edit, step.section(QLatin1Char('='), 1));
			enabled.append(button(&dialog, QDialogButtonBox::Ok)->isEnabled());
		}
		QCOMPARE(enabled, okEnabled);
	}

	void wrongPasswordShowsTheBoxAndKeepsTheDialog()
	{
		if (::geteuid() != 0)
		{
			QSKIP("needs root to make a user");
		}
		const auto* user = testUser();
		QVERIFY(user);
		qputenv(PlatformJournal::LoggedOnUserVariable, user->name().toUtf8());
		const auto wrongPassword = user->password() + QStringLiteral("-wrong");

		PasswordDialog dialog(&m_window);
		dialog.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dialog, Timeout));
		QTest::keyClicks(field(&dialog, "password"), wrongPassword);

		QString title;
		QString text;
		QWidget* boxParent = nullptr;
		ModalHandler closeBox("QMessageBox", [&](QWidget* widget) {
			auto* box = static_cast<QMessageBox*>(widget);
			title = box->windowTitle();
			text = box->text();
			boxParent = box->parentWidget();
			box->accept();
		});

		MessageRecorder messages;
		QTest::mouseClick(button(&dialog, QDialogButtonBox::Ok), Qt::LeftButton);

		QVERIFY(closeBox.handled());
		QCOMPARE(title, QStringLiteral("Authentication error"));
		QCOMPARE(text, QStringLiteral("Logon failed with given username and password. Please try again!"));
		QCOMPARE(boxParent, dialog.window());
		QVERIFY(dialog.isVisible());
		QVERIFY(dialog.result() != QDialog::Accepted);
		QCOMPARE(dialog.username(), user->name());
		QCOMPARE(field(&dialog, "password")->text(), wrongPassword);

		QCOMPARE(PlatformJournal::read(journalFile()), QStringList{QStringLiteral("authenticate %1 refused").arg(user->name())});
		for (const auto& message : messages.messages())
		{
			QVERIFY2(message.contains(wrongPassword) == false, qPrintable(message));
		}
	}

	void logonAuthentication_data()
	{
		QTest::addColumn<QStringList>("steps");
		QTest::addColumn<bool>("result");
		QTest::addColumn<QStringList>("journal");

		// "right" and "wrong" stand for the test user's password and another one
		QTest::newRow("right password") << QStringList{QStringLiteral("right"), QStringLiteral("ok")} << true
										<< QStringList{QStringLiteral("accepted")};
		QTest::newRow("wrong password, then the right one")
			<< QStringList{QStringLiteral("wrong"), QStringLiteral("ok"), QStringLiteral("right"), QStringLiteral("ok")}
			<< true << QStringList{QStringLiteral("refused"), QStringLiteral("accepted")};
		QTest::newRow("cancel") << QStringList{QStringLiteral("right"), QStringLiteral("cancel")} << false << QStringList();
		QTest::newRow("escape") << QStringList{QStringLiteral("right"), QStringLiteral("escape")} << false << QStringList();
	}

	void logonAuthentication()
	{
		QFETCH(QStringList, steps);
		QFETCH(bool, result);
		QFETCH(QStringList, journal);

		if (::geteuid() != 0)
		{
			QSKIP("needs root to make a user");
		}
		const auto* user = testUser();
		QVERIFY(user);
		qputenv(PlatformJournal::LoggedOnUserVariable, user->name().toUtf8());
		// the dialog comes up over the active window
		m_window.activateWindow();
		QVERIFY(QTest::qWaitForWindowActive(&m_window, Timeout));

		ModalHandler closeBox("QMessageBox", [](QWidget* box) { static_cast<QMessageBox*>(box)->accept(); });
		QWidget* dialogParent = nullptr;
		ModalHandler answer("PasswordDialog", [&](QWidget* dialog) {
			dialogParent = dialog->parentWidget();
			for (const auto& step : steps)
			{
				if (step == QLatin1String("ok"))
				{
					QTest::mouseClick(button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
				}
				else if (step == QLatin1String("cancel"))
				{
					QTest::mouseClick(button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
				}
				else if (step == QLatin1String("escape"))
				{
					QTest::keyClick(dialog, Qt::Key_Escape);
				}
				else
				{
					field(dialog, "password")->setText(step == QLatin1String("right") ? user->password()
																					   : QStringLiteral("not-the-password"));
				}
			}
		});

		QCOMPARE(TalvoCore::instance()->initLogonAuthentication(), result);
		QVERIFY(answer.handled());
		QCOMPARE(dialogParent, &m_window);

		const auto& credentials = TalvoCore::authenticationCredentials();
		QCOMPARE(credentials.hasCredentials(AuthenticationCredentials::Type::LogonPassword), result);
		if (result)
		{
			QCOMPARE(credentials.logonUsername(), user->name());
			QCOMPARE(credentials.logonPassword().toByteArray(), user->password().toUtf8());
		}

		QStringList expectedJournal;
		for (const auto& outcome : journal)
		{
			expectedJournal.append(QStringLiteral("authenticate %1 %2").arg(user->name(), outcome));
		}
		QCOMPARE(PlatformJournal::read(journalFile()), expectedJournal);
	}

	void noDialogWhereNoWindowCanBeSeen_data()
	{
		QTest::addColumn<QString>("platform");

		QTest::newRow("offscreen") << "offscreen";
		QTest::newRow("minimal") << "minimal";
	}

	void noDialogWhereNoWindowCanBeSeen()
	{
		QFETCH(QString, platform);

		QProcess child;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QString::fromLatin1(ChildRoleVariable), QStringLiteral("1"));
		environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
		environment.remove(QStringLiteral("DISPLAY"));
		child.setProcessEnvironment(environment);
		child.setProcessChannelMode(QProcess::MergedChannels);
		child.start(QCoreApplication::applicationFilePath(), {});
		QVERIFY2(child.waitForFinished(ChildTimeout), "log-on authentication waits for something");
		const auto output = QString::fromUtf8(child.readAll());
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
	}

private:
	QString journalFile() const
	{
		return m_directory.filePath(QStringLiteral("journal"));
	}

	// call only as root
	const TestUser* testUser()
	{
		if (m_user == nullptr)
		{
			m_user = std::make_unique<TestUser>();
		}
		return m_user->isValid() ? m_user.get() : nullptr;
	}

	QTemporaryDir m_directory;
	QWidget m_window;
	std::unique_ptr<TestUser> m_user;

};

VirtualDisplay* tst_PasswordDialog::s_display = nullptr;



// A program on a platform without visible windows asks nobody and does not wait.
class tst_LogonAuthenticationWithoutWindows : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void refusesAtOnce()
	{
		ModalHandler answer("PasswordDialog", [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^cannot ask for log-on credentials")));

		QCOMPARE(TalvoCore::instance()->initLogonAuthentication(), false);
		QVERIFY2(answer.handled() == false, "a dialog was shown");
		QCOMPARE(TalvoCore::authenticationCredentials().hasCredentials(AuthenticationCredentials::Type::LogonPassword),
				 false);
	}

};


int main(int argc, char* argv[])
{
	if (qEnvironmentVariableIsSet(ChildRoleVariable))
	{
		return runSandboxedTest<tst_LogonAuthenticationWithoutWindows, QApplication>(argc, argv,
																					 TalvoCore::Component::Master);
	}

	// the display must exist before the application connects to it, and go only after it
	VirtualDisplay display;
	tst_PasswordDialog::s_display = &display;
	if (display.isValid())
	{
		qputenv("DISPLAY", display.name().toLatin1());
		qputenv("QT_QPA_PLATFORM", "xcb");
	}

	return runSandboxedTest<tst_PasswordDialog, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_PasswordDialog.moc"
