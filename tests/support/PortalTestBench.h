// A private desktop for the Wayland VNC server's tests: a session bus of its own (dbus-daemon), a
// 0700 runtime directory with PipeWire and WirePlumber in it, the stand-in portal (mock_portal.py)
// with its call log, and PipeWire producers (GStreamer's test source, or test-pipewire-producer).
// Everything stops when the bench is destroyed.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include "RfbTestSupport.h"

namespace PortalTest {

constexpr int StartTimeout = 20000;
constexpr int StopTimeout = 5000;
constexpr int PollInterval = 10;
// sun_path holds 108 bytes
constexpr int MaximumSocketPathLength = 100;

inline bool waitFor(const std::function<bool()>& condition, int timeout = StartTimeout)
{
	const QDeadlineTimer deadline(timeout);
	while (deadline.hasExpired() == false)
	{
		if (condition())
		{
			return true;
		}
		QCoreApplication::processEvents(QEventLoop::AllEvents, PollInterval);
		QThread::msleep(PollInterval);
	}
	return condition();
}

inline void stopProcess(QProcess& process)
{
	if (process.state() == QProcess::NotRunning)
	{
		return;
	}
	process.closeWriteChannel();
	process.terminate();
	if (process.waitForFinished(StopTimeout) == false)
	{
		process.kill();
		process.waitForFinished(StopTimeout);
	}
}

// One producer process; its node id comes from its own output or from PipeWire's object list.
class Producer
{
public:
	explicit Producer(const QProcessEnvironment& environment)
	{
		m_process.setProcessEnvironment(environment);
		m_process.setProcessChannelMode(QProcess::SeparateChannels);
	}

	~Producer()
	{
		stopProcess(m_process);
	}

	QProcess& process()
	{
		return m_process;
	}

	// Writes one command to the test producer.
	bool command(const QByteArray& line)
	{
		return m_process.write(line + '\n') == line.size() + 1 && m_process.waitForBytesWritten(StopTimeout);
	}

	// Waits for a line of the test producer's output that starts with the prefix; returns its rest.
	QByteArray waitForLine(const QByteArray& prefix, int timeout = StartTimeout)
	{
		const QDeadlineTimer deadline(timeout);
		for (;;)
		{
			while (m_process.canReadLine())
			{
				const auto line = m_process.readLine().trimmed();
				if (line.startsWith(prefix))
				{
					return line.mid(prefix.size()).trimmed();
				}
			}
			if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
			{
				return {};
			}
			m_process.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
		}
	}

	quint32 nodeId{0};

private:
	QProcess m_process;

};

class Bench
{
public:
	Bench() :
		m_directory(shortTemporaryPath())
	{
		// the logs of bus, PipeWire and WirePlumber stay for a look at a failure
		if (qEnvironmentVariableIsSet("TALVO_KEEP_PORTAL_BENCH"))
		{
			m_directory.setAutoRemove(false);
		}
	}

	~Bench()
	{
		stop();
	}

	Bench(const Bench&) = delete;
	Bench& operator=(const Bench&) = delete;

	static QStringList missingPrograms()
	{
		QStringList missing;
		for (const auto& program : {"dbus-daemon", "pipewire", "wireplumber", "pw-dump", "gst-launch-1.0"})
		{
			if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
			{
				missing.append(QString::fromLatin1(program));
			}
		}
		QProcess python;
		python.start(RfbTestSupport::pythonProgram(), {QStringLiteral("-c"), QStringLiteral("import dbus, gi")});
		if (python.waitForFinished(StartTimeout) == false || python.exitCode() != 0)
		{
			missing.append(QStringLiteral("python3-dbus or python3-gi"));
		}
		return missing;
	}

