// Collection of files from two students into this process as the console. Each student is a real talvo-server
// in a network namespace of its own whose session worker runs as a test user of its own over a source tree that
// user owns, with a file the exclusions drop, a link loop and a link to a file outside the tree, and shows its
// boxes on an X display of the student's own. Replies no computer sends are fed to the controller here.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <numeric>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "FeatureMessage.h"
#include "FileCollectController.h"
#include "FileCollectDialog.h"
#include "FileCollectTreeModel.h"
#include "FileCollectWorker.h"
#include "FileCourierPlugin.h"
#include "FileCourierRig.h"
#include "FileSizeLimit.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TestUser.h"
#include "VirtualDisplay.h"

namespace {

using namespace FileCourierRig;
using FileCourierRig::Student;
using Command = FileCourierPlugin::FeatureCommand;
using Argument = FileCourierPlugin::Argument;
using Operation = FeatureProviderInterface::Operation;
using CollectionDirectory = FileCollectController::CollectionDirectory;
using State = FileCollection::State;

const QString FileCollectUid = QStringLiteral("{5a14c971-e93c-457f-97a0-0b8f1058a58e}");
const QString DistributeFilesUid = QStringLiteral("{4a70bd5a-fab2-4a4b-a92a-a1e81d2b75ed}");
const auto& KeyName = Classroom::KeyName;
constexpr int Students = 2;
constexpr int Timeout = 30000;
constexpr int LogTail = 3000;
constexpr int PollInterval = 50;
// how long a key typed into a box may take to close it
constexpr int KeyTimeout = 3000;
const QString BoxTitle = QStringLiteral("File transfer");
const QString RunFolderFormat = QStringLiteral("yyyyMMdd_HHmm");
// the picture of the dialog goes here when the variable names a folder
const char* const DialogPictureFolder = "TALVO_TEST_PICTURES";
const QSize PictureSize(1000, 600);

QByteArray randomBytes(qint64 size)
{
	QByteArray data(size, Qt::Uninitialized);
	for (auto& byte : data)
	{
		byte = char(QRandomGenerator::global()->generate());
	}
	return data;
}

bool writeFile(const QString& path, const QByteArray& content)
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(content) == content.size();
}

// every file below the folder, relative to it, links included as what they are
QStringList filesBelow(const QString& folder)
{
	QStringList files;
	QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while (it.hasNext())
	{
		files.append(QDir(folder).relativeFilePath(it.next()));
	}
	files.sort();
	return files;
}

}


