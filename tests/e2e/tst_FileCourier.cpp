// Distribution of files from this process as the console to two students, each a real talvo-server in a
// network namespace of its own whose session worker runs as a test user and shows its boxes on an X display
// of the student's own; a third computer that never connects holds nothing up. A scripted console with the
// run's key sends what the console never would.
#include <sys/stat.h>
#include <climits>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <numeric>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "FileCourierController.h"
#include "FileCourierDialog.h"
#include "FileCourierPlugin.h"
#include "FileCourierRig.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "TalvoConfiguration.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

namespace {

using namespace FileCourierRig;
using FileCourierRig::Student;
using Command = FileCourierPlugin::FeatureCommand;
using Argument = FileCourierPlugin::Argument;
using Operation = FeatureProviderInterface::Operation;

const QString DistributeFilesUid = QStringLiteral("{4a70bd5a-fab2-4a4b-a92a-a1e81d2b75ed}");
const auto& KeyName = Classroom::KeyName;
constexpr int Students = 2;
constexpr int Timeout = 30000;
constexpr int LogTail = 3000;
constexpr int PollInterval = 50;
const QString BoxTitle = QStringLiteral("File transfer");

}


class tst_FileCourier : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_files.isValid());
		QVERIFY(QFile::setPermissions(m_files.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		const auto result = m_room.setUp(DistributeFilesUid, std::vector<const TestUser*>(Students, &m_user),
										 [this](Student& student, int index) { return startServer(student, index); });
		if (result == Classroom::Result::Skipped)
		{
			QSKIP(qPrintable(m_room.error()));
		}
		QVERIFY2(result == Classroom::Result::Ready, qPrintable(m_room.error()));
	}

	void cleanupTestCase()
	{
		m_room.tearDown();
	}

	void init()
	{
		m_plugin = std::make_unique<FileCourierPlugin>();
		m_room.markLogs();
	}

	void cleanup()
	{
		// a failed test leaves no box to hold its worker
		QVERIFY(answerBoxesUntilWorkersEnd());
		m_plugin.reset();
	}

	// the sizes around one chunk, and one of many chunks; the files land in the configured folder
	void distributesFiles()
	{
		const QList<qint64> sizes{0, FileCourierController::ChunkSize, FileCourierController::ChunkSize + 1, 3 * 1024 * 1024};
		QStringList files;
		for (const auto size : sizes)
		{
			files.append(randomFile(QStringLiteral("file-%1.bin").arg(size), size));
		}

		QVERIFY(distribute(files));

		// the workers write the files as the messages reach them
		QTRY_COMPARE_WITH_TIMEOUT(workers(), 0, Timeout);
		for (const auto& student : m_room.students())
		{
			const auto log = student->server.log().mid(student->logStart);
			QVERIFY2(chunksPerFile(log) == (QList<int>{1, 1, 2, 12}), log.right(LogTail * 3).constData());
			QCOMPARE(log.count("[SERVER] FeatureMessage(DistributeFiles,3,"), files.size());
			QCOMPARE(log.count("[SERVER] FeatureMessage(DistributeFiles,5,"), 1);
			for (const auto& file : files)
			{
				const auto received = inbox(*student) + QLatin1Char('/') + QFileInfo(file).fileName();
				QCOMPARE(sha256(received), sha256(file));
				QCOMPARE(QFileInfo(received).ownerId(), m_user.userId());
			}
			// the notice of a received file: the tray's box on the student's screen
			QVERIFY(student->display.waitForWindow(BoxTitle, Timeout));
		}
		QTRY_COMPARE_WITH_TIMEOUT(workers(), 0, Timeout);
	}

	// a file of the same name is kept, with a box the user answers, unless the teacher chose to overwrite
	void existingFiles_data()
	{
		QTest::addColumn<bool>("overwrite");

		QTest::newRow("kept") << false;
		QTest::newRow("replaced") << true;
	}

	void existingFiles()
	{
		QFETCH(bool, overwrite);

		const auto name = QStringLiteral("existing-%1.txt").arg(overwrite);
		const auto first = randomFile(name, 1000);
		QVERIFY(distribute({first}));
		QTRY_COMPARE_WITH_TIMEOUT(workers(), 0, Timeout);
		const auto firstHash = sha256(first);

		const auto second = randomFile(name, 2000);
		QVERIFY(distribute({second}, overwrite ? FileCourierController::Flag::OverwriteExistingFiles
											   : FileCourierController::Flag::Transfer));
		if (overwrite == false)
		{
			QVERIFY2(QTest::qWaitFor([&]() { return m_room.workerLog().count("as it exists already") >= Students; }, Timeout),
					 m_room.workerLog().right(LogTail * 3).constData());
		}
		for (const auto& student : m_room.students())
		{
			const auto received = inbox(*student) + QLatin1Char('/') + name;
			if (overwrite)
			{
				QTRY_COMPARE_WITH_TIMEOUT(sha256(received), sha256(second), Timeout);
			}
			else
			{
				QVERIFY(student->display.waitForWindow(BoxTitle, Timeout));
				QCOMPARE(sha256(received), firstHash);
			}
		}
		// a worker with a box stays for it and ends once it is answered
		if (overwrite == false)
		{
			QCOMPARE(m_room.workersPerStudent(), QList<int>(Students, 1));
		}
		QVERIFY(answerBoxesUntilWorkersEnd());
	}

	// a cancel in the middle of a file removes what arrived of it and ends the worker
	void cancelMidFile()
	{
		const auto small = randomFile(QStringLiteral("before-cancel.txt"), 10);
		const auto large = randomFile(QStringLiteral("cancelled.bin"), 64 * FileCourierController::ChunkSize);
		QVERIFY(initialize({small, large}));
		auto* controller = m_plugin->distributionController();
		QSignalSpy finished(controller, &FileCourierController::finished);
		int progress = 0;
		connect(controller, &FileCourierController::progressChanged, this, [&](int value) { progress = value; });
		controller->start();

		// the second of the two files begins at 50; the read runs one chunk ahead of what was sent, so with four
		// chunks of it read, some went out
		constexpr int LargeFileSentInPart = 50 + 4 * 100 / 64 / 2;
		QVERIFY(QTest::qWaitFor([&]() { return controller->currentFileIndex() == 1 && progress >= LargeFileSentInPart; },
								Timeout));

		// The console's timer stands still from here, without an event loop, while the messages already sent go on
		// in the connections' threads: the distribution stays in the middle of the file, however long the students'
		// workers take to start. Once each student holds part of the file, the teacher cancels.
		const QDeadlineTimer deadline(Timeout);
		const auto eachHoldsPart = [&]() {
			return std::all_of(m_room.students().cbegin(), m_room.students().cend(), [](const std::unique_ptr<Student>& student) {
				return QFileInfo(inbox(*student) + QStringLiteral("/cancelled.bin")).size() > 0;
			});
		};
		while (eachHoldsPart() == false && deadline.hasExpired() == false)
		{
			QThread::msleep(PollInterval);
		}
		QVERIFY(eachHoldsPart());
		QVERIFY(controller->isRunning());
		controller->stop();
		QCOMPARE(finished.size(), 1);

		for (const auto& student : m_room.students())
		{
			QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(inbox(*student) + QStringLiteral("/cancelled.bin")), false, Timeout);
			QCOMPARE(sha256(inbox(*student) + QStringLiteral("/before-cancel.txt")), sha256(small));
		}
		QTRY_COMPARE_WITH_TIMEOUT(workers(), 0, Timeout);
	}

	// a source file that shrinks while it goes: the console's box, the file's part removed, the next file arrives
	void truncatedSource()
	{
		const auto shrinking = randomFile(QStringLiteral("shrinking.bin"), 32 * FileCourierController::ChunkSize);
		const auto next = randomFile(QStringLiteral("after-shrinking.txt"), 100);
		QVERIFY(initialize({shrinking, next}));
		auto* controller = m_plugin->distributionController();

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Ok);
		FileCourierDialog dialog(controller, nullptr);
		dialog.show();
		QSignalSpy finished(controller, &FileCourierController::finished);
		QSignalSpy progressChanged(controller, &FileCourierController::progressChanged);
		connect(controller, &FileCourierController::progressChanged, this, [&](int progress) {
			if (progress > 0 && QFileInfo(shrinking).size() > FileCourierController::ChunkSize)
			{
				QFile::resize(shrinking, FileCourierController::ChunkSize + 3);
			}
		});
		dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
		QVERIFY(finished.wait(Timeout));

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.constFirst().title, QStringLiteral("File transfer error"));
		for (const auto& student : m_room.students())
		{
			QTRY_COMPARE_WITH_TIMEOUT(sha256(inbox(*student) + QStringLiteral("/after-shrinking.txt")), sha256(next), Timeout);
			QCOMPARE(QFileInfo::exists(inbox(*student) + QStringLiteral("/shrinking.bin")), false);
		}
	}

	// what the console never sends: names and folders that leave the destination, names planted as links
	void hostileConsole()
	{
		auto& student = *m_room.students().front();
		const auto outside = QFileInfo(inbox(student)).absolutePath();
		const auto target = outside + QStringLiteral("/target.txt");
		{
			QFile file(target);
			QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
			file.write("the target\n");
		}
		QVERIFY(QFile::link(target, inbox(student) + QStringLiteral("/link.txt")));
		QVERIFY(QFile::link(outside + QStringLiteral("/nowhere.txt"), inbox(student) + QStringLiteral("/dangling.txt")));
		const auto before = treeOf(outside);

		ServerTest::Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(student.server.serverPort(), KeyName, m_room.key(), serverInit, {},
									 QHostAddress(student.rig->address())));

		const QList<std::tuple<QString, QString, bool>> attempts{
			{QStringLiteral("../x"), QString(), true}, {QStringLiteral("a/b"), QString(), true},
			{QStringLiteral(".."), QString(), true}, {QStringLiteral("x"), QStringLiteral("../../x"), true},
			{QStringLiteral("link.txt"), QString(), true}, {QStringLiteral("link.txt"), QString(), false},
			{QStringLiteral("dangling.txt"), QString(), true}, {QStringLiteral("dangling.txt"), QString(), false}};
		for (const auto& [fileName, destination, overwrite] : attempts)
		{
			const auto transfer = QUuid::createUuid();
			FeatureMessage start(Feature::Uid(DistributeFilesUid), int(Command::StartFileCourier));
			start.addArgument(Argument::TransferId, transfer);
			start.addArgument(Argument::FileName, fileName);
			start.addArgument(Argument::OverwriteExistingFile, overwrite);
			if (destination.isEmpty() == false)
			{
				start.addArgument(Argument::DestinationDirectory, destination);
			}
			QVERIFY(console.sendFeatureMessage(start));
			QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::ContinueFileCourier))
												   .addArgument(Argument::TransferId, transfer)
												   .addArgument(Argument::DataChunk, QByteArray("written through?"))));
			QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::FinishFileCourier))
												   .addArgument(Argument::TransferId, transfer)
												   .addArgument(Argument::FileName, fileName)));
		}
		QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::StopWorker))));

		// every attempt was refused with a box; the worker waits for them
		QVERIFY2(QTest::qWaitFor([&]() { return m_room.workerLog().count("refusing file name") + m_room.workerLog().count("could not open") +
												m_room.workerLog().count("as it exists already") >= attempts.size(); }, Timeout),
				 m_room.workerLog().right(LogTail).constData());
		QVERIFY(student.display.waitForWindow(BoxTitle, Timeout));
		QCOMPARE(m_room.workersPerStudent(), (QList<int>{1, 0}));
		QVERIFY(answerBoxesUntilWorkersEnd());

		QCOMPARE(treeOf(outside), before);
		QCOMPARE(QFileInfo::exists(QStringLiteral("/x")), false);
	}

	// A computer at the log-in screen receives nothing and keeps nothing for later: the queue that holds a
	// session worker's messages until someone logs on keeps fewer than a large file's chunks, so the file's
	// start would be pushed out while its finish still announced it as received.
	void nobodyLoggedOn_data()
	{
		QTest::addColumn<int>("chunks");

		QTest::newRow("one chunk") << 1;
		QTest::newRow("more chunks than the waiting queue holds") << FeatureWorkerManager::MaximumPendingSessionWorkerMessages + 1;
	}

	void nobodyLoggedOn()
	{
		QFETCH(int, chunks);

		ServerTest::ServerRun server;
		QVERIFY(m_room.startServerWithoutUser(server));

		ServerTest::Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, m_room.key(), serverInit));
		const auto transfer = QUuid::createUuid();
		QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::StartFileCourier))
											   .addArgument(Argument::TransferId, transfer)
											   .addArgument(Argument::FileName, QStringLiteral("waiting.bin"))
											   .addArgument(Argument::OverwriteExistingFile, false)));
		for (int chunk = 0; chunk < chunks; ++chunk)
		{
			QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::ContinueFileCourier))
												   .addArgument(Argument::TransferId, transfer)
												   .addArgument(Argument::DataChunk, QByteArray("chunk"))));
		}
		QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::FinishFileCourier))
											   .addArgument(Argument::TransferId, transfer)
											   .addArgument(Argument::FileName, QStringLiteral("waiting.bin"))
											   .addArgument(Argument::OpenFileInApplication, false)));
		QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::StopWorker))));
		QVERIFY2(server.waitForLog("[SERVER] FeatureMessage(DistributeFiles,5,"), server.log().right(LogTail).constData());

		// neither the file's messages nor a notice of it wait for the next user
		const auto log = server.log();
		QVERIFY2(log.contains("discarding the oldest one") == false, log.right(LogTail).constData());
		QVERIFY2(log.contains("User session likely not yet available") == false, log.right(LogTail).constData());
		QVERIFY2(log.contains("not receiving file \"waiting.bin\" as nobody is logged on"), log.right(LogTail).constData());
	}

