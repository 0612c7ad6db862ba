// The receiving side of a distribution in process: names and folders from the network never lead outside the
// destination, planted links are neither followed nor truncated, refused and failed files leave their boxes,
// and the commands that end a file act only on the transfer they belong to. The URL opener is a stand-in
// first on PATH that records what it is asked to open.
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>

#include "FeatureMessage.h"
#include "FileCourierPlugin.h"
#include "FileSizeLimit.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "SandboxedTestMain.h"

namespace {

using Command = FileCourierPlugin::FeatureCommand;
using Argument = FileCourierPlugin::Argument;

const QString AlreadyExists = QStringLiteral("as it already exists.");
const QString NotWritable = QStringLiteral("as it could not be opened for writing!");
const QString WriteFailed = QStringLiteral("as it could not be written!");
const QByteArray TargetContent("the target's own content\n");
constexpr int RecordTimeout = 10000;

QStringList errorBoxTexts()
{
	QStringList texts;
	for (auto* widget : QApplication::topLevelWidgets())
	{
		auto* box = qobject_cast<QMessageBox*>(widget);
		if (box && box->isVisible())
		{
			texts.append(box->text());
		}
	}
	return texts;
}

void closeBoxes()
{
	for (auto* widget : QApplication::topLevelWidgets())
	{
		if (qobject_cast<QMessageBox*>(widget))
		{
			widget->close();
		}
	}
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray contentOf(const QString& path)
{
	QFile file(path);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}


class tst_FileCourierReceiver : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		qputenv("HOME", QFile::encodeName(homePath()));

		QVERIFY(m_standIns.isValid());
		const auto opener = m_standIns.filePath(TalvoCore::platform().core().urlOpenerProgram());
		QFile script(opener);
		QVERIFY(script.open(QFile::WriteOnly));
		script.write(QByteArrayLiteral("#!/bin/sh\necho \"$*\" >> \"") + QFile::encodeName(openedRecord()) + "\"\n");
		script.close();
		QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		qputenv("PATH", QFile::encodeName(m_standIns.path()) + ':' + qgetenv("PATH"));
	}

	void init()
	{
		QDir(homePath()).removeRecursively();
		QDir(outsidePath()).removeRecursively();
		QVERIFY(QDir().mkpath(destinationPath()));
		QVERIFY(QDir().mkpath(outsidePath()));
		QFile::remove(openedRecord());

		m_plugin = std::make_unique<FileCourierPlugin>();
		m_plugin->configuration().setFileCourierDestinationDirectory(destinationPath());
		m_plugin->configuration().setFileCourierCreateDestinationDirectory(true);
	}

	void cleanup()
	{
		m_plugin.reset();
		closeBoxes();
	}

	void receivesAFile_data()
	{
		QTest::addColumn<QString>("destination");
		QTest::addColumn<QString>("expectedDirectory");

		QTest::newRow("configured") << QString() << destinationPath();
		QTest::newRow("relative below home") << QStringLiteral("Desktop/") << homePath() + QStringLiteral("/Desktop");
		QTest::newRow("relative that comes back into home") << QStringLiteral("a/../b") << homePath() + QStringLiteral("/b");
		QTest::newRow("absolute") << outsidePath() << outsidePath();
	}

	void receivesAFile()
	{
		QFETCH(QString, destination);
		QFETCH(QString, expectedDirectory);

		const auto transfer = QUuid::createUuid();
		QVERIFY(send(start(transfer, QStringLiteral("notes.txt"), false, destination)));
		QVERIFY(send(chunk(transfer, "first ")));
		QVERIFY(send(chunk(transfer, "second")));
		QVERIFY(send(finish(transfer, QStringLiteral("notes.txt"), false)));

		const auto path = expectedDirectory + QStringLiteral("/notes.txt");
		QCOMPARE(contentOf(path), QByteArray("first second"));
		QCOMPARE(QFileInfo(path).permissions(), QFileDevice::Permissions(0x6064) | QFileDevice::ReadUser | QFileDevice::WriteUser);
		QCOMPARE(errorBoxTexts(), QStringList());
	}

