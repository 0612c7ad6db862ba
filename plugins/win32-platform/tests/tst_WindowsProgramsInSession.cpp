// Programs started with the token of a base process, against Wine's real tokens and processes: the
// desktop, the environment built for the token's user plus the extra entries, the profile folder, the
// command line, the data on standard input and the handles the child inherits; and programs started as
// a user found by name.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "LocalAccount.h"
#include "MessageRecorder.h"
#include "WindowsCoreFunctions.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace {

constexpr DWORD ChildTimeout = 60000;
constexpr int ReportTimeout = 60000;

QString childProgram()
{
	return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-session-child.exe"));
}

QString profileFolder()
{
	PWSTR path = nullptr;
	SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path);
	const auto result = QString::fromWCharArray(path);
	CoTaskMemFree(path);
	return result;
}

// What the child reported, line by line: name=value, names repeated for lists.
struct Report
{
	QList<std::pair<QString, QString>> lines;

	QString value(const QString& name) const
	{
		const auto all = values(name);
		return all.isEmpty() ? QString() : all.first();
	}

	QStringList values(const QString& name) const
	{
		QStringList result;
		for (const auto& line : lines)
		{
			if (line.first == name)
			{
				result.append(line.second);
			}
		}
		return result;
	}

	bool isComplete() const
	{
		return value(QStringLiteral("end")) == QLatin1String("1");
	}
};

Report readReport(const QString& path)
{
	QFile file(path);
	Report report;
	if (file.open(QFile::ReadOnly) == false)
	{
		return report;
	}
	for (const auto& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
	{
		report.lines.append({line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1)});
	}
	return report;
}

// an inheritable handle whose value the child looks up
class InheritableEvent
{
public:
	InheritableEvent()
	{
		SECURITY_ATTRIBUTES attributes{};
		attributes.nLength = sizeof(attributes);
		attributes.bInheritHandle = TRUE;
		m_handle.reset(CreateEventW(&attributes, TRUE, FALSE, nullptr));
	}

	QString value() const
	{
		return QString::number(quintptr(m_handle.get()));
	}

private:
	SmartHandle m_handle;

};

}


