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
using Command = FileCourierPlugin::FeatureCommand;
using Argument = FileCourierPlugin::Argument;
using Operation = FeatureProviderInterface::Operation;

const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString DistributeFilesUid = QStringLiteral("{4a70bd5a-fab2-4a4b-a92a-a1e81d2b75ed}");
const QString KeyName = QStringLiteral("teachers");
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
		if (::geteuid() != 0)
		{
			QSKIP("the students live in network namespaces and their session workers run as another user: run as root");
		}
		QVERIFY(m_files.isValid());
		QVERIFY(QFile::setPermissions(m_files.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		QVERIFY(m_standIns.isValid());
		QVERIFY(StandInLoginctl::write(m_standIns.path()));
		QVERIFY(m_user.isValid());
		const auto worker = RfbTestSupport::buildDirectory() + QStringLiteral("/bin/talvo-worker");
		if (userMayRun(worker) == false)
		{
			QSKIP(qPrintable(QStringLiteral("%1 cannot run %2: a folder on the way is closed to other users")
								 .arg(m_user.name(), worker)));
		}
		// the servers' folders lie in this test's temporary folder, which the user's workers must pass through
		for (auto directory = QDir(QDir::tempPath()); directory.path() != QStringLiteral("/tmp") && directory.isRoot() == false;
			 directory.cdUp())
		{
			QVERIFY(QFile::setPermissions(directory.path(), QFile::permissions(directory.path()) | QFile::ExeOther));
		}
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			QSKIP(qPrintable(m_bridge->error()));
		}

		for (int index = 0; index < Students; ++index)
		{
			auto student = std::make_unique<Student>();
			if (student->display.isValid() == false)
			{
				QSKIP(qPrintable(student->display.error()));
			}
			// the worker in the namespace reaches the display through its socket file, not the abstract one
			const auto displaySocket = QStringLiteral("/tmp/.X11-unix/X") + student->display.name().mid(1);
			if (QFileInfo::exists(displaySocket) == false)
			{
				QSKIP(qPrintable(QStringLiteral("the display has no socket file %1").arg(displaySocket)));
			}
			student->rig = std::make_unique<StudentRig::Student>(*m_bridge, index);
			QVERIFY2(student->rig->isValid(), qPrintable(student->rig->error()));
			QVERIFY(startServer(*student, index));
			student->network = networkNamespace(student->server.process().processId());
			QVERIFY(student->network.isEmpty() == false);
			m_students.push_back(std::move(student));
		}

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		QVERIFY(credentials.setPrivateKey(m_key));
		credentials.setAuthenticationKeyName(KeyName);
		TalvoCore::authenticationCredentials() = credentials;

		for (const auto& student : m_students)
		{
			student->computer = ComputerControlInterface::Pointer::create(
				Computer(QUuid::createUuid(), student->rig->address(), student->rig->address()), student->server.serverPort());
			student->computer->start();
		}
		// a computer of the room that is switched off: an address of the bridge that no student holds
		m_absent = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("absent"), m_bridge->studentAddress(Students)), RfbTestSupport::freePort());
		m_absent->start();
		for (const auto& student : m_students)
		{
			QVERIFY2(QTest::qWaitFor([&]() { return student->computer->state() == ComputerControlInterface::State::Connected; },
									 Timeout),
					 student->server.log().right(LogTail).constData());
		}
	}

	void cleanupTestCase()
	{
		m_students.clear();
		m_absent.reset();
	}

	void init()
	{
		m_plugin = std::make_unique<FileCourierPlugin>();
		for (const auto& student : m_students)
		{
			student->logStart = student->server.log().size();
		}
		for (const auto& student : m_students)
		{
			student->workerLogStart = student->workerLog().size();
		}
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
		for (const auto& student : m_students)
		{
			const auto log = student->server.log().mid(student->logStart);
			QVERIFY2(chunksPerFile(log) == (QList<int>{1, 1, 2, 12}), log.right(LogTail * 3).constData());
			QCOMPARE(log.count("[SERVER] FeatureMessage(DistributeFiles,3,"), files.size());
			QCOMPARE(log.count("[SERVER] FeatureMessage(DistributeFiles,5,"), 1);
			for (const auto& file : files)
			{
				const auto received = student->inbox() + QLatin1Char('/') + QFileInfo(file).fileName();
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
			QVERIFY2(QTest::qWaitFor([&]() { return workerLog().count("as it exists already") >= Students; }, Timeout),
					 workerLog().right(LogTail * 3).constData());
		}
		for (const auto& student : m_students)
		{
			const auto received = student->inbox() + QLatin1Char('/') + name;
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
			QCOMPARE(workersPerStudent(), QList<int>(Students, 1));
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
			return std::all_of(m_students.cbegin(), m_students.cend(), [](const std::unique_ptr<Student>& student) {
				return QFileInfo(student->inbox() + QStringLiteral("/cancelled.bin")).size() > 0;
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

		for (const auto& student : m_students)
		{
			QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(student->inbox() + QStringLiteral("/cancelled.bin")), false, Timeout);
			QCOMPARE(sha256(student->inbox() + QStringLiteral("/before-cancel.txt")), sha256(small));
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
		for (const auto& student : m_students)
		{
			QTRY_COMPARE_WITH_TIMEOUT(sha256(student->inbox() + QStringLiteral("/after-shrinking.txt")), sha256(next), Timeout);
			QCOMPARE(QFileInfo::exists(student->inbox() + QStringLiteral("/shrinking.bin")), false);
		}
	}

	// what the console never sends: names and folders that leave the destination, names planted as links
	void hostileConsole()
	{
		auto& student = *m_students.front();
		const auto outside = QFileInfo(student.inbox()).absolutePath();
		const auto target = outside + QStringLiteral("/target.txt");
		{
			QFile file(target);
			QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
			file.write("the target\n");
		}
		QVERIFY(QFile::link(target, student.inbox() + QStringLiteral("/link.txt")));
		QVERIFY(QFile::link(outside + QStringLiteral("/nowhere.txt"), student.inbox() + QStringLiteral("/dangling.txt")));
		const auto before = treeOf(outside);

		ServerTest::Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(student.server.serverPort(), KeyName, m_key, serverInit, {},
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
		QVERIFY2(QTest::qWaitFor([&]() { return workerLog().count("refusing file name") + workerLog().count("could not open") +
												workerLog().count("as it exists already") >= attempts.size(); }, Timeout),
				 workerLog().right(LogTail).constData());
		QVERIFY(student.display.waitForWindow(BoxTitle, Timeout));
		QCOMPARE(workersPerStudent(), (QList<int>{1, 0}));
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
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		server.setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), m_publicKeys);
		StandInLoginctl::describeSession(server, m_standIns.path(), {QString()});
		server.setEnvironment(QStringLiteral("DISPLAY"), QString());
		QVERIFY(server.start());

		ServerTest::Console console;
		QByteArray serverInit;
		QVERIFY(console.logOnWithKey(server.serverPort(), KeyName, m_key, serverInit));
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
	struct Student
	{
		// torn down from the bottom: the server goes before its namespace, the display last
		VirtualDisplay display;
		std::unique_ptr<StudentRig::Student> rig;
		ServerTest::ServerRun server;
		ComputerControlInterface::Pointer computer;
		qsizetype logStart{0};
		qsizetype workerLogStart{0};
		// the server's, which its workers inherit
		QByteArray network;

		// the workers of the student's session log into one file
		QByteArray workerLog() const
		{
			QFile file(QDir(server.logDirectory()).filePath(QStringLiteral("Lumeno FeatureWorker-%1.log")
																   .arg(DistributeFilesUid.mid(1, DistributeFilesUid.size() - 2))));
			return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
		}

		QString runDirectory() const
		{
			return QFileInfo(server.logDirectory()).absolutePath();
		}

		QString inbox() const
		{
			return runDirectory() + QStringLiteral("/outside/inbox");
		}

		~Student()
		{
			computer.reset();
		}
	};

	bool startServer(Student& student, int index)
	{
		auto& server = student.server;
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		if (index == 0)
		{
			m_key = server.installKey(KeyName);
			m_publicKeys = server.publicKeyDirectory();
		}
		server.setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), m_publicKeys);
		server.setValue(QStringLiteral("FileCourier/DestinationDirectory"), student.inbox());

		// the worker runs as the user: it reads the configuration, writes its log and the inbox
		const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
						  QFile::ReadOther | QFile::ExeOther;
		if (QDir().mkpath(student.inbox()) == false || QFile::setPermissions(student.runDirectory(), open) == false ||
			QFile::setPermissions(server.logDirectory(), open | QFile::WriteGroup | QFile::WriteOther) == false ||
			::chown(QFile::encodeName(student.inbox()).constData(), m_user.userId(), gid_t(-1)) != 0)
		{
			return false;
		}
		server.setEnvironment(QStringLiteral("DISPLAY"), student.display.name());
		server.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		StandInLoginctl::describeSession(server, m_standIns.path(), {m_user.name(), m_user.userId()});
		server.setLauncher(student.rig->launcher());
		return server.start();
	}

	// The distribution's workers of each student, from one look at /proc.
	QList<int> workersPerStudent() const
	{
		const auto namespaces = workerNamespaces(DistributeFilesUid);
		QList<int> counts;
		for (const auto& student : m_students)
		{
			counts.append(int(namespaces.count(student->network)));
		}
		return counts;
	}

	int workers() const
	{
		const auto counts = workersPerStudent();
		return std::accumulate(counts.cbegin(), counts.cend(), 0);
	}

	// what the students' workers logged since the test began
	QByteArray workerLog() const
	{
		QByteArray log;
		for (const auto& student : m_students)
		{
			log += student->workerLog().mid(student->workerLogStart);
		}
		return log;
	}

	bool initialize(const QStringList& files)
	{
		ComputerControlInterfaceList computers;
		for (const auto& student : m_students)
		{
			computers.append(student->computer);
		}
		computers.append(m_absent);
		return m_plugin->controlFeature(m_plugin->distributeFilesFeature().uid(), Operation::Initialize,
										{{FeatureMessage::argumentKey(Argument::Files), files}}, computers);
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
		for (const auto& student : m_students)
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
			for (const auto& student : m_students)
			{
				const auto window = student->display.findWindow(BoxTitle);
				if (window != 0)
				{
					student->display.typeKeys(window, {QStringLiteral("Return")});
					QTest::qWaitFor([&]() { return student->display.findWindow(BoxTitle) != window; }, Timeout);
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
	QTemporaryDir m_standIns;
	TestUser m_user;
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::vector<std::unique_ptr<Student>> m_students;
	ComputerControlInterface::Pointer m_absent;
	Crypto::PrivateKey m_key;
	QString m_publicKeys;
	std::unique_ptr<FileCourierPlugin> m_plugin;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCourier, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_FileCourier.moc"
