// The Windows file-system functions under Wine: the product's folders, file owners (Wine accepts owner and
// access-list changes without keeping them), opening files without following links, and the process that
// holds a file open.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include "MessageRecorder.h"
#include "support/RealLocalMachine.h"
#include "SandboxedTestMain.h"
#include "WindowsFilesystemFunctions.h"

namespace {

constexpr int ProcessTimeout = 60000;

}


class tst_WindowsFilesystemFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
	}

	void folders_data()
	{
		QTest::addColumn<int>("folder");
		QTest::addColumn<QString>("path");

		const auto user = qEnvironmentVariable("USERNAME");
		QTest::newRow("user data") << 0 << QStringLiteral("C:\\users\\%1\\AppData\\Roaming\\Lumeno").arg(user);
		QTest::newRow("machine data") << 1 << QStringLiteral("C:\\ProgramData\\Lumeno");
		QTest::newRow("machine temp") << 2 << QStringLiteral("C:\\windows\\Temp");
	}

	void folders()
	{
		QFETCH(int, folder);
		QFETCH(QString, path);

		WindowsFilesystemFunctions functions;
		const auto result = folder == 0 ? functions.userDataPath() : folder == 1 ? functions.machineDataPath() : functions.machineTempPath();
		QVERIFY2(result.compare(path, Qt::CaseInsensitive) == 0, qPrintable(result));
	}

	void fileOwner()
	{
		const auto file = createFile(QStringLiteral("owned"));
		WindowsFilesystemFunctions functions;
		// the computer's name comes from the real registry
		const RealLocalMachine realLocalMachine;
		const auto owner = functions.fileOwnerGroup(file);
		const auto expected = QStringLiteral("%1\\%2").arg(qEnvironmentVariable("COMPUTERNAME"), qEnvironmentVariable("USERNAME"));
		QVERIFY2(owner.compare(expected, Qt::CaseInsensitive) == 0, qPrintable(owner));

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.fileOwnerGroup(m_directory.filePath(QStringLiteral("missing"))), QString());
		QVERIFY2(recorder.texts(QtCriticalMsg).value(0).startsWith(QStringLiteral("GetSecurityInfo() failed:")), qPrintable(recorder.all()));
	}

	void setOwnerAndPermissions()
	{
		const auto file = createFile(QStringLiteral("changed"));
		WindowsFilesystemFunctions functions;

		// accepted, though Wine keeps neither
		QVERIFY(functions.setFileOwnerGroup(file, QStringLiteral("Administrators")));
		QVERIFY(functions.setFileOwnerGroupPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

		// neither the system nor the configured backend knows the group
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(functions.setFileOwnerGroup(file, QStringLiteral("NoSuchTalvoGroup")), false);
		const auto messages = recorder.texts(QtCriticalMsg);
		QVERIFY2(std::any_of(messages.cbegin(), messages.cend(), [](const QString& text) {
					 return text.startsWith(QStringLiteral("Could not look up SID structure:"));
				 }), qPrintable(recorder.all()));

		QCOMPARE(functions.setFileOwnerGroupPermissions(m_directory.filePath(QStringLiteral("missing")), QFile::ReadGroup), false);
	}

	void openFileSecurely()
	{
		WindowsFilesystemFunctions functions;
		QCOMPARE(functions.openFileSecurely(nullptr, QFile::WriteOnly, QFile::ReadOwner), false);

		QFile file(m_directory.filePath(QStringLiteral("secure")));
		QVERIFY(functions.openFileSecurely(&file, QFile::WriteOnly, QFile::ReadOwner | QFile::WriteOwner));
		QVERIFY(file.isOpen());
		QCOMPARE(file.write("data"), 4);
		file.close();

		QFile missingFolder(m_directory.filePath(QStringLiteral("no-folder/file")));
		QCOMPARE(functions.openFileSecurely(&missingFolder, QFile::WriteOnly, QFile::ReadOwner), false);
		QCOMPARE(missingFolder.isOpen(), false);
	}

	void openFileSecurelyRefusesLinks()
	{
		const auto target = createFile(QStringLiteral("target"));
		const auto link = QDir::toNativeSeparators(m_directory.filePath(QStringLiteral("link")));
		if (CreateSymbolicLinkW(reinterpret_cast<const wchar_t*>(link.utf16()),
								reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()), 0) == FALSE)
		{
			QSKIP(qPrintable(QStringLiteral("Wine makes no symbolic link here (error %1)").arg(GetLastError())));
		}

		const auto attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(link.utf16()));
		if (QFileInfo(link).isSymLink() == false &&
			(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0))
		{
			QSKIP("Wine makes the link but reports it as the file it points to");
		}

		QFile file(link);
		QCOMPARE(WindowsFilesystemFunctions().openFileSecurely(&file, QFile::WriteOnly | QFile::Truncate, QFile::ReadOwner), false);
		QCOMPARE(file.isOpen(), false);

		// the target was neither truncated nor written
		QFile check(target);
		QVERIFY(check.open(QFile::ReadOnly));
		QCOMPARE(check.readAll(), QByteArray("content"));
	}

	void processHoldingFile_data()
	{
		QTest::addColumn<QString>("form");

		QTest::newRow("as opened") << "plain";
		QTest::newRow("with the long-path prefix") << "prefix";
		QTest::newRow("in other letter case") << "case";
	}

	void processHoldingFile()
	{
		QFETCH(QString, form);

		const auto file = QDir::toNativeSeparators(createFile(QStringLiteral("held-") + form));
		QProcess holder;
		holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-file-holder.exe"), {file});
		QVERIFY(holder.waitForStarted(ProcessTimeout));
		while (holder.canReadLine() == false && holder.waitForReadyRead(ProcessTimeout))
		{
		}
		QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));

		auto path = file;
		if (form == QLatin1String("prefix"))
		{
			path = QStringLiteral("\\\\?\\") + file;
		}
		else if (form == QLatin1String("case"))
		{
			path = file.toUpper();
		}
		const auto holding = WindowsFilesystemFunctions().processHoldingFile(path);
		const auto holderId = holder.processId();
		holder.kill();
		holder.waitForFinished(ProcessTimeout);
		QCOMPARE(holding, holderId);
	}

	void processHoldingFileOnlyHeldByTheCaller()
	{
		QFile file(createFile(QStringLiteral("own")));
		QVERIFY(file.open(QFile::ReadOnly));
		QCOMPARE(WindowsFilesystemFunctions().processHoldingFile(file.fileName()), PlatformCoreFunctions::InvalidProcessId);
	}

private:
	QString createFile(const QString& name)
	{
		QFile file(m_directory.filePath(name));
		file.open(QFile::WriteOnly);
		file.write("content");
		return file.fileName();
	}

	QTemporaryDir m_directory;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_WindowsFilesystemFunctions>(argc, argv);
}

#include "tst_WindowsFilesystemFunctions.moc"