	// Starts bus, PipeWire, WirePlumber and the portal, and points this process at the bus.
	bool start(const QString& script = QStringLiteral("ok"))
	{
		if (m_directory.isValid() == false)
		{
			qWarning() << "no bench directory";
			return false;
		}

		QDir root(m_directory.path());
		root.mkpath(QStringLiteral("run"));
		QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		root.mkpath(QStringLiteral("home"));

		m_busAddress = QStringLiteral("unix:path=%1").arg(runtimeDirectory() + QStringLiteral("/bus"));
		QFile config(m_directory.filePath(QStringLiteral("bus.conf")));
		if (config.open(QFile::WriteOnly) == false)
		{
			return false;
		}
		config.write(QStringLiteral(
			"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
			"\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
			"<busconfig><type>session</type><listen>%1</listen><auth>EXTERNAL</auth>"
			"<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
			"<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n").arg(m_busAddress).toUtf8());
		config.close();

		m_environment = QProcessEnvironment::systemEnvironment();
		m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
		m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
		m_environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
		m_environment.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
		m_environment.insert(QStringLiteral("PIPEWIRE_DEBUG"), QStringLiteral("1"));
		m_environment.insert(QStringLiteral("WIREPLUMBER_DEBUG"), QStringLiteral("1"));

		if (startProcess(m_bus, QStringLiteral("dbus-daemon"),
						 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork")}) == false ||
			waitFor([this]() { return QFile::exists(runtimeDirectory() + QStringLiteral("/bus")); }) == false)
		{
			qWarning() << "the bench's bus did not start";
			return false;
		}

		if (startProcess(m_pipewire, QStringLiteral("pipewire"), {}) == false ||
			waitFor([this]() { return QFile::exists(pipewireSocket()); }) == false)
		{
			qWarning() << "PipeWire did not start";
			return false;
		}

		if (startProcess(m_wireplumber, QStringLiteral("wireplumber"), {}) == false)
		{
			qWarning() << "WirePlumber did not start";
			return false;
		}

		qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());

		return startPortal(script);
	}

	bool startPortal(const QString& script)
	{
		stopProcess(m_portal);
		QFile::remove(logPath());
		QFile::remove(releaseFilePath());
		m_portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		if (startProcess(m_portal, RfbTestSupport::pythonProgram(),
						 {RfbTestSupport::buildDirectory() + QStringLiteral("/tests/mock_portal.py"),
						  QStringLiteral("--log"), logPath(), QStringLiteral("--node-file"), nodeFilePath(),
						  QStringLiteral("--pipewire-socket"), pipewireSocket(),
						  QStringLiteral("--script"), script, QStringLiteral("--release-file"), releaseFilePath()}) == false)
		{
			return false;
		}
		const QDeadlineTimer deadline(StartTimeout);
		while (m_portal.canReadLine() == false)
		{
			if (deadline.hasExpired() || m_portal.state() != QProcess::Running)
			{
				qWarning() << "the stand-in portal did not start";
				return false;
			}
			m_portal.waitForReadyRead(100);
		}
		return m_portal.readLine().trimmed() == "ready";
	}

	void stop()
	{
		m_producers.clear();
		stopProcess(m_portal);
		stopProcess(m_wireplumber);
		stopProcess(m_pipewire);
		stopProcess(m_bus);
	}

	// GStreamer's test source of one colour into a PipeWire node.
	Producer* startTestSource(const QString& pattern, int width, int height)
	{
		auto producer = std::make_unique<Producer>(m_environment);
		const auto name = QStringLiteral("talvo-gst-%1").arg(++m_producerCount);
		producer->process().start(QStringLiteral("gst-launch-1.0"),
			{QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("pattern=") + pattern,
			 QStringLiteral("is-live=true"), QStringLiteral("!"),
			 QStringLiteral("video/x-raw,format=BGRx,width=%1,height=%2,framerate=30/1").arg(width).arg(height),
			 QStringLiteral("!"), QStringLiteral("pipewiresink"), QStringLiteral("mode=provide"),
			 QStringLiteral("stream-properties=p,media.class=Video/Source,node.want-driver=true,node.name=%1").arg(name)});
		if (producer->process().waitForStarted(StartTimeout) == false ||
			waitFor([&]() { return (producer->nodeId = nodeIdOf(name)) != 0; }) == false)
		{
			qWarning() << "the GStreamer source did not start" << producer->process().readAllStandardError();
			return nullptr;
		}
		return addProducer(std::move(producer));
	}

	// The test producer; its picture starts black.
	Producer* startTestProducer(int width, int height)
	{
		auto producer = std::make_unique<Producer>(m_environment);
		producer->process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
		producer->process().start(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/test-pipewire-producer"),
								  {QStringLiteral("--name"), QStringLiteral("talvo-producer-%1").arg(++m_producerCount),
								   QStringLiteral("--width"), QString::number(width),
								   QStringLiteral("--height"), QString::number(height)});
		if (producer->process().waitForStarted(StartTimeout) == false)
		{
			return nullptr;
		}
		producer->nodeId = producer->waitForLine("node").toUInt();
		if (producer->nodeId == 0)
		{
			qWarning() << "the test producer did not start";
			return nullptr;
		}
		return addProducer(std::move(producer));
	}

