// The plugin as the delivered programs load it under Wine: talvo-cli.exe lists it, and a setting of its
// group that talvo-cli.exe writes lands in the system registry, where reg.exe reads it.
#include <QProcess>
#include <QTest>

namespace {

constexpr int ProgramTimeout = 120000;
const QString SettingsKey = QStringLiteral("HKLM\\Software\\Quessa Ixo\\Lumeno\\Windows");

struct Run
{
	int exitCode{-1};
	QString output;
	QString errors;
};

Run run(const QString& program, const QStringList& arguments)
{
	QProcess process;
	process.setProcessChannelMode(QProcess::SeparateChannels);
	process.start(program, arguments);
	if (process.waitForFinished(ProgramTimeout) == false)
	{
		process.kill();
		process.waitForFinished(ProgramTimeout);
		return {};
	}
	// an exit code of -1 counts as a crash on Windows
	return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : int(process.exitCode()),
			QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
}

QString cli()
{
	return QCoreApplication::applicationDirPath() + QStringLiteral("/bin/talvo-cli.exe");
}

}


class tst_Win32PlatformInPrograms : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void cleanupTestCase()
	{
		run(QStringLiteral("reg"), {QStringLiteral("delete"), SettingsKey, QStringLiteral("/v"),
									QStringLiteral("InterferingWindowsHandling"), QStringLiteral("/f")});
	}

	void pluginListAndShow()
	{
		const auto list = run(cli(), {QStringLiteral("plugin"), QStringLiteral("list")});
		QCOMPARE(list.exitCode, 0);
		QVERIFY2(list.output.split(QLatin1Char('\n')).contains(QStringLiteral("Win32PlatformPlugin")) ||
					 list.output.split(QStringLiteral("\r\n")).contains(QStringLiteral("Win32PlatformPlugin")),
				 qPrintable(list.output));

		const auto show = run(cli(), {QStringLiteral("plugin"), QStringLiteral("show")});
		QCOMPARE(show.exitCode, 0);
		const auto lines = show.output.split(QLatin1Char('\n'));
		const auto row = std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
			return line.contains(QStringLiteral("Win32PlatformPlugin"));
		});
		QVERIFY2(row != lines.cend(), qPrintable(show.output));
		QVERIFY2(row->contains(QStringLiteral("1baa01e0-02d6-4494-a766-788f5b225991")), qPrintable(*row));
		QVERIFY2(row->contains(QRegularExpression(QStringLiteral("\\b1\\.1\\b"))), qPrintable(*row));
	}

	void settingReachesTheRegistry()
	{
		const auto set = run(cli(), {QStringLiteral("config"), QStringLiteral("set"),
									 QStringLiteral("Windows/InterferingWindowsHandling"), QStringLiteral("2")});
		// Storing is done before the configuration is applied to the system; applying needs function groups
		// that are not written yet (firewall rules), which the program names instead of claiming success.
		if (set.exitCode != 0)
		{
			QVERIFY2((set.output + set.errors).contains(QStringLiteral("Could not configure the firewall")),
					 qPrintable(set.output + set.errors));
		}

		const auto query = run(QStringLiteral("reg"), {QStringLiteral("query"), SettingsKey, QStringLiteral("/v"),
													   QStringLiteral("InterferingWindowsHandling")});
		QCOMPARE(query.exitCode, 0);
		QVERIFY2(query.output.contains(QRegularExpression(QStringLiteral("InterferingWindowsHandling\\s+REG_\\w+\\s+(0x)?2\\b"))),
				 qPrintable(query.output));

		const auto get = run(cli(), {QStringLiteral("config"), QStringLiteral("get"),
									 QStringLiteral("Windows/InterferingWindowsHandling")});
		QCOMPARE(get.exitCode, 0);
		QCOMPARE(get.output.trimmed(), QStringLiteral("2"));
	}

};


QTEST_GUILESS_MAIN(tst_Win32PlatformInPrograms)
#include "tst_Win32PlatformInPrograms.moc"
