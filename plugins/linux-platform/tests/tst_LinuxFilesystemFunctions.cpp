// Product directories, owner groups and permissions, opening files without following links, and file holders.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "LinuxFilesystemFunctions.h"

namespace {

constexpr int ProcessTimeout = 10000;

int modeOf(const QString& path)
{
	struct stat status{};
	if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
	{
		return -1;
	}
	return int(status.st_mode & 07777);
}

bool writeFile(const QString& path, const QByteArray& data, int mode)
{
	QFile file(path);
	return file.open(QFile::WriteOnly) && file.write(data) == data.size() &&
		   ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QByteArray fileContent(const QString& path)
{
	QFile file(path);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList outputOf(const QString& program, const QStringList& arguments)
{
	QProcess process;
	process.start(program, arguments);
	if (process.waitForFinished(ProcessTimeout) == false || process.exitCode() != 0)
	{
		return {};
	}
	return QString::fromUtf8(process.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")),
																	Qt::SkipEmptyParts);
}

// Sets the process's umask for the lifetime of the object.
class UmaskScope
{
public:
	explicit UmaskScope(int mask) :
		m_previous(::umask(mode_t(mask)))
	{
	}

	~UmaskScope()
	{
		::umask(m_previous);
	}

private:
	mode_t m_previous;
};

}


class tst_LinuxFilesystemFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		QVERIFY(m_dir.isValid());
		m_path = m_dir.filePath(QStringLiteral("file-%1").arg(++m_counter));
	}

	void userDataPath_data()
	{
		QTest::addColumn<QByteArray>("dataHome");
		QTest::addColumn<QString>("expected");

		QTest::newRow("XDG_DATA_HOME") << QByteArray("/srv/data") << QStringLiteral("/srv/data/Lumeno");
		QTest::newRow("relative XDG_DATA_HOME is ignored") << QByteArray("data")
														   << QDir::homePath() + QStringLiteral("/.local/share/Lumeno");
		QTest::newRow("no XDG_DATA_HOME") << QByteArray() << QDir::homePath() + QStringLiteral("/.local/share/Lumeno");
	}

	void userDataPath()
	{
		QFETCH(QByteArray, dataHome);
		QFETCH(QString, expected);

		const auto previous = qgetenv("XDG_DATA_HOME");
		const auto hadPrevious = qEnvironmentVariableIsSet("XDG_DATA_HOME");
		if (dataHome.isEmpty())
		{
			qunsetenv("XDG_DATA_HOME");
		}
		else
		{
			qputenv("XDG_DATA_HOME", dataHome);
		}

		const auto path = m_functions.userDataPath();

		if (hadPrevious)
		{
			qputenv("XDG_DATA_HOME", previous);
		}
		else
		{
			qunsetenv("XDG_DATA_HOME");
		}

		QCOMPARE(path, expected);
	}

	void machinePaths()
	{
		QCOMPARE(m_functions.machineDataPath(), QStringLiteral("/var/lib/lumeno"));
		QCOMPARE(m_functions.machineTempPath(), QStringLiteral("/tmp"));
	}