class tst_FileCollect : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		std::vector<const TestUser*> users;
		for (int index = 0; index < Students; ++index)
		{
			m_users.push_back(std::make_unique<TestUser>());
			users.push_back(m_users.back().get());
		}
		const auto result = m_room.setUp(FileCollectUid, users, [this](Student& student, int index) { return startServer(student, index); });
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
		m_output = std::make_unique<QTemporaryDir>();
		QVERIFY(m_output->isValid());
		auto& configuration = m_plugin->configuration();
		configuration.setCollectedFilesDestinationDirectory(m_output->path());
		configuration.setCollectionDirectory(CollectionDirectory::DestinationDirectory);
		configuration.setCollectedFilesGroupingMode(FileCollectController::CollectedFilesGroupingMode::PrefixFilenames);
		configuration.setCollectedFilesGroupingAttribute1(FileCollectController::CollectedFilesGroupingAttribute::UserLoginName);
		m_room.markLogs();
	}

	void cleanup()
	{
		// a failed test leaves no box to hold a worker
		for (const auto& student : m_room.students())
		{
			while (const auto window = student->display.findWindow(BoxTitle))
			{
				student->display.typeKeys(window, {QStringLiteral("Return")});
				if (QTest::qWaitFor([&]() { return student->display.findWindow(BoxTitle) != window; }, Timeout) == false)
				{
					break;
				}
			}
		}
		m_plugin.reset();
	}

	// A collection's end for a collection the server never saw starts no worker just to be told so. First, while
	// no worker of the feature runs.
	void unknownFinishStartsNoWorker()
	{
		QCOMPARE(m_room.workersPerStudent(), QList<int>(Students, 0));
		auto& student = *m_room.students().front();
		ServerTest::Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(student.server.serverPort(), KeyName, m_room.key(), serverInit, {},
									 QHostAddress(student.rig->address())));
		QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(FileCollectUid), int(Command::FinishFileCollection))
											   .addArgument(Argument::CollectionId, QUuid::createUuid())));
		// messages are handled in order: once the next one is, the finish has been; a distribution's end goes only
		// to a worker that runs
		QVERIFY(console.sendFeatureMessage(FeatureMessage(Feature::Uid(DistributeFilesUid), int(Command::StopWorker))));
		QVERIFY2(student.waitForServerLog("[SERVER] FeatureMessage(DistributeFiles,5,", Timeout),
				 student.server.log().right(LogTail).constData());
		QVERIFY2(student.server.log().mid(student.logStart).contains("Starting worker") == false,
				 student.server.log().right(LogTail).constData());
		QCOMPARE(m_room.workersPerStudent(), QList<int>(Students, 0));
	}

	// Two consoles with messages of one collection: every reply goes to the one that sent the first.
	void repliesToFirstConsole()
	{
		auto& student = *m_room.students().front();
		ServerTest::Console first;
		ServerTest::Console second;
		QByteArray serverInit;
		QVERIFY(first.logOnWithKey(student.server.serverPort(), KeyName, m_room.key(), serverInit, {}, QHostAddress(student.rig->address())));
		QVERIFY(second.logOnWithKey(student.server.serverPort(), KeyName, m_room.key(), serverInit, {}, QHostAddress(student.rig->address())));

		const auto id = QUuid::createUuid();
		QVERIFY(first.sendFeatureMessage(FeatureMessage(Feature::Uid(FileCollectUid), int(Command::InitFileCollection))
											 .addArgument(Argument::CollectionId, id)
											 .addArgument(Argument::FilePattern, QStringLiteral("a.txt"))));
		QVERIFY(second.sendFeatureMessage(FeatureMessage(Feature::Uid(FileCollectUid), int(Command::StartFileCourier))
											  .addArgument(Argument::CollectionId, id)));

		// the list, then the file the second console asked for
		QList<int> commands;
		QVERIFY(QTest::qWaitFor([&]() {
			commands += collectionReplies(first, id);
			return commands.size() >= 2;
		}, Timeout));
		QCOMPARE(commands, (QList<int>{int(Command::InitFileCollection), int(Command::StartFileCourier)}));
		QCOMPARE(collectionReplies(second, id), QList<int>());

		QVERIFY(second.sendFeatureMessage(FeatureMessage(Feature::Uid(FileCollectUid), int(Command::FinishFileCollection))
											  .addArgument(Argument::CollectionId, id)));
		QVERIFY(student.waitForServerLog("[SERVER] FeatureMessage(FileCollect,7,", Timeout));
	}

	// The whole road: the dialog starts the run, each student's files arrive under the login name's prefix, byte
	// for byte, without the excluded file, nothing from outside the tree, and the loop does not hold up the run.
	void collects_data()
	{
		QTest::addColumn<int>("subfolderHandling");
		QTest::addColumn<CollectionDirectory>("collectionDirectory");
		QTest::addColumn<QStringList>("expected");

		QTest::newRow("top folder only") << int(FileCollectController::SubfolderHandling::NonRecursive)
										 << CollectionDirectory::DestinationDirectory << QStringList{QStringLiteral("a.txt")};
		QTest::newRow("with sub-folders") << int(FileCollectController::SubfolderHandling::Recursive)
										  << CollectionDirectory::DestinationDirectory
										  << QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")};
		QTest::newRow("in a folder named by date and time") << int(FileCollectController::SubfolderHandling::Default)
															<< CollectionDirectory::DateTimeSubdirectory
															<< QStringList{QStringLiteral("a.txt")};
	}

	void collects()
	{
		QFETCH(int, subfolderHandling);
		QFETCH(CollectionDirectory, collectionDirectory);
		QFETCH(QStringList, expected);

		m_plugin->configuration().setCollectionDirectory(collectionDirectory);
		auto* controller = initialize();
		QCOMPARE(int(controller->collections().size()), Students);
		routeReplies();

		FileCollectDialog dialog(controller, nullptr);
		dialog.findChild<QComboBox*>(QStringLiteral("subfolderHandlingComboBox"))->setCurrentIndex(subfolderHandling);
		dialog.show();
		QSignalSpy finished(controller, &FileCollectController::finished);
		const auto before = QDateTime::currentDateTime().toString(RunFolderFormat);
		dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
		QVERIFY(controller->isStarted());
		QVERIFY2(finished.wait(Timeout), m_room.workerLog().right(LogTail).constData());
		const auto after = QDateTime::currentDateTime().toString(RunFolderFormat);

		auto runFolder = m_output->path();
		if (collectionDirectory == CollectionDirectory::DateTimeSubdirectory)
		{
			const auto folders = QDir(runFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
			QCOMPARE(folders.size(), 1);
			QVERIFY2(folders.first() == before || folders.first() == after, qPrintable(folders.first()));
			runFolder += QLatin1Char('/') + folders.first();
		}

		QStringList expectedFiles;
		for (const auto& student : m_room.students())
		{
			for (const auto& name : expected)
			{
				const auto collected = student->user->name() + QLatin1Char('_') + name;
				expectedFiles.append(collected);
				QCOMPARE(sha256(runFolder + QLatin1Char('/') + collected), sha256(sourceOf(*student) + QLatin1Char('/') + name));
			}
		}
		expectedFiles.sort();
		QCOMPARE(filesBelow(m_output->path()).replaceInStrings(QRegularExpression(QStringLiteral("^\\d{8}_\\d{4}/")), QString()),
				 expectedFiles);

		// the run's end goes to both
		for (const auto& student : m_room.students())
		{
			QVERIFY2(student->waitForServerLog("[SERVER] FeatureMessage(FileCollect,7,", Timeout),
					 student->server.log().right(LogTail).constData());
		}
		auto* buttons = dialog.findChild<QDialogButtonBox*>();
		QVERIFY(buttons->button(QDialogButtonBox::Open) != nullptr);
		QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("Open output directory"));
		QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 100);
		QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("resultLabel"))->isVisibleTo(&dialog), false);
		savePicture(dialog, QStringLiteral("collected"));

		QVERIFY2(featureEnded(), featureEndReport().constData());
	}

	// A run that finds nothing on some or all computers says so and names the folder each of them searched; the
	// tree tells it of each computer.
	void nothingMatched_data()
	{
		QTest::addColumn<QString>("pattern");
		// per student: whether it found nothing
		QTest::addColumn<QList<bool>>("empty");
		// how the text begins; empty when there is none
		QTest::addColumn<QString>("headline");

		QTest::newRow("nothing anywhere") << "*.none" << QList<bool>{true, true} << "No files matched \"*.none\". Folders searched: ";
		QTest::newRow("nothing on one of two") << "only.txt" << QList<bool>{false, true}
											   << "No files matched \"only.txt\" on 1 of 2 computers. Folder searched: ";
		QTest::newRow("files everywhere") << "a.txt" << QList<bool>{false, false} << "";
	}

	void nothingMatched()
	{
		QFETCH(QString, pattern);
		QFETCH(QList<bool>, empty);
		QFETCH(QString, headline);

		auto& first = *m_room.students().front();
		const auto only = sourceOf(first) + QStringLiteral("/only.txt");
		QVERIFY(writeFile(only, "only here"));
		QVERIFY(::chown(QFile::encodeName(only).constData(), first.user->userId(), gid_t(-1)) == 0);
		const auto removeOnly = qScopeGuard([&]() { QFile::remove(only); });

		auto* controller = initialize();
		routeReplies();
		FileCollectDialog dialog(controller, nullptr);
		dialog.findChild<QLineEdit*>(QStringLiteral("filePatternEdit"))->setText(pattern);
		dialog.show();
		QSignalSpy finished(controller, &FileCollectController::finished);
		dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
		QVERIFY2(finished.wait(Timeout), m_room.workerLog().right(LogTail).constData());

		const auto* label = dialog.findChild<QLabel*>(QStringLiteral("resultLabel"));
		QVERIFY(label);
		QCOMPARE(label->isVisibleTo(&dialog), headline.isEmpty() == false);
		QVERIFY2(headline.isEmpty() ? label->text().isEmpty() : label->text().startsWith(headline), qPrintable(label->text()));
		const auto* model = dialog.findChild<QTreeView*>()->model();
		for (int index = 0; index < Students; ++index)
		{
			const auto& student = *m_room.students().at(std::size_t(index));
			QCOMPARE(label->text().contains(sourceOf(student)), empty.at(index));
			const auto row = model->match(model->index(0, 0), Qt::DisplayRole, student.user->name(), 1, Qt::MatchExactly).value(0);
			QVERIFY(row.isValid());
			QCOMPARE(row.data(Qt::ToolTipRole).toString(),
					 (empty.at(index) ? QStringLiteral("No files matched in %1") : QStringLiteral("Files from %1")).arg(sourceOf(student)));
		}
		savePicture(dialog, QStringLiteral("nothing-matched-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));

		QVERIFY2(featureEnded(), featureEndReport().constData());
	}

	// A file made unreadable once listed: the box on the student's display names the program that holds the file,
	// and the user's answer decides.
	void unreadableFile_data()
	{
		QTest::addColumn<QString>("answer");

		QTest::newRow("ignore, then yes: skipped") << "skip";
		QTest::newRow("retry once readable: collected") << "retry";
		QTest::newRow("collection finished while the box is open: no answer") << "finish";
	}

	void unreadableFile()
	{
		QFETCH(QString, answer);

		auto& student = *m_room.students().front();
		const auto held = sourceOf(student) + QStringLiteral("/held.txt");
		QVERIFY(writeFile(held, randomBytes(5000)));
		QVERIFY(::chown(QFile::encodeName(held).constData(), student.user->userId(), gid_t(-1)) == 0);
		const auto removeHeld = qScopeGuard([&]() { QFile::remove(held); });

		// a program of the user keeps it open
		QProcess holder;
		holder.setStandardInputFile(held);
		holder.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(student.user->userId()),
												 QStringLiteral("--regid=%1").arg(student.user->groupId()),
												 QStringLiteral("--clear-groups"), QStringLiteral("sleep"), QStringLiteral("600")});
		QVERIFY(holder.waitForStarted());
		const auto stopHolder = qScopeGuard([&]() {
			holder.kill();
			holder.waitForFinished();
		});
		QVERIFY(QTest::qWaitFor([&]() {
			QFile command(QStringLiteral("/proc/%1/comm").arg(holder.processId()));
			return command.open(QFile::ReadOnly) && command.readAll().trimmed() == "sleep";
		}, Timeout));

		auto* controller = initialize();
		controller->setFilePattern(QStringLiteral("held.txt;a.txt"));
		routeReplies();
		const auto heldId = controller->collections().at(student.computer).id;
		connect(controller, &FileCollectController::collectionInitialized, this, [&](FileCollection::Id id) {
			if (id == heldId)
			{
				QFile::setPermissions(held, {});
			}
		});
		QSignalSpy finished(controller, &FileCollectController::finished);
		controller->start();

		const auto box = student.display.waitForWindow(BoxTitle, Timeout);
		QVERIFY2(box != 0, m_room.workerLog().right(LogTail).constData());
		// the console sees the feature at work there
		QVERIFY(QTest::qWaitFor([&]() { return student.computer->activeFeatures().contains(Feature::Uid(FileCollectUid)); }, Timeout));
		QVERIFY2(student.workerLog().mid(student.workerLogStart).contains("held open by \"sleep\""),
				 student.workerLog().right(LogTail).constData());

		const auto heldOutput = m_output->path() + QLatin1Char('/') + student.user->name() + QStringLiteral("_held.txt");
		if (answer == QLatin1String("skip"))
		{
			const auto question = answerBox(student, box, QStringLiteral("Escape"), true);
			QVERIFY(question != 0 && question != box);
			QVERIFY(answerBox(student, question, QStringLiteral("Alt_L+y")) != question);
			QVERIFY(finished.wait(Timeout));
			QCOMPARE(QFileInfo::exists(heldOutput), false);
		}
		else if (answer == QLatin1String("retry"))
		{
			QVERIFY(QFile::setPermissions(held, QFile::ReadOwner | QFile::WriteOwner));
			QVERIFY(answerBox(student, box, QStringLiteral("Return")) != box);
			QVERIFY(finished.wait(Timeout));
			QCOMPARE(sha256(heldOutput), sha256(held));
		}
		else
		{
			// The worker has this run's end in the box's event loop before the user answers. An earlier run's end
			// reached it before this run's start, so before the box.
			const auto finishes = [&]() { return student.workerLog().count("[WORKER] FeatureMessage(FileCollect,7,"); };
			const auto earlierFinishes = finishes();
			controller->stop();
			QVERIFY2(QTest::qWaitFor([&]() { return finishes() > earlierFinishes; }, Timeout),
					 student.workerLog().right(LogTail).constData());
			const auto question = answerBox(student, box, QStringLiteral("Escape"), true);
			QVERIFY(question != 0 && question != box);
			QVERIFY(answerBox(student, question, QStringLiteral("Alt_L+y")) != question);
			QVERIFY2(QTest::qWaitFor([&]() { return student.workerLog().mid(student.workerLogStart).contains("finished while its user was asked"); },
									 Timeout),
					 student.workerLog().mid(student.workerLogStart).constData());
			QCOMPARE(QFileInfo::exists(heldOutput), false);
		}

		// the other files arrive whatever happens to this one
		for (const auto& other : m_room.students())
		{
			const auto collected = m_output->path() + QLatin1Char('/') + other->user->name() + QStringLiteral("_a.txt");
			if (answer != QLatin1String("finish"))
			{
				QCOMPARE(sha256(collected), sha256(sourceOf(*other) + QStringLiteral("/a.txt")));
			}
		}
		QVERIFY(student.display.waitForWindowGone(BoxTitle, Timeout));
		QVERIFY2(featureEnded(), featureEndReport().constData());
	}

	// Names no honest computer sends: nothing is written outside the output folder, and the next file is asked for.
	void hostileFileNames_data()
	{
		QTest::addColumn<QString>("fileName");

		QTest::newRow("climbs out") << "../escaped.txt";
		QTest::newRow("climbs out after a folder") << "sub/../../escaped.txt";
		QTest::newRow("climbs out with Windows separators") << "..\\escaped.txt";
		QTest::newRow("absolute") << "%1/escaped.txt";
	}

	void hostileFileNames()
	{
		QFETCH(QString, fileName);

		const auto area = QFileInfo(m_output->path()).absolutePath();
		fileName.replace(QStringLiteral("%1"), area);
		m_plugin->configuration().setCollectedFilesGroupingMode(FileCollectController::CollectedFilesGroupingMode::None);
		const auto before = filesBelow(area);

		auto* controller = initialize();
		QSignalSpy finished(controller, &FileCollectController::finished);
		controller->start();
		const auto& computer = m_room.students().front()->computer;
		const auto id = controller->collections().at(computer).id;
		controller->initCollection(computer, id, {fileName, QStringLiteral("next.txt")});

		const auto transfer = QUuid::createUuid();
		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refusing to write collected file")));
		controller->startFileCourier(computer, id, transfer, fileName, 5);
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("file transfer ID does not match")));
		controller->continueFileCourier(computer, id, transfer, "data!");
		QCOMPARE(controller->collections().at(computer).currentFileIndex, 1);
		QCOMPARE(int(controller->collections().at(computer).state), int(State::Requesting));

		receive(controller, computer, QStringLiteral("next.txt"), "next");
		auto expected = before + QStringList{QDir(area).relativeFilePath(m_output->path()) + QStringLiteral("/next.txt")};
		expected.sort();
		QCOMPARE(filesBelow(area), expected);
		finishAll(controller);
		QCOMPARE(finished.size(), 1);
	}

	// A chunk that cannot be written removes the file; the next file is asked for and the run ends.
	void failedWrite()
	{
		auto* controller = initialize();
		QSignalSpy finished(controller, &FileCollectController::finished);
		controller->start();
		const auto& computer = m_room.students().front()->computer;
		const auto id = controller->collections().at(computer).id;
		const auto login = m_room.students().front()->user->name();
		controller->initCollection(computer, id, {QStringLiteral("big.bin"), QStringLiteral("next.txt")});

		const auto transfer = QUuid::createUuid();
		controller->startFileCourier(computer, id, transfer, QStringLiteral("big.bin"), 3 * FileSizeLimit::Limit);
		const auto big = m_output->path() + QLatin1Char('/') + login + QStringLiteral("_big.bin");
		QVERIFY(QFileInfo::exists(big));
		{
			FileSizeLimit limit;
			QVERIFY(limit.isActive());
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("could not write")));
			controller->continueFileCourier(computer, id, transfer, randomBytes(2 * FileSizeLimit::Limit));
		}
		QCOMPARE(QFileInfo::exists(big), false);
		QCOMPARE(controller->collections().at(computer).currentFileIndex, 1);
		QCOMPARE(int(controller->collections().at(computer).state), int(State::Requesting));

		// a late chunk of the removed file finds no transfer
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("file transfer ID does not match")));
		controller->continueFileCourier(computer, id, transfer, "late");
		QCOMPARE(QFileInfo::exists(big), false);

		receive(controller, computer, QStringLiteral("next.txt"), "next");
		finishAll(controller);
		QCOMPARE(finished.size(), 1);
		QCOMPARE(filesBelow(m_output->path()), QStringList{login + QStringLiteral("_next.txt")});
	}

	// While a run goes on, a second start is refused and the computers' collections stay; Stop ends the run and
	// the controller with it.
	void controlWhileStarted()
	{
		const auto uid = m_plugin->fileCollectFeature().uid();
		ComputerControlInterfaceList computers;
		for (const auto& student : m_room.students())
		{
			computers.append(student->computer);
		}
		QVERIFY(m_plugin->controlFeature(uid, Operation::Start, {}, computers));
		QPointer<FileCollectController> controller = m_plugin->collectionController();
		QVERIFY(controller && controller->isStarted());
		const auto id = controller->collections().at(computers.first()).id;

		QTest::ignoreMessage(QtCriticalMsg, "collection already in progress");
		QCOMPARE(m_plugin->controlFeature(uid, Operation::Start, {}, {computers.first()}), false);
		QVERIFY(m_plugin->controlFeature(uid, Operation::Initialize, {}, {computers.first()}));
		QCOMPARE(int(controller->collections().size()), Students);
		QCOMPARE(controller->collections().at(computers.first()).id, id);

		QSignalSpy finished(controller.data(), &FileCollectController::finished);
		QVERIFY(m_plugin->controlFeature(uid, Operation::Stop, {}, computers));
		QCOMPARE(finished.size(), 1);
		QCOMPARE(m_plugin->collectionController(), nullptr);
		QTRY_VERIFY_WITH_TIMEOUT(controller.isNull(), Timeout);
		for (const auto& student : m_room.students())
		{
			QVERIFY(student->waitForServerLog("[SERVER] FeatureMessage(FileCollect,7,", Timeout));
		}
		QVERIFY2(featureEnded(), featureEndReport().constData());
		QCOMPARE(m_plugin->controlFeature(uid, Operation(99), {}, computers), false);
	}

	// The overall progress of one finished computer and one with four files, the second half received; the tree
	// shows the same, and a computer without a user takes no part.
	void progressAndTree()
	{
		ServerTest::ServerRun nobody;
		QVERIFY(m_room.startServerWithoutUser(nobody));
		const auto withoutUser = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("nobody"), QStringLiteral("127.0.0.1")), nobody.serverPort());
		withoutUser->start();
		QVERIFY2(QTest::qWaitFor([&]() { return withoutUser->state() == ComputerControlInterface::State::Connected; }, Timeout),
				 nobody.log().right(LogTail).constData());

		auto* controller = initialize({withoutUser});
		QCOMPARE(int(controller->collections().size()), Students);
		QCOMPARE(controller->collections().count(withoutUser), size_t(0));

		const auto& finishedComputer = m_room.students().at(0)->computer;
		const auto& busyComputer = m_room.students().at(1)->computer;
		const auto finishedId = controller->collections().at(finishedComputer).id;
		const auto busyId = controller->collections().at(busyComputer).id;
		controller->initCollection(finishedComputer, finishedId, {});
		controller->finishFileCollection(finishedComputer, finishedId);
		controller->initCollection(busyComputer, busyId,
								   {QStringLiteral("f0.txt"), QStringLiteral("f1.txt"), QStringLiteral("f2.txt"), QStringLiteral("f3.txt")});
		receive(controller, busyComputer, QStringLiteral("f0.txt"), "abcd");
		const auto transfer = QUuid::createUuid();
		controller->startFileCourier(busyComputer, busyId, transfer, QStringLiteral("f1.txt"), 200);
		controller->continueFileCourier(busyComputer, busyId, transfer, QByteArray(100, 'h'));

		QCOMPARE(controller->overallProgress(), 68);

		FileCollectDialog dialog(controller, nullptr);
		auto* view = dialog.findChild<QTreeView*>();
		const auto* model = view->model();
		QCOMPARE(model->rowCount(), Students);
		QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
		QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Number of files"));
		QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Progress"));
		const auto row = [&](const ComputerControlInterface::Pointer& computer) {
			for (int r = 0; r < model->rowCount(); ++r)
			{
				if (model->index(r, 0).data().toString() == computer->userLoginName())
				{
					return r;
				}
			}
			return -1;
		};
		const auto finishedRow = model->index(row(finishedComputer), 0);
		QVERIFY(finishedRow.isValid());
		QCOMPARE(model->rowCount(finishedRow), 0);
		QCOMPARE(model->hasChildren(finishedRow), true);
		QCOMPARE(finishedRow.siblingAtColumn(1).data().toInt(), 0);
		QCOMPARE(finishedRow.siblingAtColumn(2).data().toInt(), 100);
		QCOMPARE(icon(finishedRow), icon(QStringLiteral("file-finished")));

		const auto busyRow = model->index(row(busyComputer), 0);
		QCOMPARE(model->rowCount(busyRow), 4);
		QCOMPARE(busyRow.siblingAtColumn(1).data().toInt(), 4);
		QCOMPARE(busyRow.siblingAtColumn(2).data().toInt(), 37);
		QCOMPARE(icon(busyRow), icon(QStringLiteral("file-transferring")));
		const QList<int> fileProgress{100, 50, 0, 0};
		const QStringList fileIcons{QStringLiteral("file-finished"), QStringLiteral("file-transferring"),
									QStringLiteral("file-scheduled"), QStringLiteral("file-scheduled")};
		for (int r = 0; r < 4; ++r)
		{
			const auto file = model->index(r, 0, busyRow);
			QCOMPARE(file.parent(), busyRow);
			QCOMPARE(file.data().toString(), QStringLiteral("f%1.txt").arg(r));
			QCOMPARE(file.siblingAtColumn(2).data().toInt(), fileProgress.at(r));
			QCOMPARE(file.siblingAtColumn(1).data(), QVariant());
			QCOMPARE(icon(file), icon(fileIcons.at(r)));
		}

		QCOMPARE(dialog.findChild<QProgressBar*>()->value(), 68);
		dialog.show();
		view->expandAll();
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));
		savePicture(dialog, QStringLiteral("progress"));
	}