	// names and folders from the network: nothing is written outside the destination, the box tells
	void refusesNamesThatLeaveTheDestination_data()
	{
		QTest::addColumn<QString>("fileName");
		QTest::addColumn<QString>("destination");

		QTest::newRow("parent of the name") << QStringLiteral("../x") << QString();
		QTest::newRow("sub-folder") << QStringLiteral("a/b") << QString();
		QTest::newRow("backslash") << QStringLiteral("..\\x") << QString();
		QTest::newRow("dot dot") << QStringLiteral("..") << QString();
		QTest::newRow("dot") << QStringLiteral(".") << QString();
		QTest::newRow("empty") << QString() << QString();
		QTest::newRow("absolute name") << QStringLiteral("/tmp/x") << QString();
		QTest::newRow("line break") << QStringLiteral("x\ny") << QString();
		QTest::newRow("relative folder above home") << QStringLiteral("x") << QStringLiteral("../../x");
		QTest::newRow("relative folder beside home") << QStringLiteral("x") << QStringLiteral("../outside");
	}

	void refusesNamesThatLeaveTheDestination()
	{
		QFETCH(QString, fileName);
		QFETCH(QString, destination);

		const auto before = treeOf(m_directory.path());
		const auto transfer = QUuid::createUuid();
		QVERIFY(send(start(transfer, fileName, true, destination)));
		QVERIFY(send(chunk(transfer, "payload")));
		QVERIFY(send(finish(transfer, fileName, true)));

		QCOMPARE(treeOf(m_directory.path()), before);
		QCOMPARE(errorBoxTexts().size(), 1);
		QVERIFY2(errorBoxTexts().constFirst().endsWith(NotWritable), qPrintable(errorBoxTexts().constFirst()));
		// the refused file is not handed to the opener either
		QVERIFY(QFile::exists(openedRecord()) == false);
	}

	// a name planted as a link is never followed nor truncated, with or without overwriting
	void plantedLinksStayAsTheyAre_data()
	{
		QTest::addColumn<bool>("dangling");
		QTest::addColumn<bool>("overwrite");
		QTest::addColumn<QString>("boxEnd");

		QTest::newRow("link to a file") << false << false << AlreadyExists;
		QTest::newRow("link to a file, overwriting") << false << true << NotWritable;
		QTest::newRow("dangling link") << true << false << AlreadyExists;
		QTest::newRow("dangling link, overwriting") << true << true << NotWritable;
	}

	void plantedLinksStayAsTheyAre()
	{
		QFETCH(bool, dangling);
		QFETCH(bool, overwrite);
		QFETCH(QString, boxEnd);

		const auto target = outsidePath() + QStringLiteral("/target");
		if (dangling == false)
		{
			QFile file(target);
			QVERIFY(file.open(QFile::WriteOnly));
			file.write(TargetContent);
		}
		const auto link = destinationPath() + QStringLiteral("/report.txt");
		QVERIFY(QFile::link(target, link));

		const auto transfer = QUuid::createUuid();
		QVERIFY(send(start(transfer, QStringLiteral("report.txt"), overwrite)));
		QVERIFY(send(chunk(transfer, "planted?")));
		QVERIFY(send(finish(transfer, QStringLiteral("report.txt"), true)));

		QCOMPARE(QFileInfo(link).symLinkTarget(), target);
		if (dangling)
		{
			QCOMPARE(QFileInfo::exists(target), false);
		}
		else
		{
			QCOMPARE(contentOf(target), TargetContent);
		}
		QCOMPARE(errorBoxTexts().size(), 1);
		QVERIFY2(errorBoxTexts().constFirst().endsWith(boxEnd), qPrintable(errorBoxTexts().constFirst()));
		QVERIFY(QFile::exists(openedRecord()) == false);
	}

	void existingFiles_data()
	{
		QTest::addColumn<bool>("overwrite");
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<int>("boxes");

		QTest::newRow("kept") << false << TargetContent << 1;
		QTest::newRow("replaced") << true << QByteArray("new") << 0;
	}

	void existingFiles()
	{
		QFETCH(bool, overwrite);
		QFETCH(QByteArray, content);
		QFETCH(int, boxes);

		const auto path = destinationPath() + QStringLiteral("/a.txt");
		{
			QFile file(path);
			QVERIFY(file.open(QFile::WriteOnly));
			file.write(TargetContent);
		}

		const auto transfer = QUuid::createUuid();
		QVERIFY(send(start(transfer, QStringLiteral("a.txt"), overwrite)));
		QVERIFY(send(chunk(transfer, "new")));
		QVERIFY(send(finish(transfer, QStringLiteral("a.txt"), false)));

		QCOMPARE(contentOf(path), content);
		QCOMPARE(errorBoxTexts().size(), boxes);
		if (boxes > 0)
		{
			QCOMPARE(errorBoxTexts().constFirst(),
					 QStringLiteral("Could not receive file %1 as it already exists.").arg(path));
		}
	}