	void openFileSecurely_data()
	{
		QTest::addColumn<QByteArray>("existingContent");
		QTest::addColumn<QIODevice::OpenMode>("openMode");
		QTest::addColumn<QFileDevice::Permissions>("permissions");
		QTest::addColumn<int>("umask");
		QTest::addColumn<bool>("opens");
		QTest::addColumn<QByteArray>("expectedContent");
		QTest::addColumn<int>("expectedMode");

		const QFileDevice::Permissions ownerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
		const QIODevice::OpenMode writeTruncate = QIODevice::WriteOnly | QIODevice::Truncate;

		// "written" is appended by the test whenever the file opens for writing
		QTest::newRow("new file, owner only") << QByteArray() << writeTruncate << ownerReadWrite << 0
											  << true << QByteArray("written") << 0600;
		QTest::newRow("new file, the umask takes nothing away")
			<< QByteArray() << QIODevice::OpenMode(QIODevice::WriteOnly)
			<< (ownerReadWrite | QFileDevice::ReadGroup) << 077 << true << QByteArray("written") << 0640;
		QTest::newRow("new file, write permission only")
			<< QByteArray() << writeTruncate << QFileDevice::Permissions(QFileDevice::WriteOwner) << 022
			<< true << QByteArray("written") << 0200;
		QTest::newRow("existing file, truncated and restricted")
			<< QByteArray("old content") << writeTruncate << ownerReadWrite << 022 << true << QByteArray("written") << 0600;
		QTest::newRow("existing file, write only truncates")
			<< QByteArray("old content") << QIODevice::OpenMode(QIODevice::WriteOnly) << ownerReadWrite << 022
			<< true << QByteArray("written") << 0600;
		QTest::newRow("existing file, appended as the logger does")
			<< QByteArray("old\n") << (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)
			<< ownerReadWrite << 022 << true << QByteArray("old\nwritten") << 0600;
		QTest::newRow("existing file, read and written")
			<< QByteArray("old content") << QIODevice::OpenMode(QIODevice::ReadWrite) << ownerReadWrite << 022
			<< true << QByteArray("writtentent") << 0600;
		QTest::newRow("existing file, read only")
			<< QByteArray("old content") << QIODevice::OpenMode(QIODevice::ReadOnly)
			<< QFileDevice::Permissions(QFileDevice::ReadOwner) << 022 << true << QByteArray("old content") << 0400;
		QTest::newRow("missing file, read only") << QByteArray() << QIODevice::OpenMode(QIODevice::ReadOnly)
												 << ownerReadWrite << 022 << false << QByteArray() << -1;
		QTest::newRow("missing file, existing only")
			<< QByteArray() << (QIODevice::WriteOnly | QIODevice::ExistingOnly) << ownerReadWrite << 022
			<< false << QByteArray() << -1;
		QTest::newRow("existing file, new only")
			<< QByteArray("old content") << (QIODevice::WriteOnly | QIODevice::NewOnly) << ownerReadWrite << 022
			<< false << QByteArray("old content") << 0644;
		QTest::newRow("new file, new only") << QByteArray() << (QIODevice::WriteOnly | QIODevice::NewOnly)
											<< ownerReadWrite << 022 << true << QByteArray("written") << 0600;
	}

