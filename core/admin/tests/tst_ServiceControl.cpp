// Service control through the journaling platform plugin and a systemctl that takes its time: the platform
// calls of each operation, dots on standard output or a toast over the parent widget while they run,
// and the product service's start mode.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "FakeSystemctl.h"
#include "MessageRecorder.h"
#include "PlatformJournal.h"
#include "SandboxedTestMain.h"
#include "TalvoCore.h"
#include "TalvoServiceControl.h"
#include "Toast.h"

namespace {

// set in the child whose standard output holds the text feedback alone
const auto TextChildVariable = "TALVO_SERVICE_CONTROL_TEST_TEXT";
constexpr int ChildTimeout = 60000;
// each systemctl call takes this long
constexpr int SystemctlDelay = 1;
constexpr int ToastTimeout = 10000;

QString unitDirectory(const ConfigurationTestEnvironment& environment)
{
	return environment.path() + QStringLiteral("/units");
}

void runOperation(TalvoServiceControl& control, const QString& operation)
{
	if (operation == QLatin1String("start"))
	{
		control.startService();
	}
	else if (operation == QLatin1String("stop"))
	{
		control.stopService();
	}
	else if (operation == QLatin1String("restart"))
	{
		control.restartService();
	}
	else if (operation == QLatin1String("register"))
	{
		control.registerService();
	}
	else if (operation == QLatin1String("unregister"))
	{
		control.unregisterService();
	}
	else
	{
		qFatal("unknown operation");
	}
}

// the calls systemctl records, each followed by its end as it takes a while
QStringList delayedCalls(const QStringList& calls)
{
	QStringList lines;
	for (const auto& call : calls)
	{
		lines << call << QStringLiteral("done ") + call;
	}
	return lines;
}

}


class tst_ServiceControl : public QObject
{
	Q_OBJECT
public:
	explicit tst_ServiceControl(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private:
	static bool isTextChild()
	{
		return qEnvironmentVariableIsSet(TextChildVariable);
	}

	QString unitFile() const
	{
		return unitDirectory(*m_environment) + QStringLiteral("/talvo.service");
	}

	ConfigurationTestEnvironment* m_environment;
	QString m_journalFile;
	std::unique_ptr<FakeSystemctl> m_systemctl;

private Q_SLOTS:
	void init()
	{
		if (isTextChild())
		{
			// the parent's systemctl, found on the search path it handed down
			return;
		}

		m_journalFile = m_environment->path() + QStringLiteral("/journal-") +
						QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
						QString::fromLatin1(QTest::currentDataTag());
		qputenv(PlatformJournal::FileVariable, QFile::encodeName(m_journalFile));
		m_systemctl = std::make_unique<FakeSystemctl>();
		QVERIFY(m_systemctl->isValid());
	}

	void cleanup()
	{
		m_systemctl.reset();
		qunsetenv(PlatformJournal::FileVariable);
		QFile::remove(unitFile());
	}

	void productService()
	{
		QCOMPARE(TalvoServiceControl::name(), QStringLiteral("talvo"));
		QCOMPARE(TalvoServiceControl::displayName(), QStringLiteral("Lumeno Service"));
		QCOMPARE(TalvoServiceControl::filePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/talvo-service"));
	}

	void operationWithTextFeedback_data()
	{
		QTest::addColumn<QString>("operation");
		QTest::addColumn<QByteArray>("message");
		QTest::addColumn<QStringList>("calls");

		QTest::newRow("start") << "start" << QByteArray("Starting Lumeno Service")
							   << QStringList{QStringLiteral("start -- talvo")};
		QTest::newRow("stop") << "stop" << QByteArray("Stopping Lumeno Service")
							  << QStringList{QStringLiteral("stop -- talvo")};
		// whatever the service's state, one call after the other
		QTest::newRow("restart") << "restart" << QByteArray("Restarting Lumeno Service")
								 << QStringList{QStringLiteral("stop -- talvo"), QStringLiteral("start -- talvo")};
		QTest::newRow("register") << "register" << QByteArray("Registering Lumeno Service")
								  << QStringList{QStringLiteral("daemon-reload"), QStringLiteral("enable -- talvo.service")};
		QTest::newRow("unregister") << "unregister" << QByteArray("Unregistering Lumeno Service")
									<< QStringList{QStringLiteral("disable -- talvo.service"), QStringLiteral("daemon-reload")};
	}

	void operationWithTextFeedback()
	{
		QFETCH(QString, operation);
		QFETCH(QByteArray, message);
		QFETCH(QStringList, calls);

		if (isTextChild())
		{
			if (operation == QLatin1String("unregister"))
			{
				QFile unit(unitFile());
				QVERIFY(unit.open(QFile::WriteOnly));
			}
			TalvoServiceControl control(nullptr);
			runOperation(control, operation);
			if (operation == QLatin1String("register"))
			{
				QFile unit(unitFile());
				QVERIFY(unit.open(QFile::ReadOnly));
				QVERIFY(unit.readAll().contains("\nExecStart=\"" + TalvoServiceControl::filePath().toUtf8() + "\"\n"));
			}
			return;
		}

		m_systemctl->setDelay(SystemctlDelay);
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QLatin1String(TextChildVariable), QStringLiteral("1"));
		const auto report = m_environment->path() + QStringLiteral("/report-") + operation;
		QProcess child;
		child.setProcessEnvironment(environment);
		QElapsedTimer elapsed;
		elapsed.start();
		child.start(QCoreApplication::applicationFilePath(),
					{QStringLiteral("operationWithTextFeedback:") + operation, QStringLiteral("-o"),
					 report + QStringLiteral(",txt")});
		QVERIFY(child.waitForFinished(ChildTimeout));
		const auto childTime = elapsed.elapsed();
		QFile reportFile(report);
		QVERIFY(reportFile.open(QFile::ReadOnly));
		const auto reportText = reportFile.readAll();
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, reportText.constData());
		QVERIFY2(reportText.contains("PASS   : tst_ServiceControl::operationWithTextFeedback"), reportText.constData());

		// the message, then one dot for each 200 ms of waiting, and no line break anywhere
		const auto output = child.readAllStandardOutput();
		QVERIFY2(output.startsWith(message), output.constData());
		const auto dots = output.mid(message.size());
		QVERIFY2(dots.count('.') == dots.size(), output.constData());
		const auto waited = SystemctlDelay * 1000 * calls.size();
		QVERIFY2(dots.size() >= waited / ServiceControl::TextFeedbackInterval / 2, output.constData());
		QVERIFY2(dots.size() * ServiceControl::TextFeedbackInterval <= childTime + ServiceControl::TextFeedbackInterval,
				 output.constData());

		QCOMPARE(m_systemctl->calls(), delayedCalls(calls));
	}