	// a missing folder is made only when the setting says so
	void missingDestination_data()
	{
		QTest::addColumn<bool>("create");
		QTest::addColumn<bool>("received");

		QTest::newRow("created") << true << true;
		QTest::newRow("not created") << false << false;
	}

	void missingDestination()
	{
		QFETCH(bool, create);
		QFETCH(bool, received);

		const auto missing = outsidePath() + QStringLiteral("/new/inbox");
		m_plugin->configuration().setFileCourierCreateDestinationDirectory(create);

		for (const auto& destination : {QString(), QStringLiteral("Inbox")})
		{
			m_plugin->configuration().setFileCourierDestinationDirectory(missing);
			const auto transfer = QUuid::createUuid();
			QVERIFY(send(start(transfer, QStringLiteral("f"), false, destination)));
			QVERIFY(send(chunk(transfer, "x")));
			QVERIFY(send(finish(transfer, QStringLiteral("f"), false)));
		}

		QCOMPARE(QFile::exists(missing + QStringLiteral("/f")), received);
		QCOMPARE(QFile::exists(homePath() + QStringLiteral("/Inbox/f")), received);
		QCOMPARE(QFileInfo::exists(missing), received);
		QCOMPARE(errorBoxTexts().size(), received ? 0 : 2);
	}

	// the part of a cancelled file goes; chunks, cancels and finishes of other transfers change nothing
	void otherTransfersChangeNothing()
	{
		const auto transfer = QUuid::createUuid();
		const auto path = destinationPath() + QStringLiteral("/b.bin");
		QVERIFY(send(start(transfer, QStringLiteral("b.bin"), false)));
		QVERIFY(send(chunk(transfer, "part")));
		QVERIFY(send(chunk(QUuid::createUuid(), "stranger")));
		QVERIFY(send(cancel(QUuid())));
		QVERIFY(send(finish(QUuid::createUuid(), QStringLiteral("b.bin"), true)));
		QVERIFY(QFile::exists(openedRecord()) == false);
		QCOMPARE(contentOf(path), QByteArray("part"));

		QVERIFY(send(cancel(transfer)));
		QCOMPARE(QFile::exists(path), false);
		// nothing is received any more after the cancel
		QVERIFY(send(chunk(transfer, "late")));
		QCOMPARE(QFile::exists(path), false);
		QCOMPARE(errorBoxTexts(), QStringList());
	}

	// a refused file's namesake is not opened; a received one is, and the folder opened is the one last used
	void opensWhatWasReceived()
	{
		const auto existing = destinationPath() + QStringLiteral("/old.txt");
		{
			QFile file(existing);
			QVERIFY(file.open(QFile::WriteOnly));
		}
		const auto refused = QUuid::createUuid();
		QVERIFY(send(start(refused, QStringLiteral("old.txt"), false)));
		QVERIFY(send(finish(refused, QStringLiteral("old.txt"), true)));

		const auto received = QUuid::createUuid();
		QVERIFY(send(start(received, QStringLiteral("new.txt"), false, outsidePath())));
		QVERIFY(send(chunk(received, "n")));
		QVERIFY(send(finish(received, QStringLiteral("new.txt"), true)));
		QVERIFY(send(FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(Command::OpenTransferFolder))));

