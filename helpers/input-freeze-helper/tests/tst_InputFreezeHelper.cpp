// input-freeze-helper as a real process: what it refuses at start, whom it answers and how, the socket
// it leaves behind (none), and real grabs of a virtual keyboard where uinput exists.
#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "UinputDevice.h"

namespace {

constexpr int ProcessTimeout = 10000;
constexpr int ReplyTimeout = 5000;
// the helper looks at its client once per second
constexpr int ClientCheckBound = 5000;

const auto RuntimeDirectoryVariable = QStringLiteral("TALVO_INPUT_FREEZE_RUNTIME_DIR");

QString helperProgram()
{
	return qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/input-freeze-helper");
}

// What a connection to the helper brought back; closed without a reply is an empty reply.
struct Exchange
{
	bool connected{false};
	QByteArray reply;
};

Exchange exchange(const QString& socketPath, const QByteArray& request, bool closeWriting = false)
{
	Exchange result;

	const auto fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	const auto path = QFile::encodeName(socketPath);
	std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
	if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
	{
		if (fd >= 0)
		{
			::close(fd);
		}
		return result;
	}
	result.connected = true;

	if (request.isEmpty() == false && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) < 0)
	{
		::close(fd);
		return result;
	}
	if (closeWriting)
	{
		::shutdown(fd, SHUT_WR);
	}

	const timeval timeout{ReplyTimeout / 1000, 0};
	::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
	char buffer[64];
	ssize_t received = 0;
	while ((received = ::recv(fd, buffer, sizeof(buffer), 0)) > 0 && result.reply.size() < 64)
	{
		result.reply.append(buffer, int(received));
	}

	::close(fd);
	return result;
}

bool isSocketAt(const QString& path)
{
	struct stat status{};
	return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// One helper with a run-time directory of its own.
class HelperRun
{
public:
	HelperRun() :
		m_runtimeDirectory(m_dir.filePath(QStringLiteral("run")))
	{
	}

	~HelperRun()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.kill();
			m_process.waitForFinished(ProcessTimeout);
		}
	}

	QString runtimeDirectory() const
	{
		return m_runtimeDirectory;
	}

	QString socketPath() const
	{
		return m_runtimeDirectory + QStringLiteral("/input-freeze.sock");
	}

	QTemporaryDir& dir()
	{
		return m_dir;
	}

	void setRuntimeDirectory(const QString& path)
	{
		m_runtimeDirectory = path;
	}

	// Starts it and waits until it answers connections.
	bool start(qint64 allowedPid)
	{
		if (run({QString::number(allowedPid)}, false) == false)
		{
			return false;
		}

		const QDeadlineTimer deadline(ProcessTimeout);
		while (deadline.hasExpired() == false && m_process.state() == QProcess::Running)
		{
			if (exchange(socketPath(), {}, true).connected)
			{
				return true;
			}
			m_process.waitForFinished(10);
		}
		return false;
	}

	// Runs it to its end, as given, and keeps exit code and error output.
	bool run(const QStringList& arguments, bool waitForEnd = true, const QStringList& wrapper = {})
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(RuntimeDirectoryVariable, m_runtimeDirectory);
		m_process.setProcessEnvironment(environment);

		if (wrapper.isEmpty())
		{
			m_process.start(helperProgram(), arguments);
		}
		else
		{
			m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{helperProgram()} + arguments);
		}

		if (m_process.waitForStarted(ProcessTimeout) == false)
		{
			return false;
		}
		return waitForEnd == false || m_process.waitForFinished(ProcessTimeout);
	}

	bool stop(int signalNumber)
	{
		::kill(pid_t(m_process.processId()), signalNumber);
		return waitForEnd();
	}

	bool waitForEnd(int timeout = ProcessTimeout)
	{
		return m_process.waitForFinished(timeout) && m_process.exitStatus() == QProcess::NormalExit;
	}

	int exitCode() const
	{
		return m_process.exitCode();
	}

	QByteArray standardError()
	{
		return m_process.readAllStandardError();
	}

private:
	QTemporaryDir m_dir;
	QString m_runtimeDirectory;
	QProcess m_process;

};

bool inputDevicesExist()
{
	return QDir(QStringLiteral("/dev/input")).entryList({QStringLiteral("event*")}, QDir::System).isEmpty() == false;
}

}


