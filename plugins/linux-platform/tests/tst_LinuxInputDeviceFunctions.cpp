// Blocking input through input-freeze-helper: the helper is started for this process when none serves it,
// never in place of one that serves another process, and ends with the functions object.
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "LinuxInputDeviceFunctions.h"
#include "UinputDevice.h"

namespace {

constexpr int ProcessTimeout = 10000;

QString helperProgram()
{
	return qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/input-freeze-helper");
}

bool inputDevicesExist()
{
	return QDir(QStringLiteral("/dev/input")).entryList({QStringLiteral("event*")}, QDir::System).isEmpty() == false;
}

bool socketExists()
{
	struct stat status{};
	return ::lstat(QFile::encodeName(LinuxInputDeviceFunctions::helperSocketPath()).constData(), &status) == 0 &&
		   S_ISSOCK(status.st_mode);
}

}


class tst_LinuxInputDeviceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_runtimeDirectory = std::make_unique<QTemporaryDir>();
		qputenv("TALVO_INPUT_FREEZE_RUNTIME_DIR", QFile::encodeName(m_runtimeDirectory->filePath(QStringLiteral("run"))));
	}

	void cleanup()
	{
		qunsetenv("TALVO_INPUT_FREEZE_RUNTIME_DIR");
		m_runtimeDirectory.reset();
	}

	void withoutHelper()
	{
		if (::geteuid() == 0)
		{
			QSKIP("root starts the helper itself");
		}

		LinuxInputDeviceFunctions functions(helperProgram(), LinuxInputDeviceFunctions::HelperClient::ThisProcess);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("only root may start it$")));
		functions.blockInput();
		QCOMPARE(functions.isInputBlocked(), false);
	}

	void startsHelper()
	{
		if (::geteuid() != 0)
		{
			QSKIP("only root may start input-freeze-helper");
		}

		{
			LinuxInputDeviceFunctions functions(helperProgram(), LinuxInputDeviceFunctions::HelperClient::ThisProcess);
			// nothing blocked, nothing to undo, no helper needed
			functions.unblockInput();
			QCOMPARE(socketExists(), false);

			if (inputDevicesExist() == false)
			{
				QTest::ignoreMessage(QtCriticalMsg, "input-freeze-helper could not grab any input device");
			}
			functions.blockInput();
			QVERIFY(socketExists());
			QCOMPARE(functions.isInputBlocked(), inputDevicesExist());

			functions.unblockInput();
			QCOMPARE(functions.isInputBlocked(), false);
		}

		// the helper went with the functions object
		QTRY_COMPARE_WITH_TIMEOUT(socketExists(), false, ProcessTimeout);
	}

	// a helper serving another process keeps its socket and its client; this process grabs nothing
	void leavesHelperOfAnotherProcess()
	{
		if (::geteuid() != 0)
		{
			QSKIP("only root may start input-freeze-helper");
		}

		QProcess otherClient;
		otherClient.start(QStringLiteral("sleep"), {QStringLiteral("60")});
		QVERIFY(otherClient.waitForStarted(ProcessTimeout));

		QProcess otherHelper;
		otherHelper.start(helperProgram(), {QString::number(otherClient.processId())});
		QVERIFY(otherHelper.waitForStarted(ProcessTimeout));
		QTRY_VERIFY_WITH_TIMEOUT(socketExists(), ProcessTimeout);
		struct stat before{};
		QCOMPARE(::lstat(QFile::encodeName(LinuxInputDeviceFunctions::helperSocketPath()).constData(), &before), 0);

		UinputDevice device;
		{
			LinuxInputDeviceFunctions functions(helperProgram(), LinuxInputDeviceFunctions::HelperClient::ThisProcess);
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("ended right after its start$")));
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^cannot block input: no answer")));
			functions.blockInput();
			QCOMPARE(functions.isInputBlocked(), false);
			if (device.isValid())
			{
				QCOMPARE(device.isGrabbedElsewhere(), false);
			}
		}

		struct stat after{};
		QCOMPARE(::lstat(QFile::encodeName(LinuxInputDeviceFunctions::helperSocketPath()).constData(), &after), 0);
		QCOMPARE(after.st_ino, before.st_ino);
		QCOMPARE(otherHelper.state(), QProcess::Running);

		otherClient.kill();
		QVERIFY(otherClient.waitForFinished(ProcessTimeout));
		QVERIFY(otherHelper.waitForFinished(ProcessTimeout));
	}

	// outside a root talvo-server the helper is neither asked nor started
	void onlyServerUsesHelper()
	{
		LinuxInputDeviceFunctions functions(helperProgram());
		functions.blockInput();
		QCOMPARE(functions.isInputBlocked(), false);
		functions.unblockInput();
		QCOMPARE(socketExists(), false);
	}

private:
	std::unique_ptr<QTemporaryDir> m_runtimeDirectory;

};


QTEST_GUILESS_MAIN(tst_LinuxInputDeviceFunctions)
#include "tst_LinuxInputDeviceFunctions.moc"