class tst_WindowsProgramsInSession : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		QVERIFY(m_directory.isValid());
		m_reportPath = QDir::toNativeSeparators(m_directory.filePath(QStringLiteral("report-%1.txt").arg(++m_run)));
	}

	// the base process is this one: a real process of the user
	void startsInTheTokensEnvironment()
	{
		qputenv("TALVO_TEST_LIVE_ONLY", "1");
		const auto process = run({}, {QStringLiteral("TALVO_EXTRA=one=two"), QStringLiteral("USERPROFILE=C:\\elsewhere")}, {});
		qunsetenv("TALVO_TEST_LIVE_ONLY");
		QVERIFY(process);
		const auto report = readReport(m_reportPath);
		QVERIFY2(report.isComplete(), qPrintable(m_reportPath));

		// an empty desktop name is the default desktop of winsta0
		QCOMPARE(report.value(QStringLiteral("startupDesktop")), QStringLiteral("Winsta0\\Default"));
		QCOMPARE(report.value(QStringLiteral("threadDesktop")).toLower(), QStringLiteral("winsta0\\default"));

		// the token's block and the extra entries as they stand, a name of the block included again;
		// nothing of the parent's live environment (Wine hands the child its block in an order of its own)
		const auto tokenEntries = WindowsCoreFunctions::queryProcessEnvironmentVariables(GetCurrentProcessId());
		QVERIFY(tokenEntries.isEmpty() == false);
		// Wine's loader adds its own WINE* variables to every process it starts
		auto environment = report.values(QStringLiteral("environment"));
		environment.removeIf([](const QString& entry) { return entry.startsWith(QLatin1String("WINE")); });
		const QStringList extraEntries{QStringLiteral("TALVO_EXTRA=one=two"), QStringLiteral("USERPROFILE=C:\\elsewhere")};
		auto expected = tokenEntries + extraEntries;
		expected.sort();
		environment.sort();
		QCOMPARE(environment, expected);
		QCOMPARE(environment.filter(QStringLiteral("TALVO_TEST_LIVE_ONLY")), QStringList());

		QCOMPARE(report.value(QStringLiteral("currentDirectory")).toLower(), profileFolder().toLower());
		QCOMPARE(report.value(QStringLiteral("currentDirectory")).toLower(), QStringLiteral("c:\\users\\%1").arg(LocalAccount::userName()).toLower());
	}

	void commandLine()
	{
		// a program path with blanks stays one argument, a parameter with blanks splits
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		QVERIFY(QDir(directory.path()).mkdir(QStringLiteral("with blanks")));
		const auto program = QDir::toNativeSeparators(directory.filePath(QStringLiteral("with blanks/child copy.exe")));
		QVERIFY(QFile::copy(childProgram(), program));

		const auto process = WindowsCoreFunctions::runProgramInSession(program, {m_reportPath, QStringLiteral("0"), QStringLiteral("two words")},
																	   {}, GetCurrentProcessId(), {}, {});
		QVERIFY(process);
		QCOMPARE(WaitForSingleObject(process.get(), ChildTimeout), DWORD(WAIT_OBJECT_0));

		const auto report = readReport(m_reportPath);
		QVERIFY(report.isComplete());
		QCOMPARE(report.value(QStringLiteral("commandLine")), QStringLiteral("\"%1\" %2 0 two words").arg(program, m_reportPath));
		QCOMPARE(report.values(QStringLiteral("argument")), (QStringList{program, m_reportPath, QStringLiteral("0"),
																		 QStringLiteral("two"), QStringLiteral("words")}));
	}

	void commandLineWithoutParameters()
	{
		// the child needs its report path; without parameters it ends at once with code 2
		const auto process = WindowsCoreFunctions::runProgramInSession(childProgram(), {}, {}, GetCurrentProcessId(), {}, {});
		QVERIFY(process);
		QCOMPARE(WaitForSingleObject(process.get(), ChildTimeout), DWORD(WAIT_OBJECT_0));
		DWORD exitCode = 0;
		QVERIFY(GetExitCodeProcess(process.get(), &exitCode));
		QCOMPARE(exitCode, DWORD(2));
	}

	void standardInput_data()
	{
		QTest::addColumn<QByteArray>("data");

		QByteArray large(64 * 1024, 0);
		auto* generator = QRandomGenerator::global();
		for (auto& byte : large)
		{
			byte = char(generator->bounded(256));
		}
		QTest::newRow("64 KiB") << large;
		QTest::newRow("a token line") << QByteArray("dG9rZW4=\n");
		QTest::newRow("none") << QByteArray();
	}

	// the data arrive exactly, then the end; without data the child inherits nothing and gets no
	// standard handles of ours
	void standardInput()
	{
		QFETCH(QByteArray, data);

		const InheritableEvent event;
		const auto process = WindowsCoreFunctions::runProgramInSession(childProgram(), {m_reportPath, event.value()},
																	   {}, GetCurrentProcessId(), {}, data);
		QVERIFY(process);
		QCOMPARE(WaitForSingleObject(process.get(), ChildTimeout), DWORD(WAIT_OBJECT_0));

		const auto report = readReport(m_reportPath);
		QVERIFY(report.isComplete());
		const auto feeds = data.isEmpty() == false;
		QCOMPARE(report.value(QStringLiteral("usesStdHandles")), QString::number(feeds ? 1 : 0));
		QCOMPARE(report.value(QStringLiteral("inheritedHandle")), QString::number(feeds ? 1 : 0));
		QCOMPARE(report.values(QStringLiteral("stdinBytes")),
				 feeds ? QStringList{QString::fromLatin1(data.toHex())} : QStringList{});
	}

	// a child that ends without reading makes the write fail instead of blocking the caller
	void childThatReadsNothing()
	{
		const QByteArray data(4 * 1024 * 1024, 'x');
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto process = WindowsCoreFunctions::runProgramInSession(childProgram(), {QStringLiteral("--wait"), QStringLiteral("0")},
																	   {}, GetCurrentProcessId(), {}, data);
		QVERIFY(process);
		QCOMPARE(WaitForSingleObject(process.get(), ChildTimeout), DWORD(WAIT_OBJECT_0));
		QCOMPARE(criticalsBesidesPrivileges(recorder), QStringList{QStringLiteral("failed to write stdin data")});
	}

	void missingBaseProcess()
	{
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		// process ids are multiples of four: this one is never handed out
		const auto process = WindowsCoreFunctions::runProgramInSession(childProgram(), {m_reportPath}, {}, 0xFFFFFFF1, {}, {});
		QCOMPARE(bool(process), false);
		// the call and the system's error code
		QVERIFY2(criticalsBesidesPrivileges(recorder).value(0).contains(QRegularExpression(QStringLiteral("^OpenProcess\\(\\) [1-9][0-9]*$"))),
				 qPrintable(recorder.all()));
		QCOMPARE(criticalsBesidesPrivileges(recorder).size(), 1);
		QCOMPARE(QFile::exists(m_reportPath), false);
	}

	void asTheUser()
	{
		WindowsCoreFunctions core;
		QVERIFY(core.runProgramAsUser(childProgram(), {m_reportPath}, LocalAccount::userName(), {}, QByteArray("line\n")));

		// the caller gets no handle to wait on: the report appears
		QDeadlineTimer deadline(ReportTimeout);
		while (readReport(m_reportPath).isComplete() == false && deadline.hasExpired() == false)
		{
			QTest::qWait(50);
		}
		const auto report = readReport(m_reportPath);
		QVERIFY(report.isComplete());
		QCOMPARE(report.value(QStringLiteral("stdinBytes")), QString::fromLatin1(QByteArray("line\n").toHex()));
	}

	void asAnUnknownUser()
	{
		WindowsCoreFunctions core;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(core.runProgramAsUser(childProgram(), {m_reportPath}, QStringLiteral("nosuchuser"), {}, {}), false);
		QVERIFY2(recorder.texts(QtCriticalMsg).contains(QStringLiteral("could not determine base process ID for user \"nosuchuser\"")),
				 qPrintable(recorder.all()));
		QCOMPARE(recorder.texts(QtCriticalMsg).filter(QStringLiteral("CreateProcess")), QStringList());
	}

private:
	// Wine's token does not hold the privilege to assign primary tokens: enabling it fails with its own
	// message, which the start does not depend on there
	static QStringList criticalsBesidesPrivileges(const MessageRecorder& recorder)
	{
		auto messages = recorder.texts(QtCriticalMsg);
		messages.removeIf([](const QString& message) { return message.startsWith(QLatin1String("could not enable or disable privilege")); });
		return messages;
	}

	SmartHandle run(const QString& desktop, const QStringList& extraEnvironment, const QByteArray& data)
	{
		auto process = WindowsCoreFunctions::runProgramInSession(childProgram(), {m_reportPath}, extraEnvironment,
																 GetCurrentProcessId(), desktop, data);
		if (process && WaitForSingleObject(process.get(), ChildTimeout) != WAIT_OBJECT_0)
		{
			return {};
		}
		return process;
	}

	QTemporaryDir m_directory;
	QString m_reportPath;
	int m_run{0};

};


QTEST_GUILESS_MAIN(tst_WindowsProgramsInSession)
#include "tst_WindowsProgramsInSession.moc"