class tst_InputFreezeHelper : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		if (::geteuid() != 0 && QByteArray(QTest::currentTestFunction()) != "refusesToRunWithoutRoot")
		{
			QSKIP("input-freeze-helper runs as root only");
		}
	}

	void refusesToRunWithoutRoot()
	{
		HelperRun helper;
		const auto wrapper = ::geteuid() == 0 ? QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
															QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
															QStringLiteral("--")}
											  : QStringList{};
		QVERIFY(helper.run({QString::number(::getpid())}, true, wrapper));
		QCOMPARE(helper.exitCode(), 1);
		QCOMPARE(helper.standardError(),
				 QByteArrayLiteral("input-freeze-helper: not running as root (euid=%1)\n")
					 .replace("%1", QByteArray::number(::geteuid() == 0 ? 65534 : ::geteuid())));
		QCOMPARE(QFileInfo::exists(helper.runtimeDirectory()), false);
	}

	void refusesBadArguments_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QByteArray>("standardError");

		const QByteArray missing = "input-freeze-helper: missing PID argument\n";
		QTest::newRow("no argument") << QStringList{} << missing;
		QTest::newRow("trailing characters") << QStringList{"12x"}
											 << "input-freeze-helper: invalid PID argument '12x'\n" + missing;
		QTest::newRow("zero") << QStringList{"0"} << "input-freeze-helper: invalid PID argument '0'\n" + missing;
		QTest::newRow("negative") << QStringList{"-5"} << "input-freeze-helper: invalid PID argument '-5'\n" + missing;
		QTest::newRow("empty") << QStringList{""} << "input-freeze-helper: invalid PID argument ''\n" + missing;
		QTest::newRow("beyond int") << QStringList{"4294967297"}
									<< "input-freeze-helper: invalid PID argument '4294967297'\n" + missing;
	}

	void refusesBadArguments()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QByteArray, standardError);

		HelperRun helper;
		QVERIFY(helper.run(arguments));
		QCOMPARE(helper.exitCode(), 1);
		QCOMPARE(helper.standardError(), standardError);
	}

	// Nothing at the socket path but a socket of its own, in a directory only root controls.
	void refusesUnsafeSocketPlaces_data()
	{
		QTest::addColumn<QString>("setup");
		QTest::addColumn<QByteArray>("message");

		QTest::newRow("symbolic link at the socket") << "socket-link" << QByteArray("is a symbolic link\n");
		QTest::newRow("dangling symbolic link at the socket") << "dangling-link" << QByteArray("is a symbolic link\n");
		QTest::newRow("file at the socket") << "socket-file" << QByteArray("is no socket\n");
		QTest::newRow("symbolic link as directory") << "directory-link" << QByteArray("is a symbolic link or no directory\n");
		QTest::newRow("file as directory") << "directory-file" << QByteArray("is a symbolic link or no directory\n");
		QTest::newRow("directory of another user") << "foreign-directory"
												   << QByteArray("is not owned by root or writable by others\n");
		QTest::newRow("directory writable by others") << "open-directory"
													  << QByteArray("is not owned by root or writable by others\n");
	}

	void refusesUnsafeSocketPlaces()
	{
		QFETCH(QString, setup);
		QFETCH(QByteArray, message);

		HelperRun helper;
		QDir base(helper.dir().path());
		const auto directory = helper.runtimeDirectory();
		const auto socket = helper.socketPath();
		const auto target = base.filePath(QStringLiteral("target"));
		QFile targetFile(target);
		QVERIFY(targetFile.open(QFile::WriteOnly));
		targetFile.write("keep me");
		targetFile.close();

		if (setup == QLatin1String("directory-link"))
		{
			QVERIFY(base.mkpath(QStringLiteral("elsewhere")));
			QVERIFY(QFile::link(base.filePath(QStringLiteral("elsewhere")), directory));
		}
		else if (setup == QLatin1String("directory-file"))
		{
			QVERIFY(QFile::copy(target, directory));
		}
		else
		{
			QVERIFY(base.mkpath(QStringLiteral("run")));
			QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		}

		if (setup == QLatin1String("socket-link"))
		{
			QVERIFY(QFile::link(target, socket));
		}
		else if (setup == QLatin1String("dangling-link"))
		{
			QVERIFY(QFile::link(base.filePath(QStringLiteral("nowhere")), socket));
		}
		else if (setup == QLatin1String("socket-file"))
		{
			QVERIFY(QFile::copy(target, socket));
		}
		else if (setup == QLatin1String("foreign-directory"))
		{
			QCOMPARE(::chown(QFile::encodeName(directory).constData(), 65534, 65534), 0);
		}
		else if (setup == QLatin1String("open-directory"))
		{
			QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0777), 0);
		}

		QVERIFY(helper.run({QString::number(::getpid())}));
		QCOMPARE(helper.exitCode(), 1);
		const auto standardError = helper.standardError();
		QVERIFY2(standardError.endsWith(message), standardError.constData());

		// whatever was there is left as it was
		QVERIFY(targetFile.open(QFile::ReadOnly));
		QCOMPARE(targetFile.readAll(), QByteArrayLiteral("keep me"));
		QCOMPARE(QFileInfo::exists(base.filePath(QStringLiteral("elsewhere/input-freeze.sock"))), false);
		QCOMPARE(QFileInfo::exists(base.filePath(QStringLiteral("nowhere"))), false);
	}

	void requests_data()
	{
		QTest::addColumn<QByteArray>("request");
		QTest::addColumn<bool>("closeWriting");
		QTest::addColumn<QByteArray>("reply");

		QTest::newRow("unblock") << QByteArray("unblock\n") << false << QByteArray("ok\n");
		QTest::newRow("unblock without line feed") << QByteArray("unblock") << false << QByteArray("ok\n");
		QTest::newRow("two line feeds") << QByteArray("unblock\n\n") << false << QByteArray("err\n");
		QTest::newRow("upper case") << QByteArray("UNBLOCK\n") << false << QByteArray("err\n");
		QTest::newRow("longer word") << QByteArray("unblocked\n") << false << QByteArray("err\n");
		QTest::newRow("zero byte inside") << QByteArray("unblock\0x\n", 10) << false << QByteArray("err\n");
		QTest::newRow("over 15 bytes") << QByteArray("unblock unblock\n") << false << QByteArray("err\n");
		QTest::newRow("nothing sent") << QByteArray() << true << QByteArray();
		// without devices to grab blocking fails
		if (inputDevicesExist() == false)
		{
			QTest::newRow("block without devices") << QByteArray("block\n") << false << QByteArray("err\n");
		}
	}

	void requests()
	{
		QFETCH(QByteArray, request);
		QFETCH(bool, closeWriting);
		QFETCH(QByteArray, reply);

		HelperRun helper;
		QVERIFY(helper.start(::getpid()));

		const auto result = exchange(helper.socketPath(), request, closeWriting);
		QVERIFY(result.connected);
		QCOMPARE(result.reply, reply);

		// one request per connection, and the next one is served
		QCOMPARE(exchange(helper.socketPath(), "unblock\n").reply, QByteArrayLiteral("ok\n"));
	}

	void otherProcessesGetNoReply()
	{
		QProcess client;
		client.start(QStringLiteral("sleep"), {QStringLiteral("60")});
		QVERIFY(client.waitForStarted(ProcessTimeout));

		HelperRun helper;
		QVERIFY(helper.start(client.processId()));

		for (const auto& request : {QByteArrayLiteral("block\n"), QByteArrayLiteral("unblock\n"), QByteArrayLiteral("x")})
		{
			const auto result = exchange(helper.socketPath(), request);
			QVERIFY(result.connected);
			QCOMPARE(result.reply, QByteArray());
		}

		client.kill();
		QVERIFY(client.waitForFinished(ProcessTimeout));
	}

	void stopRemovesSocket_data()
	{
		QTest::addColumn<int>("signalNumber");

		QTest::newRow("SIGTERM") << SIGTERM;
		QTest::newRow("SIGINT") << SIGINT;
	}

	void stopRemovesSocket()
	{
		QFETCH(int, signalNumber);

		HelperRun helper;
		QVERIFY(helper.start(::getpid()));

		// made for root alone
		QCOMPARE(QFileInfo(helper.runtimeDirectory()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
				 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		struct stat status{};
		QCOMPARE(::lstat(QFile::encodeName(helper.socketPath()).constData(), &status), 0);
		QCOMPARE(status.st_mode & 07777, mode_t(0660));
		QCOMPARE(status.st_uid, uid_t(0));

		QVERIFY(helper.stop(signalNumber));
		QCOMPARE(helper.exitCode(), 0);
		QCOMPARE(QFileInfo::exists(helper.socketPath()), false);
		QVERIFY(QFileInfo(helper.runtimeDirectory()).isDir());
	}

	void replacesLeftoverSocket()
	{
		HelperRun helper;
		QVERIFY(QDir(helper.dir().path()).mkpath(QStringLiteral("run")));
		QVERIFY(QFile::setPermissions(helper.runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

		// a socket whose process is gone
		const auto fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un address{};
		address.sun_family = AF_UNIX;
		std::strncpy(address.sun_path, QFile::encodeName(helper.socketPath()).constData(), sizeof(address.sun_path) - 1);
		QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
		::close(fd);
		QVERIFY(isSocketAt(helper.socketPath()));

		QVERIFY(helper.start(::getpid()));
		QCOMPARE(exchange(helper.socketPath(), "unblock\n").reply, QByteArrayLiteral("ok\n"));
	}

	// a second helper must not take the socket of one that still serves its client, or that
	// client could no longer release what it blocked
	void keepsSocketOfRunningHelper()
	{
		HelperRun first;
		QVERIFY(first.start(::getpid()));
		struct stat before{};
		QCOMPARE(::lstat(QFile::encodeName(first.socketPath()).constData(), &before), 0);

		HelperRun second;
		second.setRuntimeDirectory(first.runtimeDirectory());
		QVERIFY(second.run({QString::number(::getpid())}));
		QCOMPARE(second.exitCode(), 1);
		const auto standardError = second.standardError();
		QVERIFY2(standardError.endsWith("is served by a running helper\n"), standardError.constData());

		struct stat after{};
		QCOMPARE(::lstat(QFile::encodeName(first.socketPath()).constData(), &after), 0);
		QCOMPARE(after.st_ino, before.st_ino);
		QCOMPARE(exchange(first.socketPath(), "unblock\n").reply, QByteArrayLiteral("ok\n"));
	}

	// grabbed devices must not outlive the process that asked for them
	void endsWithItsClient()
	{
		QProcess client;
		client.start(QStringLiteral("sleep"), {QStringLiteral("60")});
		QVERIFY(client.waitForStarted(ProcessTimeout));

		HelperRun helper;
		QVERIFY(helper.start(client.processId()));

		client.kill();
		QVERIFY(client.waitForFinished(ProcessTimeout));

		QVERIFY(helper.waitForEnd(ClientCheckBound));
		QCOMPARE(helper.exitCode(), 0);
		QVERIFY(helper.standardError().contains("has ended, stopping"));
		QCOMPARE(QFileInfo::exists(helper.socketPath()), false);
	}

	void grabsDevices()
	{
		UinputDevice device;
		if (device.isValid() == false)
		{
			QSKIP(qPrintable(QStringLiteral("no virtual input device: ") + device.error()));
		}

		HelperRun helper;
		QVERIFY(helper.start(::getpid()));
		QCOMPARE(device.isGrabbedElsewhere(), false);

		QCOMPARE(exchange(helper.socketPath(), "block\n").reply, QByteArrayLiteral("ok\n"));
		QVERIFY(device.isGrabbedElsewhere());
		// blocked already: nothing changes
		QCOMPARE(exchange(helper.socketPath(), "block\n").reply, QByteArrayLiteral("ok\n"));

		QCOMPARE(exchange(helper.socketPath(), "unblock\n").reply, QByteArrayLiteral("ok\n"));
		QCOMPARE(device.isGrabbedElsewhere(), false);

		// an orderly stop lets go of the devices too
		QCOMPARE(exchange(helper.socketPath(), "block\n").reply, QByteArrayLiteral("ok\n"));
		QVERIFY(helper.stop(SIGTERM));
		QCOMPARE(device.isGrabbedElsewhere(), false);
	}

};


QTEST_GUILESS_MAIN(tst_InputFreezeHelper)
#include "tst_InputFreezeHelper.moc"
