#include <cerrno>
#include <csignal>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "ProcessHelper.h"

namespace {

const auto Shell = QStringLiteral("/bin/sh");

// Short enough to keep the test quick, long enough for a shell to write its pid file.
constexpr int ShortTimeout = 1000;
// What "ended quickly" means: the time-out plus the bounded waits for ending, with room for a loaded machine.
constexpr qint64 EndingBound = ShortTimeout + ProcessHelper::TerminateTimeout + ProcessHelper::KillTimeout + 8000;
constexpr int PidFileTimeout = 5000;

bool isProcessAlive(qint64 pid)
{
	return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

qint64 readPid(const QString& pidFilePath)
{
	QFile pidFile(pidFilePath);
	if (pidFile.open(QFile::ReadOnly) == false)
	{
		return 0;
	}
	return pidFile.readAll().trimmed().toLongLong();
}

}


class tst_ProcessHelper : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void run_data()
	{
		QTest::addColumn<QString>("program");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<int>("exitCode");

		QTest::newRow("success") << Shell << QStringList({QStringLiteral("-c"), QStringLiteral("exit 0")}) << 0;
		QTest::newRow("failure code") << Shell << QStringList({QStringLiteral("-c"), QStringLiteral("exit 3")}) << 3;
		QTest::newRow("arguments passed apart")
			<< Shell << QStringList({QStringLiteral("-c"), QStringLiteral("exit $#"), QStringLiteral("sh"),
									 QStringLiteral("a b"), QStringLiteral("c")}) << 2;
		QTest::newRow("missing program") << QStringLiteral("/nonexistent/program") << QStringList() << -1;
	}

	void run()
	{
		QFETCH(QString, program);
		QFETCH(QStringList, arguments);
		QFETCH(int, exitCode);

		if (exitCode < 0)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not start program ")));
		}

		QCOMPARE(ProcessHelper(program, arguments).run(), exitCode);
	}

	void runAndReadAll_data()
	{
		QTest::addColumn<QString>("program");
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QByteArray>("output");

		QTest::newRow("standard output") << Shell << QStringList({QStringLiteral("-c"), QStringLiteral("echo hello")})
										 << QByteArray("hello\n");
		QTest::newRow("standard error only")
			<< Shell << QStringList({QStringLiteral("-c"), QStringLiteral("echo oops >&2")}) << QByteArray();
		QTest::newRow("standard error kept apart")
			<< Shell << QStringList({QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; echo more")})
			<< QByteArray("out\nmore\n");
		QTest::newRow("output of a failing program")
			<< Shell << QStringList({QStringLiteral("-c"), QStringLiteral("printf partial; exit 1")})
			<< QByteArray("partial");
		// more than a pipe holds, so the program only finishes while its output is being read
		QTest::newRow("output beyond the pipe buffer")
			<< Shell << QStringList({QStringLiteral("-c"), QStringLiteral("head -c 1048576 /dev/zero")})
			<< QByteArray(1048576, '\0');
		QTest::newRow("missing program") << QStringLiteral("/nonexistent/program") << QStringList() << QByteArray();
	}

	void runAndReadAll()
	{
		QFETCH(QString, program);
		QFETCH(QStringList, arguments);
		QFETCH(QByteArray, output);

		if (program.startsWith(QStringLiteral("/nonexistent")))
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not start program ")));
		}

		QCOMPARE(ProcessHelper(program, arguments).runAndReadAll(), output);
	}

	// A program outliving the wait is reported as a failure and ended, not left running.
	void programOutlivingTheWait_data()
	{
		QTest::addColumn<QString>("script");
		QTest::addColumn<bool>("readOutput");

		QTest::newRow("run") << QStringLiteral("exec sleep 30") << false;
		QTest::newRow("run ignoring terminate") << QStringLiteral("trap '' TERM; exec sleep 30") << false;
		QTest::newRow("read output") << QStringLiteral("echo partial; exec sleep 30") << true;
	}

	void programOutlivingTheWait()
	{
		QFETCH(QString, script);
		QFETCH(bool, readOutput);

		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		const auto pidFilePath = dir.filePath(QStringLiteral("pid"));

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("still running after %1 ms")
															  .arg(ShortTimeout)));

		QElapsedTimer timer;
		timer.start();

		ProcessHelper helper(Shell, {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; ") + script,
									 pidFilePath}, ShortTimeout);
		if (readOutput)
		{
			QCOMPARE(helper.runAndReadAll(), QByteArray());
		}
		else
		{
			QCOMPARE(helper.run(), ProcessHelper::FailureExitCode);
		}

		const auto elapsed = timer.elapsed();
		QVERIFY2(elapsed >= ShortTimeout, qPrintable(QString::number(elapsed)));
		QVERIFY2(elapsed < EndingBound, qPrintable(QString::number(elapsed)));

		// checked while the helper still exists, whose destruction would end the program anyway
		const auto pid = readPid(pidFilePath);
		QVERIFY(pid > 0);
		QCOMPARE(isProcessAlive(pid), false);
	}

	void destructionEndsProgram()
	{
		QTemporaryDir dir;
		QVERIFY(dir.isValid());
		const auto pidFilePath = dir.filePath(QStringLiteral("pid"));

		qint64 pid = 0;
		{
			ProcessHelper helper(Shell, {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 30"),
										 pidFilePath});
			QVERIFY(QTest::qWaitFor([&]() { return (pid = readPid(pidFilePath)) > 0; }, PidFileTimeout));
			QVERIFY(isProcessAlive(pid));
		}

		QCOMPARE(isProcessAlive(pid), false);
	}
};


QTEST_GUILESS_MAIN(tst_ProcessHelper)
#include "tst_ProcessHelper.moc"
