// The process and security helpers of the Windows core functions against the real system under Wine:
// privileges of the own token, terminating a real child, identifiers in both forms, the environment the
// system builds for a process's user, and the wide copies of strings for Win32 calls.
#include <QProcess>
#include <QTest>

#include "MessageRecorder.h"
#include "WindowsCoreFunctions.h"

namespace {

constexpr int ProcessTimeout = 60000;

}


class tst_WindowsCoreFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void terminateProcessWithoutProcess()
	{
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsCoreFunctions::terminateProcess(PlatformCoreFunctions::InvalidProcessId, 1000), false);
		QCOMPARE(recorder.all(), QString());
	}

	void terminateProcessOfAChild()
	{
		// a child that waits on its standard input, which stays open
		QProcess child;
		child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-stdin-echo.exe"), {});
		QVERIFY2(child.waitForStarted(ProcessTimeout), qPrintable(child.errorString()));

		QVERIFY(WindowsCoreFunctions::terminateProcess(child.processId(), 10000));
		QVERIFY(child.waitForFinished(ProcessTimeout));
		QCOMPARE(child.exitCode(), 0);
	}

	void terminateProcessThatDoesNotExist()
	{
		// process ids are multiples of four: this one is never handed out
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsCoreFunctions::terminateProcess(0xFFFFFFF1, 0), false);
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("could not open process with ID 4294967281")),
				 qPrintable(recorder.all()));
	}

	void securityIdentifiers_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QByteArray>("binary");

		// revision 1, two sub-authorities, authority NT (5), 32 and 544, little-endian
		QTest::newRow("Administrators") << "S-1-5-32-544"
										<< QByteArray::fromHex("01020000000000052000000020020000");
		QTest::newRow("Everyone") << "S-1-1-0" << QByteArray::fromHex("010100000000000100000000");
		QTest::newRow("domain user") << "S-1-5-21-1004336348-1177238915-682003330-512"
									 << QByteArray::fromHex("010500000000000515000000dcf4dc3b833d2b46"
															"828ba628" "00020000");
	}

	void securityIdentifiers()
	{
		QFETCH(QString, text);
		QFETCH(QByteArray, binary);

		SecurityIdentifierBuffer buffer;
		buffer.fill(0xAA);
		QVERIFY(WindowsCoreFunctions::stringToSecurityIdentifier(text, buffer));
		QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()), binary.size()), binary);
		// the rest of the buffer is cleared
		QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()) + binary.size(), int(buffer.size()) - binary.size()),
				 QByteArray(int(buffer.size()) - binary.size(), 0));

		QCOMPARE(WindowsCoreFunctions::securityIdentifierToString(buffer), text);
	}

	void malformedSecurityIdentifiers_data()
	{
		QTest::addColumn<QString>("text");

		QTest::newRow("no identifier") << "Administrators";
		QTest::newRow("missing authority") << "S-1-";
		QTest::newRow("letters") << "S-1-5-x-544";
	}

	void malformedSecurityIdentifiers()
	{
		QFETCH(QString, text);

		SecurityIdentifierBuffer buffer;
		buffer.fill(0xAA);
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsCoreFunctions::stringToSecurityIdentifier(text, buffer), false);
		QCOMPARE(buffer, SecurityIdentifierBuffer{});
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("Could not convert SID string to SID:")),
				 qPrintable(recorder.all()));

		// an all-zero buffer holds no identifier
		QCOMPARE(WindowsCoreFunctions::securityIdentifierToString(buffer), QString());
		QVERIFY(recorder.texts(QtCriticalMsg).value(1).startsWith(QStringLiteral("Could not convert SID to string:")));
	}

	void toWCharArray_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QList<ushort>>("units");

		QTest::newRow("empty") << QString() << QList<ushort>{0};
		QTest::newRow("ASCII") << "ab" << QList<ushort>{'a', 'b', 0};
		QTest::newRow("outside Latin-1 and the basic plane") << QStringLiteral("ä€𝄞")
															 << QList<ushort>{0x00E4, 0x20AC, 0xD834, 0xDD1E, 0};
	}

	void toWCharArray()
	{
		QFETCH(QString, text);
		QFETCH(QList<ushort>, units);

		const auto array = WindowsCoreFunctions::toWCharArray(text);
		QList<ushort> copied;
		for (int i = 0; i < units.size(); ++i)
		{
			copied.append(ushort(array[size_t(i)]));
		}
		QCOMPARE(copied, units);
	}

	// the environment the system builds for the user, not the process's own
	void environmentOfTheOwnProcess()
	{
		qputenv("TALVO_TEST_LIVE_ONLY", "1");
		const auto variables = WindowsCoreFunctions::queryProcessEnvironmentVariables(GetCurrentProcessId());
		qunsetenv("TALVO_TEST_LIVE_ONLY");

		QVERIFY(variables.isEmpty() == false);
		const auto hasVariable = [&variables](const QString& name) {
			return std::any_of(variables.cbegin(), variables.cend(), [&name](const QString& entry) {
				return entry.startsWith(name + QLatin1Char('='), Qt::CaseInsensitive);
			});
		};
		QVERIFY2(hasVariable(QStringLiteral("USERPROFILE")), qPrintable(variables.join(QLatin1Char('\n'))));
		QCOMPARE(hasVariable(QStringLiteral("TALVO_TEST_LIVE_ONLY")), false);
		for (const auto& entry : variables)
		{
			QVERIFY2(entry.indexOf(QLatin1Char('='), 1) > 0, qPrintable(entry));
		}
	}

	void environmentOfAMissingProcess()
	{
		// process ids are multiples of four: this one is never handed out
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsCoreFunctions::queryProcessEnvironmentVariables(0xFFFFFFF1), QStringList());
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("OpenProcess()")), qPrintable(recorder.all()));
	}

	void privileges_data()
	{
		QTest::addColumn<QString>("privilege");
		QTest::addColumn<bool>("enabled");
		QTest::addColumn<QString>("message");

		QTest::newRow("held by the token") << "SeShutdownPrivilege" << true << QString();
		QTest::newRow("unknown name") << "SeNoSuchPrivilege" << false
									  << "could not lookup privilege value \"SeNoSuchPrivilege\"";
		// the adjustment call succeeds and only its last error tells that nothing was assigned
		QTest::newRow("not held by the token") << "SeCreateTokenPrivilege" << false
											   << "could not enable or disable privilege \"SeCreateTokenPrivilege\"";
	}

	void privileges()
	{
		QFETCH(QString, privilege);
		QFETCH(bool, enabled);
		QFETCH(QString, message);

		const auto name = WindowsCoreFunctions::toWCharArray(privilege);
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsCoreFunctions::enablePrivilege(name.get(), true), enabled);
		if (message.isEmpty())
		{
			QCOMPARE(recorder.all(), QString());
			QVERIFY(WindowsCoreFunctions::enablePrivilege(name.get(), false));
		}
		else
		{
			QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(message), qPrintable(recorder.all()));
		}
	}

	// the case above really is a token without the privilege: the system's call itself succeeds
	void adjustmentSucceedsForAPrivilegeNotHeld()
	{
		HANDLE token = nullptr;
		QVERIFY(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
		const SmartHandle tokenHandle(token);
		TOKEN_PRIVILEGES privileges{};
		privileges.PrivilegeCount = 1;
		QVERIFY(LookupPrivilegeValueW(nullptr, L"SeCreateTokenPrivilege", &privileges.Privileges[0].Luid));
		privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
		SetLastError(ERROR_SUCCESS);
		QVERIFY(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
		QCOMPARE(GetLastError(), DWORD(ERROR_NOT_ALL_ASSIGNED));
	}

};


QTEST_GUILESS_MAIN(tst_WindowsCoreFunctions)
#include "tst_WindowsCoreFunctions.moc"
