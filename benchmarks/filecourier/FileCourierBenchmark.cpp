// A file distributed from this process as the console to 1, 10 and 30 students of the rig, each a talvo-server
// in a network namespace of its own whose session worker (running as root here) writes into a folder of the
// run, and then the same file to the same students at once by a plain TCP copy (tcp_copy.py, Python's
// standard library) as the peer. For each it prints the MB/s per computer (mean and slowest), in total, the
// sender's CPU share and the time to the slowest computer's last byte, whether every copy is intact, and how
// many queued worker messages the servers discarded; "of ceiling" is the slowest computer against the pacing's
// ceiling of one chunk per tick.
// Usage (as root): talvo-filecourier-benchmark [MiB, default 256] [computer counts, default 1,10,30]
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

#include <unistd.h>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "ConfigurationTestEnvironment.h"
#include "FeatureMessage.h"
#include "FileCourierController.h"
#include "FileCourierPlugin.h"
#include "ServerTestSupport.h"
#include "StandInLoginctl.h"
#include "StudentNamespace.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString OffscreenVncServerUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");
const QString DistributeFilesUid = QStringLiteral("4a70bd5a-fab2-4a4b-a92a-a1e81d2b75ed");
const QString FileName = QStringLiteral("benchmark.bin");
const QString CopyName = QStringLiteral("tcp-copy.bin");
constexpr int DefaultMebibytes = 256;
constexpr int MaximumMebibytes = 4096;
const QList<int> DefaultCounts{1, 10, 30};
constexpr int ConnectTimeout = 60000;
// far beyond the slowest expected copy, 30 computers at a fraction of the design ceiling
constexpr int TransferTimeout = 900000;
constexpr int PollInterval = 20;
constexpr int ReceiverPort = 23456;
constexpr qint64 MiB = 1024 * 1024;
// one chunk per computer per tick of the controller
constexpr double DesignCeiling = double(FileCourierController::ChunkSize) * 1000 / FileCourierController::ProcessInterval / MiB;
constexpr double DesignCeilingMB = double(FileCourierController::ChunkSize) * 1000 / FileCourierController::ProcessInterval / 1e6;