		const QStringList expected{QUrl::fromLocalFile(outsidePath() + QStringLiteral("/new.txt")).toString(),
								   QUrl::fromLocalFile(outsidePath()).toString()};
		QVERIFY(QTest::qWaitFor([&]() { return openedUrls() == expected; }, RecordTimeout));
		QCOMPARE(openedUrls(), expected);
	}

	// a write that fails, as on a full disk, removes the part and says so
	void failingWrite()
	{
		const auto transfer = QUuid::createUuid();
		const auto path = destinationPath() + QStringLiteral("/big.bin");
		QVERIFY(send(start(transfer, QStringLiteral("big.bin"), false)));
		{
			FileSizeLimit limit;
			if (limit.isActive() == false)
			{
				QSKIP("no file size limit could be set");
			}
			QVERIFY(send(chunk(transfer, QByteArray(FileSizeLimit::Limit * 2, 'x'))));
		}
		QCOMPARE(QFile::exists(path), false);
		QCOMPARE(errorBoxTexts().size(), 1);
		QVERIFY(errorBoxTexts().constFirst().endsWith(WriteFailed));

		QVERIFY(send(finish(transfer, QStringLiteral("big.bin"), true)));
		QCOMPARE(QFile::exists(path), false);
		QVERIFY(QFile::exists(openedRecord()) == false);
	}

	void commands_data()
	{
		QTest::addColumn<int>("command");
		QTest::addColumn<bool>("handled");

		for (int command = 0; command <= 5; ++command)
		{
			// StopWorker would end the test
			if (command != int(Command::StopWorker))
			{
				QTest::newRow(qPrintable(QStringLiteral("command %1").arg(command))) << command << true;
			}
		}
		QTest::newRow("collection command") << int(Command::InitFileCollection) << false;
		QTest::newRow("unknown command") << 77 << false;
	}

	void commands()
	{
		QFETCH(int, command);
		QFETCH(bool, handled);

		const auto before = treeOf(m_directory.path());
		QCOMPARE(send(FeatureMessage(m_plugin->distributeFilesFeature().uid(), command)), handled);
		if (command != int(Command::StartFileCourier))
		{
			QCOMPARE(treeOf(m_directory.path()), before);
		}
		closeBoxes();
	}

private:
	bool send(const FeatureMessage& message)
	{
		return m_plugin->handleDistributeFilesMessage(message);
	}

	FeatureMessage start(QUuid transfer, const QString& fileName, bool overwrite, const QString& destination = {}) const
	{
		FeatureMessage message(m_plugin->distributeFilesFeature().uid(), int(Command::StartFileCourier));
		message.addArgument(Argument::TransferId, transfer);
		message.addArgument(Argument::FileName, fileName);
		message.addArgument(Argument::OverwriteExistingFile, overwrite);
		if (destination.isEmpty() == false)
		{
			message.addArgument(Argument::DestinationDirectory, destination);
		}
		return message;
	}

	FeatureMessage chunk(QUuid transfer, const QByteArray& data) const
	{
		return FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(Command::ContinueFileCourier))
			.addArgument(Argument::TransferId, transfer)
			.addArgument(Argument::DataChunk, data);
	}

	FeatureMessage cancel(QUuid transfer) const
	{
		return FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(Command::CancelFileCourier))
			.addArgument(Argument::TransferId, transfer);
	}

	FeatureMessage finish(QUuid transfer, const QString& fileName, bool open) const
	{
		return FeatureMessage(m_plugin->distributeFilesFeature().uid(), int(Command::FinishFileCourier))
			.addArgument(Argument::TransferId, transfer)
			.addArgument(Argument::FileName, fileName)
			.addArgument(Argument::OpenFileInApplication, open);
	}

	// every path below the folder with its content, links as their target
	static QStringList treeOf(const QString& root)
	{
		QStringList tree;
		QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
						QDirIterator::Subdirectories);
		while (it.hasNext())
		{
			const QFileInfo info(it.next());
			tree.append(info.filePath() + QLatin1Char(' ') +
						(info.isSymLink() ? QStringLiteral("-> ") + info.symLinkTarget()
										  : QString::fromLatin1(info.isFile() ? contentOf(info.filePath()).toHex() : "dir")));
		}
		tree.sort();
		return tree;
	}

	QStringList openedUrls() const
	{
		QFile record(openedRecord());
		if (record.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		return QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}

	QString homePath() const
	{
		return m_directory.filePath(QStringLiteral("home"));
	}

	QString destinationPath() const
	{
		return m_directory.filePath(QStringLiteral("home/received"));
	}

	QString outsidePath() const
	{
		return m_directory.filePath(QStringLiteral("outside"));
	}

	QString openedRecord() const
	{
		return m_standIns.filePath(QStringLiteral("opened"));
	}

	QTemporaryDir m_directory;
	// the URL opener and its record, apart from the files the tests look at
	QTemporaryDir m_standIns;
	std::unique_ptr<FileCourierPlugin> m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCourierReceiver, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_FileCourierReceiver.moc"