	void openFileSecurely()
	{
		QFETCH(QByteArray, existingContent);
		QFETCH(QIODevice::OpenMode, openMode);
		QFETCH(QFileDevice::Permissions, permissions);
		QFETCH(int, umask);
		QFETCH(bool, opens);
		QFETCH(QByteArray, expectedContent);
		QFETCH(int, expectedMode);

		if (existingContent.isEmpty() == false)
		{
			QVERIFY(writeFile(m_path, existingContent, 0644));
		}

		QFile file(m_path);
		{
			UmaskScope umaskScope(umask);
			QCOMPARE(m_functions.openFileSecurely(&file, openMode, permissions), opens);
		}

		QCOMPARE(file.isOpen(), opens);
		// the file object keeps its name, so it can be renamed, removed and reopened later
		QCOMPARE(file.fileName(), m_path);

		if (opens)
		{
			QCOMPARE(file.isWritable(), openMode.testFlag(QIODevice::WriteOnly));
			if (openMode.testFlag(QIODevice::ReadOnly))
			{
				QCOMPARE(file.read(existingContent.size()), existingContent);
				file.seek(0);
			}
			if (file.isWritable())
			{
				QCOMPARE(file.write("written"), qint64(7));
			}
			file.close();
		}

		QCOMPARE(modeOf(m_path), expectedMode);
		if (expectedMode >= 0)
		{
			// so that the test can read it without root's rights
			QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), mode_t(expectedMode | 0400)), 0);
		}
		QCOMPARE(fileContent(m_path), expectedContent);
	}

	void fileObjectStaysUsableAfterClosing()
	{
		QFile file(m_path);
		const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
		const auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;

		QVERIFY(m_functions.openFileSecurely(&file, mode, permissions));
		QVERIFY(file.write("first\n") > 0);
		file.close();

		// what log rotation does with the same object
		const auto rotatedPath = m_path + QStringLiteral(".0");
		QVERIFY(file.rename(rotatedPath));
		QCOMPARE(fileContent(rotatedPath), QByteArray("first\n"));

		file.setFileName(m_path);
		QVERIFY(m_functions.openFileSecurely(&file, mode, permissions));
		file.close();
		QVERIFY(file.remove());
		QCOMPARE(QFile::exists(m_path), false);
	}

	void symbolicLinksAreRefused_data()
	{
		QTest::addColumn<bool>("targetExists");
		QTest::addColumn<QIODevice::OpenMode>("openMode");

		QTest::newRow("write with truncation") << true << (QIODevice::WriteOnly | QIODevice::Truncate);
		QTest::newRow("write only") << true << QIODevice::OpenMode(QIODevice::WriteOnly);
		QTest::newRow("append") << true << (QIODevice::WriteOnly | QIODevice::Append);
		QTest::newRow("read and write") << true << QIODevice::OpenMode(QIODevice::ReadWrite);
		QTest::newRow("read only") << true << QIODevice::OpenMode(QIODevice::ReadOnly);
		QTest::newRow("dangling link, write") << false << (QIODevice::WriteOnly | QIODevice::Truncate);
		QTest::newRow("dangling link, new only") << false << (QIODevice::WriteOnly | QIODevice::NewOnly);
	}

	void symbolicLinksAreRefused()
	{
		QFETCH(bool, targetExists);
		QFETCH(QIODevice::OpenMode, openMode);

		static const QByteArray content("precious content");
		const auto targetPath = m_path + QStringLiteral("-target");
		if (targetExists)
		{
			QVERIFY(writeFile(targetPath, content, 0644));
		}
		QVERIFY(QFile::link(targetPath, m_path));

		QFile file(m_path);
		QCOMPARE(m_functions.openFileSecurely(&file, openMode, QFileDevice::ReadOwner | QFileDevice::WriteOwner), false);
		QCOMPARE(file.isOpen(), false);

		// the link target is neither created nor truncated, nor are its permissions touched
		QCOMPARE(QFile::exists(targetPath), targetExists);
		if (targetExists)
		{
			QCOMPARE(fileContent(targetPath), content);
			QCOMPARE(modeOf(targetPath), 0644);
		}
		QCOMPARE(QFileInfo(m_path).isSymLink(), true);
	}

	void unusableFileObjects()
	{
		const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
		QCOMPARE(m_functions.openFileSecurely(nullptr, QIODevice::WriteOnly, permissions), false);

		QFile unnamed;
		QCOMPARE(m_functions.openFileSecurely(&unnamed, QIODevice::WriteOnly, permissions), false);

		QFile noMode(m_path);
		QCOMPARE(m_functions.openFileSecurely(&noMode, QIODevice::NotOpen, permissions), false);
		QCOMPARE(QFile::exists(m_path), false);

		QFile alreadyOpen(m_path);
		QVERIFY(alreadyOpen.open(QIODevice::WriteOnly));
		QCOMPARE(m_functions.openFileSecurely(&alreadyOpen, QIODevice::WriteOnly, permissions), false);
		QVERIFY(alreadyOpen.isOpen());
	}

	void ownerGroup()
	{
		QVERIFY(writeFile(m_path, "key", 0600));

		// a file gets the effective group of its creator
		const auto primaryGroup = outputOf(QStringLiteral("id"), {QStringLiteral("-gn")}).value(0);
		QVERIFY(primaryGroup.isEmpty() == false);
		QCOMPARE(m_functions.fileOwnerGroup(m_path), primaryGroup);

		// any group of our own may be given to the file, and more as root
		const auto otherGroup = ::geteuid() == 0 ? QStringLiteral("daemon")
												 : outputOf(QStringLiteral("id"), {QStringLiteral("-Gn")}).constLast();
		QVERIFY(m_functions.setFileOwnerGroup(m_path, otherGroup));
		QCOMPARE(m_functions.fileOwnerGroup(m_path), otherGroup);
	}

	void ownerGroupFailures()
	{
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not read the owner group of")));
		QCOMPARE(m_functions.fileOwnerGroup(m_path), QString());

		QVERIFY(writeFile(m_path, "key", 0600));
		QTest::ignoreMessage(QtCriticalMsg, "could not look up group \"no-such-group-talvo\"");
		QCOMPARE(m_functions.setFileOwnerGroup(m_path, QStringLiteral("no-such-group-talvo")), false);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not make \"root\" the owner group of")));
		QCOMPARE(m_functions.setFileOwnerGroup(m_path + QStringLiteral("-missing"), QStringLiteral("root")), false);
	}

	void ownerGroupPermissions_data()
	{
		QTest::addColumn<QFileDevice::Permissions>("permissions");
		QTest::addColumn<int>("expectedMode");

		QTest::newRow("key file: owner and group read") << QFileDevice::Permissions(0x4040) << 0440;
		QTest::newRow("others get nothing")
			<< (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
				QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)
			<< 0760;
		QTest::newRow("user bits count as owner bits") << (QFileDevice::ReadUser | QFileDevice::ExeGroup) << 0410;
		QTest::newRow("nothing") << QFileDevice::Permissions() << 0;
	}

	void ownerGroupPermissions()
	{
		QFETCH(QFileDevice::Permissions, permissions);
		QFETCH(int, expectedMode);

		QVERIFY(writeFile(m_path, "key", 0666));
		QVERIFY(m_functions.setFileOwnerGroupPermissions(m_path, permissions));
		QCOMPARE(modeOf(m_path), expectedMode);
	}

	void ownerGroupPermissionsOfMissingFile()
	{
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not set the permissions of")));
		QCOMPARE(m_functions.setFileOwnerGroupPermissions(m_path, QFileDevice::ReadOwner), false);
	}

	void processHoldingFile()
	{
		QVERIFY(writeFile(m_path, "held", 0600));
		const auto otherPath = m_path + QStringLiteral("-unheld");
		QVERIFY(writeFile(otherPath, "free", 0600));

		QCOMPARE(m_functions.processHoldingFile(m_path), PlatformCoreFunctions::InvalidProcessId);

		// open in this process only: that is no other process
		QFile ownHandle(m_path);
		QVERIFY(ownHandle.open(QFile::ReadOnly));
		QCOMPARE(m_functions.processHoldingFile(m_path), PlatformCoreFunctions::InvalidProcessId);

		QProcess holder;
		holder.setStandardInputFile(m_path);
		holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
		QVERIFY(holder.waitForStarted(ProcessTimeout));

		QCOMPARE(m_functions.processHoldingFile(m_path), holder.processId());
		// found through the file itself, whatever name leads to it
		QCOMPARE(m_functions.processHoldingFile(m_dir.path() + QStringLiteral("/./") + QFileInfo(m_path).fileName()),
				 holder.processId());
		QCOMPARE(m_functions.processHoldingFile(otherPath), PlatformCoreFunctions::InvalidProcessId);
		QCOMPARE(m_functions.processHoldingFile(m_path + QStringLiteral("-missing")), PlatformCoreFunctions::InvalidProcessId);

		holder.kill();
		QVERIFY(holder.waitForFinished(ProcessTimeout));
		QCOMPARE(m_functions.processHoldingFile(m_path), PlatformCoreFunctions::InvalidProcessId);
	}

private:
	LinuxFilesystemFunctions m_functions;
	QTemporaryDir m_dir;
	int m_counter{0};
	QString m_path;

};


QTEST_GUILESS_MAIN(tst_LinuxFilesystemFunctions)
#include "tst_LinuxFilesystemFunctions.moc"