double cpuSeconds(qint64 pid)
{
	QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
	if (stat.open(QFile::ReadOnly) == false)
	{
		return 0;
	}
	const auto fields = stat.readAll();
	const auto rest = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
	return double(rest.value(11).toLongLong() + rest.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QByteArray sha256(const QString& path)
{
	QFile file(path);
	QCryptographicHash hash(QCryptographicHash::Sha256);
	return file.open(QFile::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

struct Student
{
	std::unique_ptr<StudentRig::Student> rig;
	ServerTest::ServerRun server;
	ComputerControlInterface::Pointer computer;

	QString inbox() const
	{
		return QFileInfo(server.logDirectory()).absolutePath() + QStringLiteral("/inbox");
	}

	QByteArray logs() const
	{
		QByteArray text;
		const QDir directory(server.logDirectory());
		for (const auto& name : directory.entryList(QDir::Files))
		{
			QFile file(directory.filePath(name));
			if (file.open(QFile::ReadOnly))
			{
				text += file.readAll();
			}
		}
		return text;
	}

	~Student()
	{
		computer.reset();
	}
};

struct Figures
{
	QList<double> seconds;
	double cpuSeconds{0};
	int intact{0};
};

void print(const char* path, const Figures& figures, qint64 size)
{
	const auto slowest = *std::max_element(figures.seconds.cbegin(), figures.seconds.cend());
	const auto count = int(figures.seconds.size());
	double rateSum = 0;
	for (const auto seconds : figures.seconds)
	{
		rateSum += double(size) / 1e6 / seconds;
	}
	// the ratio is the slowest computer's rate against the pacing's ceiling
	printf("%-12s %9d %6d %10.2f %14.1f %14.1f %10.1f %11.1f %11.2f\n", path, count, figures.intact, slowest, rateSum / count,
		   double(size) / 1e6 / slowest, double(size) * count / 1e6 / slowest, figures.cpuSeconds * 100 / slowest,
		   double(size) / 1e6 / slowest / DesignCeilingMB);
	fflush(stdout);
}

// Every copy holds the source's bytes; the copies are removed for the next round.
int countIntact(const std::vector<std::unique_ptr<Student>>& students, int count, const QString& name,
				const QByteArray& expected)
{
	int intact = 0;
	for (int index = 0; index < count; ++index)
	{
		const auto path = students[size_t(index)]->inbox() + QLatin1Char('/') + name;
		intact += sha256(path) == expected ? 1 : 0;
		QFile::remove(path);
	}
	return intact;
}

bool distribute(std::vector<std::unique_ptr<Student>>& students, int count, const QString& source, qint64 size,
				Figures& figures)
{
	FileCourierPlugin plugin;
	ComputerControlInterfaceList computers;
	for (int index = 0; index < count; ++index)
	{
		computers.append(students[size_t(index)]->computer);
	}
	if (plugin.controlFeature(plugin.distributeFilesFeature().uid(), FeatureProviderInterface::Operation::Initialize,
							  {{FeatureMessage::argumentKey(FileCourierPlugin::Argument::Files), QStringList{source}}},
							  computers) == false)
	{
		return false;
	}

	figures.seconds = QList<double>(count, 0);
	const auto cpuAtStart = cpuSeconds(QCoreApplication::applicationPid());
	QElapsedTimer timer;
	timer.start();
	plugin.distributionController()->start();

	int done = 0;
	while (done < count && timer.elapsed() < TransferTimeout)
	{
		QTest::qWait(PollInterval);
		for (int index = 0; index < count; ++index)
		{
			if (figures.seconds[index] == 0 &&
				QFileInfo(students[size_t(index)]->inbox() + QLatin1Char('/') + FileName).size() == size)
			{
				figures.seconds[index] = double(timer.elapsed()) / 1000;
				++done;
			}
		}
	}
	figures.cpuSeconds = cpuSeconds(QCoreApplication::applicationPid()) - cpuAtStart;
	if (done < count)
	{
		fprintf(stderr, "%d of %d computers received the whole file in time\n", done, count);
		return false;
	}
	// the workers end with their StopWorker before the next round starts new ones
	return QTest::qWaitFor([&]() { return plugin.distributionController()->isRunning() == false; }, ConnectTimeout);
}

bool copy(std::vector<std::unique_ptr<Student>>& students, int count, const QString& source, Figures& figures)
{
	const auto script = QCoreApplication::applicationDirPath() + QStringLiteral("/tcp_copy.py");
	std::vector<std::unique_ptr<QProcess>> receivers;
	QStringList targets;
	for (int index = 0; index < count; ++index)
	{
		auto& student = *students[size_t(index)];
		auto receiver = std::make_unique<QProcess>();
		receiver->setProcessChannelMode(QProcess::ForwardedErrorChannel);
		const auto launcher = student.rig->launcher();
		receiver->start(launcher.first(), launcher.mid(1) + QStringList{QStringLiteral("python3"), script, QStringLiteral("receive"),
																			 QString::number(ReceiverPort),
																			 student.inbox() + QLatin1Char('/') + CopyName});
		if (receiver->waitForReadyRead(ConnectTimeout) == false || receiver->readLine().trimmed() != "ready")
		{
			fprintf(stderr, "the receiver of %s did not start\n", qPrintable(student.rig->address()));
			return false;
		}
		targets.append(QStringLiteral("%1:%2").arg(student.rig->address()).arg(ReceiverPort));
		receivers.push_back(std::move(receiver));
	}

	QProcess sender;
	sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
	sender.start(QStringLiteral("python3"), QStringList{script, QStringLiteral("send"), source} + targets);
	if (sender.waitForFinished(TransferTimeout) == false || sender.exitCode() != 0)
	{
		fprintf(stderr, "the TCP copy did not finish\n");
		return false;
	}
	for (auto& receiver : receivers)
	{
		receiver->waitForFinished(ConnectTimeout);
	}

	figures.seconds.clear();
	for (const auto& line : sender.readAllStandardOutput().split('\n'))
	{
		const auto fields = line.split(' ');
		if (fields.size() == 2 && fields.at(0) == "cpu")
		{
			figures.cpuSeconds = fields.at(1).toDouble();
		}
		else if (fields.size() == 2)
		{
			figures.seconds.append(fields.at(1).toDouble());
		}
	}
	return figures.seconds.size() == count;
}

}


int main(int argc, char* argv[])
{
	// the benchmark's core object must not read or write the user's settings
	ConfigurationTestEnvironment environment;
	qputenv("TALVO_LOG_LEVEL", "crit");
	qputenv("QT_QPA_PLATFORM", "offscreen");
	TalvoCore::setupApplicationParameters();
	QApplication application(argc, argv);
	environment.setUp();
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}
	if (::geteuid() != 0)
	{
		fprintf(stderr, "the students live in network namespaces: run as root\n");
		return 1;
	}

	const auto mebibytes = qBound(1, application.arguments().value(1, QString::number(DefaultMebibytes)).toInt(), MaximumMebibytes);
	QList<int> counts;
	for (const auto& text : application.arguments().value(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
	{
		counts.append(qBound(1, text.toInt(), StudentRig::MaximumStudents));
	}
	if (counts.isEmpty())
	{
		counts = DefaultCounts;
	}
	const auto students = *std::max_element(counts.cbegin(), counts.cend());
	const auto size = qint64(mebibytes) * MiB;

	TalvoCore core(&application, TalvoCore::Component::Master, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	QTemporaryDir files;
	QTemporaryDir standIns;
	// the servers and workers as root take it over
	QTemporaryDir runtime;
	qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
	if (files.isValid() == false || standIns.isValid() == false || runtime.isValid() == false ||
		StandInLoginctl::write(standIns.path()) == false)
	{
		fprintf(stderr, "could not prepare the run's folders\n");
		return 1;
	}
	const auto source = files.filePath(QStringLiteral("source/") + FileName);
	{
		QDir().mkpath(QFileInfo(source).absolutePath());
		QFile file(source);
		QByteArray block(int(MiB), Qt::Uninitialized);
		if (file.open(QFile::WriteOnly) == false)
		{
			fprintf(stderr, "could not write %s\n", qPrintable(source));
			return 1;
		}
		for (int i = 0; i < mebibytes; ++i)
		{
			QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
			file.write(block);
		}
	}
	const auto expected = sha256(source);

	StudentRig::Bridge bridge;
	if (bridge.isValid() == false)
	{
		fprintf(stderr, "%s\n", qPrintable(bridge.error()));
		return 1;
	}

	std::vector<std::unique_ptr<Student>> rig;
	Crypto::PrivateKey key;
	for (int index = 0; index < students; ++index)
	{
		auto student = std::make_unique<Student>();
		student->rig = std::make_unique<StudentRig::Student>(bridge, index);
		auto& server = student->server;
		if (index == 0)
		{
			key = server.installKey(KeyName);
		}
		else
		{
			server.installPublicKey(KeyName, key);
		}
		server.setMethod(ServerTest::Method::KeyFile);
		server.setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerUid);
		server.setValue(QStringLiteral("Logging/LogLevel"), 3);
		server.setValue(QStringLiteral("FileCourier/DestinationDirectory"), student->inbox());
		StandInLoginctl::describeSession(server, standIns.path(), {QStringLiteral("root"), 0});
		if (student->rig->isValid() == false || QDir().mkpath(student->inbox()) == false)
		{
			fprintf(stderr, "student %d: %s\n", index, qPrintable(student->rig->error()));
			return 1;
		}
		server.setLauncher(student->rig->launcher());
		if (server.start() == false)
		{
			fprintf(stderr, "the server of student %d did not start\n", index);
			return 1;
		}
		rig.push_back(std::move(student));
	}

	TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
	AuthenticationCredentials credentials;
	credentials.setPrivateKey(key);
	credentials.setAuthenticationKeyName(KeyName);
	TalvoCore::authenticationCredentials() = credentials;
	for (auto& student : rig)
	{
		student->computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), student->rig->address(), student->rig->address()), student->server.serverPort());
		student->computer->start();
	}
	if (QTest::qWaitFor([&]() {
			return std::all_of(rig.cbegin(), rig.cend(), [](const std::unique_ptr<Student>& student) {
				return student->computer->state() == ComputerControlInterface::State::Connected;
			});
		}, ConnectTimeout) == false)
	{
		fprintf(stderr, "not every student connected\n");
		return 1;
	}

	double load[3] = {0, 0, 0};
	getloadavg(load, 3);
	printf("%d MiB file, %d cores, load average %.1f %.1f %.1f; design ceiling %.1f MiB/s = %.2f MB/s per computer "
		   "(one %lld KiB chunk per %d ms tick)\n",
		   mebibytes, QThread::idealThreadCount(), load[0], load[1], load[2], DesignCeiling, DesignCeilingMB,
		   FileCourierController::ChunkSize / 1024, FileCourierController::ProcessInterval);
	printf("%-12s %9s %6s %10s %14s %14s %10s %11s %11s\n", "path", "computers", "intact", "slowest s", "MB/s per mean",
		   "MB/s slowest", "MB/s total", "sender CPU%", "of ceiling");
	fflush(stdout);
	for (const auto count : counts)
	{
		Figures figures;
		const auto discardedBefore = std::accumulate(rig.cbegin(), rig.cend(), qsizetype(0), [](qsizetype sum, const auto& student) {
			return sum + student->logs().count("discarding the oldest one");
		});
		if (distribute(rig, count, source, size, figures) == false)
		{
			return 1;
		}
		figures.intact = countIntact(rig, count, FileName, expected);
		print("filecourier", figures, size);
		const auto discarded = std::accumulate(rig.cbegin(), rig.cend(), qsizetype(0), [](qsizetype sum, const auto& student) {
			return sum + student->logs().count("discarding the oldest one");
		}) - discardedBefore;
		if (discarded > 0)
		{
			printf("%12s the servers discarded %lld queued worker messages\n", "", qint64(discarded));
		}

		if (copy(rig, count, source, figures) == false)
		{
			return 1;
		}
		figures.intact = countIntact(rig, count, CopyName, expected);
		print("tcp copy", figures, size);
	}

	return 0;
}