	void stopProducer(Producer* producer)
	{
		for (auto it = m_producers.begin(); it != m_producers.end(); ++it)
		{
			if (it->get() == producer)
			{
				m_producers.erase(it);
				return;
			}
		}
	}

	// The node the portal hands out at its next Start.
	bool setPortalNode(quint32 nodeId)
	{
		QFile file(nodeFilePath());
		return file.open(QFile::WriteOnly) && file.write(QByteArray::number(nodeId)) > 0;
	}

	QList<QJsonObject> portalLog() const
	{
		QList<QJsonObject> entries;
		QFile file(logPath());
		if (file.open(QFile::ReadOnly))
		{
			while (file.atEnd() == false)
			{
				const auto line = file.readLine().trimmed();
				if (line.isEmpty() == false)
				{
					entries.append(QJsonDocument::fromJson(line).object());
				}
			}
		}
		return entries;
	}

	QList<QJsonObject> portalCalls(const QString& call) const
	{
		QList<QJsonObject> calls;
		for (const auto& entry : portalLog())
		{
			if (entry[QStringLiteral("call")].toString() == call)
			{
				calls.append(entry);
			}
		}
		return calls;
	}

	bool waitForPortalCalls(const QString& call, int count, int timeout = StartTimeout)
	{
		return waitFor([&]() { return portalCalls(call).size() >= count; }, timeout);
	}

	// PipeWire's id of the node with that name, 0 when there is none.
	quint32 nodeIdOf(const QString& name) const
	{
		QProcess dump;
		dump.setProcessEnvironment(m_environment);
		dump.start(QStringLiteral("pw-dump"), {});
		if (dump.waitForFinished(StartTimeout) == false)
		{
			return 0;
		}
		for (const auto& value : QJsonDocument::fromJson(dump.readAllStandardOutput()).array())
		{
			const auto object = value.toObject();
			const auto properties = object[QStringLiteral("info")].toObject()[QStringLiteral("props")].toObject();
			if (object[QStringLiteral("type")].toString() == QLatin1String("PipeWire:Interface:Node") &&
				properties[QStringLiteral("node.name")].toString() == name)
			{
				return quint32(object[QStringLiteral("id")].toInt());
			}
		}
		return 0;
	}

	const QProcessEnvironment& environment() const
	{
		return m_environment;
	}

	QString busAddress() const
	{
		return m_busAddress;
	}

	QString runtimeDirectory() const
	{
		return m_directory.filePath(QStringLiteral("run"));
	}

	QString pipewireSocket() const
	{
		return runtimeDirectory() + QStringLiteral("/pipewire-0");
	}

	QString logPath() const
	{
		return m_directory.filePath(QStringLiteral("portal.log"));
	}

	QString releaseFilePath() const
	{
		return m_directory.filePath(QStringLiteral("release"));
	}

	// Lets a held portal answer Start.
	bool releasePortal()
	{
		QFile file(releaseFilePath());
		return file.open(QFile::WriteOnly);
	}

	QString nodeFilePath() const
	{
		return m_directory.filePath(QStringLiteral("node"));
	}

	QString path() const
	{
		return m_directory.path();
	}

private:
	static QString shortTemporaryPath()
	{
		const auto kept = qEnvironmentVariable("TALVO_KEEP_PORTAL_BENCH");
		const auto base = kept.isEmpty() ? QDir::tempPath() : kept;
		const auto root = base.size() + 40 < MaximumSocketPathLength ? base : QStringLiteral("/tmp");
		return root + QStringLiteral("/talvo-portal-XXXXXX");
	}

	bool startProcess(QProcess& process, const QString& program, const QStringList& arguments)
	{
		process.setProcessEnvironment(m_environment);
		if (process.processChannelMode() == QProcess::SeparateChannels && &process != &m_portal)
		{
			process.setStandardOutputFile(QProcess::nullDevice());
			process.setStandardErrorFile(m_directory.filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
		}
		process.start(program, arguments);
		return process.waitForStarted(StartTimeout);
	}

	Producer* addProducer(std::unique_ptr<Producer> producer)
	{
		auto* pointer = producer.get();
		m_producers.push_back(std::move(producer));
		setPortalNode(pointer->nodeId);
		return pointer;
	}

	QTemporaryDir m_directory;
	QString m_busAddress;
	QProcessEnvironment m_environment;
	QProcess m_bus;
	QProcess m_pipewire;
	QProcess m_wireplumber;
	QProcess m_portal;
	std::vector<std::unique_ptr<Producer>> m_producers;
	int m_producerCount{0};

};

}
