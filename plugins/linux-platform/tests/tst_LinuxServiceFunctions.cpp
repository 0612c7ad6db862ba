// Service names reach systemctl only when systemd would accept them; queries of missing services say no;
// installing, removing, starting and stopping go through systemctl with unit files that keep their values.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "FakeSystemctl.h"
#include "LinuxServiceFunctions.h"

namespace {

constexpr int ProcessTimeout = 30000;

QString unitFileLine(const QString& path, const QString& key)
{
	QFile file(path);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	const auto lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
	for (const auto& line : lines)
	{
		if (line.startsWith(key + QLatin1Char('=')))
		{
			return line.mid(key.size() + 1);
		}
	}
	return {};
}

}

class tst_LinuxServiceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void isValidServiceName_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("valid");

		QTest::newRow("product service") << QStringLiteral("talvo") << true;
		QTest::newRow("with suffix") << QStringLiteral("talvo.service") << true;
		QTest::newRow("template instance") << QStringLiteral("getty@tty1.service") << true;
		QTest::newRow("escaped") << QStringLiteral("dev-disk-by\\x2dlabel.device") << true;
		QTest::newRow("empty") << QString() << false;
		QTest::newRow("option") << QStringLiteral("--help") << false;
		QTest::newRow("blank") << QStringLiteral("talvo service") << false;
		QTest::newRow("shell characters") << QStringLiteral("talvo;reboot") << false;
		QTest::newRow("path") << QStringLiteral("../talvo") << false;
		QTest::newRow("non-ASCII") << QStringLiteral("tälvo") << false;
		QTest::newRow("too long") << QString(LinuxServiceFunctions::MaxServiceNameLength + 1, QLatin1Char('a')) << false;
	}

	void isValidServiceName()
	{
		QFETCH(QString, name);
		QFETCH(bool, valid);

		if (valid == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid service name")));
		}
		QCOMPARE(LinuxServiceFunctions::isValidServiceName(name), valid);
	}

	void missingService_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("warning");

		QTest::newRow("unknown unit") << QStringLiteral("talvo-no-such-unit-4711.service") << QString();
		QTest::newRow("option") << QStringLiteral("--version") << QStringLiteral("^invalid service name");
	}

	void missingService()
	{
		QFETCH(QString, name);
		QFETCH(QString, warning);

		const auto haveSystemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty() == false;
		if (haveSystemctl == false)
		{
			warning = QStringLiteral("^systemctl not found");
		}

		if (warning.isEmpty() == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
		}
		QCOMPARE(m_functions.isServiceInstalled(name), false);

		if (warning.isEmpty() == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
		}
		QCOMPARE(m_functions.isServiceActive(name), false);
	}

	void installService_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("filePath");
		QTest::addColumn<QString>("displayName");
		QTest::addColumn<PlatformServiceFunctions::ServiceStartMode>("startMode");
		QTest::addColumn<QString>("execStart");
		QTest::addColumn<QString>("description");
		QTest::addColumn<QStringList>("calls");

		using Mode = PlatformServiceFunctions::ServiceStartMode;
		const auto reload = QStringLiteral("daemon-reload");

		QTest::newRow("automatic start") << "talvo" << "/usr/bin/talvo-service" << "Lumeno Service" << Mode::Auto
										 << "\"/usr/bin/talvo-service\"" << "Lumeno Service"
										 << QStringList{reload, QStringLiteral("enable -- talvo.service")};
		QTest::newRow("manual start") << "talvo.service" << "/usr/bin/talvo-service" << "Lumeno Service" << Mode::Manual
									  << "\"/usr/bin/talvo-service\"" << "Lumeno Service"
									  << QStringList{reload, QStringLiteral("disable -- talvo.service")};
		QTest::newRow("disabled") << "talvo" << "/usr/bin/talvo-service" << "Lumeno Service" << Mode::Disabled
								  << "\"/usr/bin/talvo-service\"" << "Lumeno Service"
								  << QStringList{reload, QStringLiteral("disable -- talvo.service")};
		// systemd expands specifiers, not variables, in the program path
		QTest::newRow("special characters") << "talvo" << "/opt/my dir/t%n$HOME;x" << "100% sure $USER" << Mode::Auto
											<< "\"/opt/my dir/t%%n$HOME;x\"" << "100%% sure $USER"
											<< QStringList{reload, QStringLiteral("enable -- talvo.service")};
		QTest::newRow("quote in the path") << "talvo" << "/opt/my\"dir/talvo-service" << "Lumeno Service" << Mode::Auto
										   << QString() << QString() << QStringList();
		QTest::newRow("backslash in the path") << "talvo" << "/opt/my\\dir/talvo-service" << "Lumeno Service"
											   << Mode::Auto << QString() << QString() << QStringList();
		QTest::newRow("line break in the name") << "talvo" << "/usr/bin/talvo-service"
												<< "Lumeno\nExecStartPre=/bin/false" << Mode::Auto << QString()
												<< QString() << QStringList();
		QTest::newRow("backslash in the name") << "talvo" << "/usr/bin/talvo-service" << "Lumeno\\" << Mode::Auto
											   << QString() << QString() << QStringList();
		QTest::newRow("line break in the path") << "talvo" << "/usr/bin/talvo\n-service" << "Lumeno Service" << Mode::Auto
												<< QString() << QString() << QStringList();
		QTest::newRow("relative path") << "talvo" << "talvo-service" << "Lumeno Service" << Mode::Auto << QString()
									   << QString() << QStringList();
		QTest::newRow("invalid service name") << "../talvo" << "/usr/bin/talvo-service" << "Lumeno Service" << Mode::Auto
											  << QString() << QString() << QStringList();
	}

	void installService()
	{
		QFETCH(QString, name);
		QFETCH(QString, filePath);
		QFETCH(QString, displayName);
		QFETCH(PlatformServiceFunctions::ServiceStartMode, startMode);
		QFETCH(QString, execStart);
		QFETCH(QString, description);
		QFETCH(QStringList, calls);

		FakeSystemctl systemctl;
		LinuxServiceFunctions functions(systemctl.unitDirectory());

		const auto accepted = execStart.isEmpty() == false;
		QCOMPARE(functions.installService(name, filePath, startMode, displayName), accepted);
		QCOMPARE(systemctl.calls(), calls);

		const auto unitFile = systemctl.unitDirectory() + QStringLiteral("/talvo.service");
		QCOMPARE(QFile::exists(unitFile), accepted);
		if (accepted)
		{
			QCOMPARE(unitFileLine(unitFile, QStringLiteral("ExecStart")), execStart);
			QCOMPARE(unitFileLine(unitFile, QStringLiteral("Description")), description);
			QCOMPARE(QFile(unitFile).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
		}
	}

	// systemd's own check reads the unit as the service manager would
	void unitFileVerifies()
	{
		const auto analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
		if (analyze.isEmpty())
		{
			QSKIP("systemd-analyze is not installed");
		}

		QTemporaryDir directory;
		const auto program = directory.filePath(QStringLiteral("my talvo%n$HOME;x"));
		QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("true")), program));

		const auto unitFile = directory.filePath(QStringLiteral("talvo-verify.service"));
		QFile file(unitFile);
		QVERIFY(file.open(QFile::WriteOnly));
		file.write(LinuxServiceFunctions::unitFileContent(program, QStringLiteral("100% Lumeno")).toUtf8());
		file.close();

		QProcess verify;
		verify.setProcessChannelMode(QProcess::MergedChannels);
		verify.start(analyze, {QStringLiteral("verify"), unitFile});
		QVERIFY(verify.waitForFinished(ProcessTimeout));
		const auto output = verify.readAll();
		QVERIFY2(verify.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
	}

	void removeService()
	{
		FakeSystemctl systemctl;
		LinuxServiceFunctions functions(systemctl.unitDirectory());
		const auto unitFile = systemctl.unitDirectory() + QStringLiteral("/talvo.service");

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("has no unit file")));
		QCOMPARE(functions.removeService(QStringLiteral("talvo")), false);

		QVERIFY(functions.installService(QStringLiteral("talvo"), QStringLiteral("/usr/bin/talvo-service"),
										 PlatformServiceFunctions::ServiceStartMode::Auto, QStringLiteral("Lumeno Service")));

		// a unit that systemd does not let go of stays
		systemctl.setExitCode(1);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("failed with exit code 1$")));
		QCOMPARE(functions.removeService(QStringLiteral("talvo")), false);
		QVERIFY(QFile::exists(unitFile));

		systemctl.setExitCode(0);
		QVERIFY(functions.removeService(QStringLiteral("talvo")));
		QCOMPARE(QFile::exists(unitFile), false);
		QCOMPARE(systemctl.calls().mid(2), (QStringList{QStringLiteral("disable -- talvo.service"),
														 QStringLiteral("disable -- talvo.service"),
														 QStringLiteral("daemon-reload")}));
	}

	void startAndStop_data()
	{
		QTest::addColumn<int>("exitCode");

		QTest::newRow("succeeding") << 0;
		QTest::newRow("failing") << 5;
	}

	void startAndStop()
	{
		QFETCH(int, exitCode);

		FakeSystemctl systemctl;
		systemctl.setExitCode(exitCode);
		LinuxServiceFunctions functions(systemctl.unitDirectory());

		if (exitCode != 0)
		{
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("failed with exit code")));
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("failed with exit code")));
		}
		QCOMPARE(functions.startNamedService(QStringLiteral("talvo")), exitCode == 0);
		QCOMPARE(functions.stopNamedService(QStringLiteral("talvo")), exitCode == 0);

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid service name")));
		QCOMPARE(functions.startNamedService(QStringLiteral("-talvo")), false);

		QCOMPARE(systemctl.calls(), (QStringList{QStringLiteral("start -- talvo"), QStringLiteral("stop -- talvo")}));
	}

	void runAsService()
	{
		int calls = 0;
		QVERIFY(m_functions.runAsService(QStringLiteral("talvo"), [&calls]() { ++calls; }));
		QCOMPARE(calls, 1);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^no service main function")));
		QCOMPARE(m_functions.runAsService(QStringLiteral("talvo"), {}), false);

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid service name")));
		QCOMPARE(m_functions.runAsService(QStringLiteral("talvo service"), [&calls]() { ++calls; }), false);
		QCOMPARE(calls, 1);
	}

private:
	LinuxServiceFunctions m_functions;

};


QTEST_GUILESS_MAIN(tst_LinuxServiceFunctions)
#include "tst_LinuxServiceFunctions.moc"