private:
	// Once a run is over, the feature shows on no student's computer in the console any more, and none of them
	// keeps a worker of it.
	bool featureEnded() const
	{
		return QTest::qWaitFor([&]() {
			for (const auto& student : m_room.students())
			{
				if (student->computer->activeFeatures().contains(Feature::Uid(FileCollectUid)))
				{
					return false;
				}
			}
			return m_room.workersPerStudent() == QList<int>(Students, 0);
		}, Timeout);
	}

	// why the feature has not ended: where it still shows, the workers left, and each student's logs of this test
	QByteArray featureEndReport() const
	{
		QByteArray report = "workers per student:";
		for (const auto count : m_room.workersPerStudent())
		{
			report += ' ' + QByteArray::number(count);
		}
		for (const auto& student : m_room.students())
		{
			const auto active = student->computer->activeFeatures().contains(Feature::Uid(FileCollectUid));
			report += "\n--- " + student->user->name().toUtf8() + (active ? ": the feature shows active" : "") +
					  "; its server:\n" + student->server.log().mid(student->logStart).right(LogTail) +
					  "\n--- its workers:\n" + student->workerLog().mid(student->workerLogStart).right(LogTail);
		}
		return report;
	}

	static QString sourceOf(const Student& student)
	{
		return student.runDirectory() + QStringLiteral("/source");
	}

	// The student's tree, owned by its user: two files to collect, one the exclusions drop, a link back up
	// into the tree and one to a file beside it.
	bool makeSource(const Student& student, int index)
	{
		const auto source = sourceOf(student);
		if (writeFile(source + QStringLiteral("/a.txt"), "student " + QByteArray::number(index) + "\n" + randomBytes(1000)) == false ||
			writeFile(source + QStringLiteral("/sub/b.txt"), randomBytes(FileCollectWorker::ChunkSize + 1)) == false ||
			writeFile(source + QStringLiteral("/x.lnk"), "a shortcut") == false ||
			writeFile(student.runDirectory() + QStringLiteral("/secret.txt"), "not to be collected") == false ||
			QFile::link(QStringLiteral(".."), source + QStringLiteral("/sub/loop")) == false ||
			QFile::link(student.runDirectory() + QStringLiteral("/secret.txt"), source + QStringLiteral("/outside.txt")) == false)
		{
			return false;
		}
		QDirIterator it(source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
		auto owned = ::chown(QFile::encodeName(source).constData(), student.user->userId(), gid_t(-1)) == 0;
		while (it.hasNext())
		{
			owned = owned && ::lchown(QFile::encodeName(it.next()).constData(), student.user->userId(), gid_t(-1)) == 0;
		}
		return owned;
	}

	bool startServer(Student& student, int index)
	{
		student.server.setValue(QStringLiteral("FileCourier/FilesToCollectSourceDirectory"), sourceOf(student));
		// the worker runs as the user and reads the tree
		return m_room.prepareServer(student, index) && makeSource(student, index) && student.server.start();
	}

	FileCollectController* initialize(const ComputerControlInterfaceList& others = {})
	{
		auto computers = m_room.computers();
		computers.append(others);
		return m_plugin->controlFeature(m_plugin->fileCollectFeature().uid(), Operation::Initialize, {}, computers)
				   ? m_plugin->collectionController()
				   : nullptr;
	}

	// what the students' servers relay goes to this test's plugin
	void routeReplies()
	{
		for (const auto& student : m_room.students())
		{
			const auto computer = student->computer;
			connect(computer->connection(), &TalvoConnection::featureMessageReceived, m_plugin.get(),
					[this, computer](const FeatureMessage& message) { m_plugin->handleFeatureMessage(computer, message); });
		}
	}

	// one whole file as a computer sends it
	static void receive(FileCollectController* controller, const ComputerControlInterface::Pointer& computer,
						const QString& name, const QByteArray& content)
	{
		const auto id = controller->collections().at(computer).id;
		const auto transfer = QUuid::createUuid();
		controller->startFileCourier(computer, id, transfer, name, content.size());
		controller->continueFileCourier(computer, id, transfer, content);
		controller->finishFileCourier(computer, id, transfer);
	}

	void finishAll(FileCollectController* controller)
	{
		for (const auto& student : m_room.students())
		{
			controller->finishFileCollection(student->computer, controller->collections().at(student->computer).id);
		}
	}

	// the commands of the collection's messages the console has received by now
	static QList<int> collectionReplies(ServerTest::Console& console, const QUuid& id)
	{
		QList<int> commands;
		QByteArray type;
		while (console.readExactly(1, type, PollInterval) && type.at(0) == FeatureMessage::RfbMessageType)
		{
			QVariantList values;
			if (console.readFeatureMessage(values) == false)
			{
				break;
			}
			if (values.value(0).toUuid() == QUuid(FileCollectUid) &&
				values.value(2).toMap().value(FeatureMessage::argumentKey(Argument::CollectionId)).toUuid() == id)
			{
				commands.append(values.value(1).toInt());
			}
		}
		return commands;
	}

	// Types the key into the box until it goes, as a box just shown may miss the first; then, when another box is
	// to follow, waits for it. The following box, 0 when none, or the box itself when it stayed.
	VirtualDisplay::WindowId answerBox(Student& student, VirtualDisplay::WindowId box, const QString& key, bool followed = false)
	{
		const QDeadlineTimer deadline(Timeout);
		VirtualDisplay::WindowId next = box;
		while (deadline.hasExpired() == false)
		{
			student.display.typeKeys(box, {key});
			if (QTest::qWaitFor([&]() { return (next = student.display.findWindow(BoxTitle)) != box; }, KeyTimeout))
			{
				break;
			}
		}
		if (next == 0 && followed &&
			QTest::qWaitFor([&]() { return (next = student.display.findWindow(BoxTitle)) != 0; }, Timeout) == false)
		{
			return 0;
		}
		return next;
	}

	static QImage icon(const QModelIndex& index)
	{
		return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
	}

	static QImage icon(const QString& name)
	{
		return QIcon(QStringLiteral(":/filecourier/%1.png").arg(name)).pixmap(16, 16).toImage();
	}

	static void savePicture(QWidget& widget, const QString& name)
	{
		const auto folder = qEnvironmentVariable(DialogPictureFolder);
		if (folder.isEmpty() == false)
		{
			// wide enough for the three columns, laid out after the last changes of its buttons
			widget.resize(PictureSize);
			QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
			widget.grab().save(folder + QStringLiteral("/file-collect-%1.png").arg(name));
		}
	}

	std::vector<std::unique_ptr<TestUser>> m_users;
	Classroom m_room;
	std::unique_ptr<QTemporaryDir> m_output;
	std::unique_ptr<FileCourierPlugin> m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCollect, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCollect.moc"