	void toastWhileRunning()
	{
		m_systemctl->setDelay(SystemctlDelay);
		QWidget parent;
		parent.resize(400, 300);
		parent.show();
		QVERIFY(QTest::qWaitForWindowExposed(&parent));

		// looks at the toasts every now and then while the operation waits
		QList<QPointer<Toast>> seen;
		int samples = 0;
		int samplesWithoutToast = 0;
		QTimer sampler;
		connect(&sampler, &QTimer::timeout, this, [&]() {
			++samples;
			const auto toasts = parent.findChildren<Toast*>();
			bool shown = false;
			for (auto* toast : toasts)
			{
				if (seen.contains(toast) == false)
				{
					seen.append(toast);
				}
				shown = shown || toast->isVisible();
			}
			samplesWithoutToast += shown ? 0 : 1;
		});
		sampler.start(50);

		TalvoServiceControl control(&parent);
		control.startService();
		sampler.stop();

		QVERIFY(samples > 0);
		QCOMPARE(samplesWithoutToast, 0);
		QCOMPARE(seen.size(), 1);
		QPointer<Toast> toast = seen.first();
		QVERIFY(toast);
		QCOMPARE(toast->title(), QStringLiteral("Service control"));
		QCOMPARE(toast->text(), QStringLiteral("Starting Lumeno Service"));
		QCOMPARE(toast->duration(), 0);
		QCOMPARE(m_systemctl->calls(), delayedCalls({QStringLiteral("start -- talvo")}));

		// it fades out at once and goes away by itself, with nothing written to standard output meanwhile
		QSignalSpy closed(toast.data(), &Toast::closed);
		QVERIFY(closed.wait(toast->fadeOutDuration() + ToastTimeout));
		QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), ToastTimeout);
	}

	void setAutostart_data()
	{
		QTest::addColumn<bool>("registered");
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<QStringList>("journal");
		QTest::addColumn<QStringList>("calls");

		QTest::newRow("automatic") << true << true << QStringList{QStringLiteral("setServiceStartMode talvo Auto")}
								   << QStringList{QStringLiteral("enable -- talvo.service")};
		// systemd knows no separate disabled mode, and manual is what was asked for
		QTest::newRow("manual") << true << false << QStringList{QStringLiteral("setServiceStartMode talvo Manual")}
								<< QStringList{QStringLiteral("disable -- talvo.service")};
		QTest::newRow("not registered") << false << true << QStringList() << QStringList();
	}

	void setAutostart()
	{
		QFETCH(bool, registered);
		QFETCH(bool, enabled);
		QFETCH(QStringList, journal);
		QFETCH(QStringList, calls);

		m_systemctl->setServiceRegistered(registered);
		const MessageRecorder recorder;
		QCOMPARE(TalvoServiceControl(nullptr).setAutostart(enabled), true);

		QCOMPARE(PlatformJournal::read(m_journalFile), journal);
		QCOMPARE(m_systemctl->calls().filter(QRegularExpression(QStringLiteral("^(enable|disable) "))), calls);
		const auto infos = recorder.texts(QtInfoMsg).filter(QStringLiteral("is not registered"));
		QCOMPARE(infos.size(), registered ? 0 : 1);
	}

	void setAutostartRefused()
	{
		m_systemctl->setServiceRegistered(true);
		m_systemctl->setExitCode(QStringLiteral("disable"), 1);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^systemctl .*disable.* failed with exit code 1$")));
		QCOMPARE(TalvoServiceControl(nullptr).setAutostart(false), false);
	}
};


int main(int argc, char* argv[])
{
	// units go to the sandbox, never to the system's unit directory
	return runSandboxedTest<tst_ServiceControl, QApplication>(
		argc, argv, TalvoCore::Component::Configurator, ChildLogLevel::Quiet,
		[](const ConfigurationTestEnvironment& environment) {
			qputenv(PlatformJournal::UnitDirectoryVariable, QFile::encodeName(unitDirectory(environment)));
			return QDir().mkpath(unitDirectory(environment));
		});
}

#include "tst_ServiceControl.moc"