private:
	static QString inbox(const Student& student)
	{
		return student.runDirectory() + QStringLiteral("/outside/inbox");
	}

	bool startServer(Student& student, int index)
	{
		student.server.setValue(QStringLiteral("FileCourier/DestinationDirectory"), inbox(student));
		// the worker runs as the user and writes the inbox
		return m_room.prepareServer(student, index) && QDir().mkpath(inbox(student)) &&
			   ::chown(QFile::encodeName(inbox(student)).constData(), m_user.userId(), gid_t(-1)) == 0 && student.server.start();
	}

	int workers() const
	{
		const auto counts = m_room.workersPerStudent();
		return std::accumulate(counts.cbegin(), counts.cend(), 0);
	}

	bool initialize(const QStringList& files)
	{
		return m_plugin->controlFeature(m_plugin->distributeFilesFeature().uid(), Operation::Initialize,
										{{FeatureMessage::argumentKey(Argument::Files), files}}, m_room.computers());
	}

	bool distribute(const QStringList& files, FileCourierController::Flags flags = FileCourierController::Flag::Transfer)
	{
		if (initialize(files) == false)
		{
			return false;
		}
		auto* controller = m_plugin->distributionController();
		controller->setFlags(flags);
		QSignalSpy finished(controller, &FileCourierController::finished);
		controller->start();
		if (finished.wait(Timeout) == false)
		{
			qCritical() << "the distribution did not end; at file" << controller->currentFileIndex();
			return false;
		}
		return waitForStopWorker();
	}

	// the servers have passed the end of the distribution on
	bool waitForStopWorker()
	{
		for (const auto& student : m_room.students())
		{
			if (QTest::qWaitFor([&]() { return student->server.log().mid(student->logStart).contains("[SERVER] FeatureMessage(DistributeFiles,5,"); },
								Timeout) == false)
			{
				qCritical() << "no StopWorker reached" << student->rig->address();
				return false;
			}
		}
		return true;
	}

	// the number of chunks between each file's start and its finish, as the server passed them on; the log
	// writes a run of equal lines once, followed by their count
	static QList<int> chunksPerFile(const QByteArray& log)
	{
		static const QRegularExpression repeated(QStringLiteral("Last message repeated (\\d+) times"));
		QList<int> counts;
		auto lastWasChunk = false;
		for (const auto& line : log.split('\n'))
		{
			const auto repetition = repeated.match(QString::fromUtf8(line));
			if (repetition.hasMatch())
			{
				if (lastWasChunk && counts.isEmpty() == false)
				{
					counts.last() += repetition.captured(1).toInt();
				}
				continue;
			}
			if (line.endsWith("---"))
			{
				continue;
			}
			lastWasChunk = false;
			if (line.contains("[SERVER] FeatureMessage(DistributeFiles,0,"))
			{
				counts.append(0);
			}
			else if (line.contains("[SERVER] FeatureMessage(DistributeFiles,1,") && counts.isEmpty() == false)
			{
				++counts.last();
				lastWasChunk = true;
			}
		}
		return counts;
	}

	// Answers the boxes on the students' screens with the Return key, as they come, until the session workers
	// of the distribution have ended.
	bool answerBoxesUntilWorkersEnd()
	{
		const QDeadlineTimer deadline(Timeout);
		while (workers() > 0)
		{
			if (deadline.hasExpired())
			{
				return false;
			}
			for (const auto& student : m_room.students())
			{
				const auto window = student->display.findWindow(BoxTitle);
				if (window != 0)
				{
					student->display.typeKeys(window, {QStringLiteral("Return")});
					// a box that stays is typed into again on the next pass, within the deadline
					static_cast<void>(QTest::qWaitFor([&]() { return student->display.findWindow(BoxTitle) != window; }, Timeout));
				}
			}
			QTest::qWait(PollInterval);
		}
		return true;
	}

	QString randomFile(const QString& name, qint64 size)
	{
		const auto path = m_files.filePath(name);
		QFile file(path);
		if (file.open(QFile::WriteOnly | QFile::Truncate))
		{
			QByteArray data(size, Qt::Uninitialized);
			QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
			for (auto i = size / 4 * 4; i < size; ++i)
			{
				data[i] = char(i);
			}
			file.write(data);
		}
		return path;
	}

	static QStringList treeOf(const QString& root)
	{
		QStringList tree;
		QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
		while (it.hasNext())
		{
			const QFileInfo info(it.next());
			tree.append(info.filePath() + QLatin1Char(' ') +
						(info.isSymLink() ? QStringLiteral("-> ") + info.symLinkTarget() : QString::fromLatin1(sha256(info.filePath()))));
		}
		tree.sort();
		return tree;
	}

	QTemporaryDir m_files;
	TestUser m_user;
	Classroom m_room;
	std::unique_ptr<FileCourierPlugin> m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCourier, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCourier.moc"
