// The student's side of a collection, driven message by message as the console would: the folder it collects
// from, the files it lists and the order it sends them in, chunks at the edges of their size, collections side by
// side, what it answers to messages it cannot place, and the notice to its server once no collection is left.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FeatureMessage.h"
#include "FileCollectWorker.h"
#include "FileCourierPlugin.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "TalvoWorkerInterface.h"

namespace {

using Command = FileCourierPlugin::FeatureCommand;
using Argument = FileCourierPlugin::Argument;

class RecordingWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		m_replies.append(message);
		return true;
	}

	FeatureMessage takeReply()
	{
		return m_replies.isEmpty() ? FeatureMessage() : m_replies.takeFirst();
	}

	QList<FeatureMessage> m_replies;
};

// what a worker without collections tells its server: no console hears of it
bool isIdleNotice(const FeatureMessage& message)
{
	return message.command() == int(Command::StopWorker) && message.arguments().isEmpty();
}

bool writeFile(const QString& path, const QByteArray& content)
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(content) == content.size();
}

}


class tst_FileCollectWorker : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_tree.isValid());
		QVERIFY(writeFile(m_tree.filePath(QStringLiteral("a.txt")), "a"));
		QVERIFY(writeFile(m_tree.filePath(QStringLiteral("report.pdf")), "pdf"));
		QVERIFY(writeFile(m_tree.filePath(QStringLiteral("x.lnk")), "link"));
		QVERIFY(writeFile(m_tree.filePath(QStringLiteral("sub/b.txt")), "b"));
		QVERIFY(writeFile(m_tree.filePath(QStringLiteral("empty.bin")), {}));
		QVERIFY(writeFile(m_tree.filePath(QStringLiteral("chunk.bin")), QByteArray(FileCollectWorker::ChunkSize, 'c')));
	}

	void sourceDirectory_data()
	{
		QTest::addColumn<QString>("given");
		QTest::addColumn<QString>("configured");
		// "~" for the home folder; empty when refused
		QTest::addColumn<QString>("expected");

		QTest::newRow("empty: the configured one") << "" << "/srv/work" << "/srv/work/";
		QTest::newRow("configured with a trailing separator") << "" << "/srv/work/" << "/srv/work/";
		QTest::newRow("relative: below home") << "Documents/" << "/srv/work" << "~/Documents/";
		QTest::newRow("relative without separator") << "Documents" << "/srv/work" << "~/Documents/";
		QTest::newRow("relative, cleaned, stays in home") << "a/../Documents" << "/srv/work" << "~/Documents/";
		QTest::newRow("absolute stays") << "/tmp/" << "/srv/work" << "/tmp/";
		QTest::newRow("absolute, cleaned") << "/tmp/a/../b" << "/srv/work" << "/tmp/b/";
		QTest::newRow("refused: relative climbs out of home") << "../x" << "/srv/work" << "";
		QTest::newRow("refused: climbs out after a folder") << "Documents/../../x" << "/srv/work" << "";
		// a Windows console's separators name one folder of that name here
		QTest::newRow("backslashes belong to the name") << "..\\..\\etc" << "/srv/work" << "~/..\\..\\etc/";
	}

	void sourceDirectory()
	{
		QFETCH(QString, given);
		QFETCH(QString, configured);
		QFETCH(QString, expected);

		if (expected.isEmpty())
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing source directory")));
		}
		expected.replace(QStringLiteral("~"), QDir::homePath());
		QCOMPARE(FileCollectWorker::resolveSourceDirectory(given, configured), expected);
	}

	void fileList_data()
	{
		QTest::addColumn<QString>("pattern");
		QTest::addColumn<QString>("recursion");
		QTest::addColumn<bool>("configuredRecursion");
		QTest::addColumn<QStringList>("expected");

		const QStringList top{QStringLiteral("a.txt"), QStringLiteral("chunk.bin"), QStringLiteral("empty.bin"),
							  QStringLiteral("report.pdf")};
		QTest::newRow("all, no sub-folders, no link files") << "" << "" << false << top;
		QTest::newRow("a pattern of separators only keeps all") << " ;, " << "" << false << top;
		QTest::newRow("recursion from the configuration") << "" << "" << true << (top + QStringList{QStringLiteral("sub/b.txt")});
		QTest::newRow("the console's false wins over the configuration") << "" << "false" << true << top;
		QTest::newRow("the console's true wins over the configuration") << "" << "true" << false
																		<< (top + QStringList{QStringLiteral("sub/b.txt")});
		QTest::newRow("pattern on the file name, in sub-folders too")
			<< "*.txt" << "true" << false << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")};
		QTest::newRow("two patterns") << "*.pdf;empty*" << "" << false
									  << QStringList{QStringLiteral("empty.bin"), QStringLiteral("report.pdf")};
	}

	void fileList()
	{
		QFETCH(QString, pattern);
		QFETCH(QString, recursion);
		QFETCH(bool, configuredRecursion);
		QFETCH(QStringList, expected);

		FileCourierPlugin plugin;
		plugin.configuration().setCollectFilesRecursively(configuredRecursion);
		RecordingWorker worker;
		auto init = message(Command::InitFileCollection);
		init.addArgument(Argument::SourceDirectory, m_tree.path());
		if (pattern.isEmpty() == false)
		{
			init.addArgument(Argument::FilePattern, pattern);
		}
		if (recursion.isEmpty() == false)
		{
			init.addArgument(Argument::CollectRecursively, recursion == QLatin1String("true"));
		}
		QVERIFY(plugin.handleCollectFilesMessage(worker, init));

		const auto reply = worker.takeReply();
		QCOMPARE(reply.command(), int(Command::InitFileCollection));
		QCOMPARE(reply.argument(Argument::CollectionId).toUuid(), m_id);
		// the listing is unsorted; the sending order is the list's, whatever it is
		auto files = reply.argument(Argument::Files).toStringList();
		files.sort();
		QCOMPARE(files, expected);
	}

	// the whole conversation for each file: its start, chunks up to its end, the finish; then the end of the list
	void conversation_data()
	{
		QTest::addColumn<QString>("pattern");
		QTest::addColumn<QList<int>>("chunkSizes");

		QTest::newRow("empty file: finished at the first request") << "empty.bin" << QList<int>{};
		QTest::newRow("one chunk's size: one chunk, then the finish")
			<< "chunk.bin" << QList<int>{int(FileCollectWorker::ChunkSize)};
		QTest::newRow("small file") << "a.txt" << QList<int>{1};
	}

	void conversation()
	{
		QFETCH(QString, pattern);
		QFETCH(QList<int>, chunkSizes);

		FileCourierPlugin plugin;
		RecordingWorker worker;
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::InitFileCollection)
															 .addArgument(Argument::SourceDirectory, m_tree.path())
															 .addArgument(Argument::FilePattern, pattern)));
		QCOMPARE(worker.takeReply().argument(Argument::Files).toStringList(), QStringList{pattern});

		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::StartFileCourier)));
		const auto start = worker.takeReply();
		QCOMPARE(start.command(), int(Command::StartFileCourier));
		QCOMPARE(start.argument(Argument::FileName).toString(), pattern);
		QCOMPARE(start.argument(Argument::FileSize).toLongLong(), QFileInfo(m_tree.filePath(pattern)).size());
		const auto transferId = start.argument(Argument::TransferId).toUuid();
		QVERIFY(transferId.isNull() == false);

		QList<int> sizes;
		for (;;)
		{
			QVERIFY(plugin.handleCollectFilesMessage(
				worker, message(Command::ContinueFileCourier).addArgument(Argument::TransferId, transferId)));
			const auto reply = worker.takeReply();
			QCOMPARE(reply.argument(Argument::TransferId).toUuid(), transferId);
			if (reply.command() == int(Command::FinishFileCourier))
			{
				QCOMPARE(reply.hasArgument(Argument::DataChunk), false);
				break;
			}
			QCOMPARE(reply.command(), int(Command::ContinueFileCourier));
			sizes.append(int(reply.argument(Argument::DataChunk).toByteArray().size()));
			QVERIFY(sizes.size() <= chunkSizes.size());
		}
		QCOMPARE(sizes, chunkSizes);

		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::StartFileCourier)));
		const auto end = worker.takeReply();
		QCOMPARE(end.command(), int(Command::FinishFileCollection));
		QCOMPARE(end.arguments().keys(), QStringList{FeatureMessage::argumentKey(Argument::CollectionId)});

		// the console's end of the collection is not answered, and the collection is gone; with none left the
		// worker tells its server so
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::FinishFileCollection)));
		QVERIFY(isIdleNotice(worker.takeReply()));
		QVERIFY(worker.m_replies.isEmpty());
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unhandled command.*or invalid file collectionID")));
		QCOMPARE(plugin.handleCollectFilesMessage(worker, message(Command::StartFileCourier)), false);
		QVERIFY(worker.m_replies.isEmpty());
	}

	// two collections are served side by side, each with its own list and place in it
	void sideBySide()
	{
		FileCourierPlugin plugin;
		RecordingWorker worker;
		const auto other = QUuid::createUuid();
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::InitFileCollection)
															 .addArgument(Argument::SourceDirectory, m_tree.path())
															 .addArgument(Argument::FilePattern, QStringLiteral("a.txt"))));
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::InitFileCollection, other)
															 .addArgument(Argument::SourceDirectory, m_tree.path())
															 .addArgument(Argument::FilePattern, QStringLiteral("*.pdf"))));
		// a second announcement keeps the list of the first
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::InitFileCollection, other)));
		QCOMPARE(worker.takeReply().argument(Argument::Files).toStringList(), QStringList{QStringLiteral("a.txt")});
		QCOMPARE(worker.takeReply().argument(Argument::Files).toStringList(), QStringList{QStringLiteral("report.pdf")});
		QCOMPARE(worker.takeReply().argument(Argument::Files).toStringList(), QStringList{QStringLiteral("report.pdf")});

		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::StartFileCourier)));
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::StartFileCourier, other)));
		const auto first = worker.takeReply();
		const auto second = worker.takeReply();
		QCOMPARE(first.argument(Argument::FileName).toString(), QStringLiteral("a.txt"));
		QCOMPARE(second.argument(Argument::FileName).toString(), QStringLiteral("report.pdf"));
		QCOMPARE(second.argument(Argument::CollectionId).toUuid(), other);

		// a chunk asked for with the other collection's transfer is refused
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unhandled command")));
		QCOMPARE(plugin.handleCollectFilesMessage(worker, message(Command::ContinueFileCourier)
															  .addArgument(Argument::TransferId, second.argument(Argument::TransferId))),
				 false);
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::ContinueFileCourier, other)
															 .addArgument(Argument::TransferId, second.argument(Argument::TransferId))));
		QCOMPARE(worker.takeReply().argument(Argument::DataChunk).toByteArray(), QByteArray("pdf"));

		// a cancel is answered with the collection's id
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::CancelFileCourier)));
		const auto cancel = worker.takeReply();
		QCOMPARE(cancel.command(), int(Command::CancelFileCourier));
		QCOMPARE(cancel.argument(Argument::CollectionId).toUuid(), m_id);

		// the end of one collection leaves the worker busy with the other; the end of the other leaves it idle
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::FinishFileCollection)));
		QVERIFY(worker.m_replies.isEmpty());
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::FinishFileCollection, other)));
		QVERIFY(isIdleNotice(worker.takeReply()));
		QVERIFY(worker.m_replies.isEmpty());
	}

	// a source folder that does not exist gives no files, and the first request ends the collection
	void missingSourceDirectory()
	{
		FileCourierPlugin plugin;
		RecordingWorker worker;
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::InitFileCollection)
															 .addArgument(Argument::SourceDirectory, m_tree.filePath(QStringLiteral("none")))));
		// the list names the folder searched, for the console to tell
		const auto list = worker.takeReply();
		QCOMPARE(list.argument(Argument::Files).toStringList(), QStringList());
		QCOMPARE(list.argument(Argument::SourceDirectory).toString(), m_tree.filePath(QStringLiteral("none/")));
		QVERIFY(plugin.handleCollectFilesMessage(worker, message(Command::StartFileCourier)));
		QCOMPARE(worker.takeReply().command(), int(Command::FinishFileCollection));
	}

	// commands it has nothing for, and messages for collections it does not know
	void unhandled_data()
	{
		QTest::addColumn<int>("command");
		// a worker left without collections tells its server so
		QTest::addColumn<bool>("idleNotice");

		QTest::newRow("start of an unknown collection") << int(Command::StartFileCourier) << false;
		QTest::newRow("chunk of an unknown collection") << int(Command::ContinueFileCourier) << false;
		QTest::newRow("cancel of an unknown collection") << int(Command::CancelFileCourier) << false;
		QTest::newRow("finish of an unknown collection") << int(Command::FinishFileCollection) << true;
		QTest::newRow("a distribution command") << int(Command::OpenTransferFolder) << false;
		QTest::newRow("unknown command") << 42 << false;
	}

	void unhandled()
	{
		QFETCH(int, command);
		QFETCH(bool, idleNotice);

		FileCourierPlugin plugin;
		RecordingWorker worker;
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("unhandled command")));
		QCOMPARE(plugin.handleCollectFilesMessage(worker, FeatureMessage(plugin.fileCollectFeature().uid(), command)
															  .addArgument(Argument::CollectionId, m_id)),
				 false);
		if (idleNotice)
		{
			QVERIFY(isIdleNotice(worker.takeReply()));
		}
		QVERIFY(worker.m_replies.isEmpty());
	}

	// the question on the student's screen: the program that holds the file when one is known, and the answers
	void askToSkipFile_data()
	{
		QTest::addColumn<bool>("held");
		QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
		QTest::addColumn<bool>("skipped");

		using Buttons = QList<QMessageBox::StandardButton>;
		QTest::newRow("held: retry") << true << Buttons{QMessageBox::Retry} << false;
		QTest::newRow("held: ignore, then yes") << true << Buttons{QMessageBox::Ignore, QMessageBox::Yes} << true;
		QTest::newRow("no program known: ignore, then no") << false << Buttons{QMessageBox::Ignore, QMessageBox::No} << false;
	}

	void askToSkipFile()
	{
		QFETCH(bool, held);
		QFETCH(QList<QMessageBox::StandardButton>, answers);
		QFETCH(bool, skipped);

		const auto path = QDir::toNativeSeparators(m_tree.filePath(QStringLiteral("a.txt")));
		QProcess holder;
		if (held)
		{
			holder.setStandardInputFile(path);
			holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
			QVERIFY(holder.waitForStarted());
		}
		const auto stopHolder = qScopeGuard([&]() {
			holder.kill();
			holder.waitForFinished();
		});

		ModalDialogAnswerer answerer;
		for (const auto answer : answers)
		{
			answerer.answerMessageBox(answer);
		}
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("asking whether to skip")));
		QCOMPARE(FileCollectWorker::askToSkipFile(path), skipped);

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), answers.size());
		const auto& warning = boxes.first();
		QCOMPARE(warning.title, QStringLiteral("File transfer"));
		QCOMPARE(warning.icon, QMessageBox::Warning);
		QCOMPARE(warning.buttons, QMessageBox::Retry | QMessageBox::Ignore);
		const auto firstSentence = held ? QStringLiteral("The file %1 is to be collected, but is still open in the application <b>sleep</b>.")
										: QStringLiteral("The file %1 is to be collected, but is still open in an application.");
		QCOMPARE(warning.text, firstSentence.arg(path) +
								   QStringLiteral(" Please save your changes and close the program so that the transfer can be completed."));
		if (boxes.size() > 1)
		{
			QCOMPARE(boxes.at(1).text, QStringLiteral("Are you sure you want to skip transferring the file %1?").arg(path));
			QCOMPARE(boxes.at(1).buttons, QMessageBox::Yes | QMessageBox::No);
		}
	}

private:
	FeatureMessage message(Command command, const QUuid& id = {}) const
	{
		return FeatureMessage(Feature::Uid(QStringLiteral("5a14c971-e93c-457f-97a0-0b8f1058a58e")), int(command))
			.addArgument(Argument::CollectionId, id.isNull() ? m_id : id);
	}

	QTemporaryDir m_tree;
	const QUuid m_id{QUuid::createUuid()};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCollectWorker, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_FileCollectWorker.moc"
