// Framebuffer requests with 10 and 50 concurrent keep-alive clients, each its own Web API connection to one
// talvo-server (test VNC server plugin, 1920x1080) behind "talvo-cli webgate runserver" with a connection
// limit of 64, from plain sockets; then the same frames straight from the talvo-server through as many
// computer control interfaces in this process, each frame fetched encoded with the same image writer and
// settings. Prints requests/s, p50 and p99 latency and the 429 answers of each run, and the ratio of the
// Web API's requests/s to the interfaces'.
// Usage: talvo-webgate-benchmark [SECONDS=10] [CLIENTS=10,50] [animate]

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WebgateAuthenticationProxy.h"
#include "WebgateConfiguration.h"
#include "WebgateConnection.h"

namespace {

constexpr int DefaultSeconds = 10;
constexpr int ConnectionLimit = 64;
constexpr int StartTimeout = 30000;
constexpr int ConnectTimeout = 60000;
constexpr int SocketTimeoutSeconds = 30;
constexpr int MaximumAnswerSize = 64 * 1024 * 1024;
const auto KeyName = QStringLiteral("benchmark");
const auto ScreenSize = QStringLiteral("1920x1080");

struct Figures
{
	std::vector<qint64> latencies;
	qint64 tooMany{0};
	qint64 failures{0};
};

struct Load
{
	QString name;
	QByteArray query;
	QSize size;
	QByteArray format;
};


void print(const QString& text)
{
	printf("%s\n", qUtf8Printable(text));
	fflush(stdout);
}


// A blocking keep-alive HTTP/1.1 client on one socket.
class HttpClient
{
public:
	explicit HttpClient(int port)
	{
		m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
		timeval timeout{SocketTimeoutSeconds, 0};
		setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
		int one = 1;
		setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_port = htons(quint16(port));
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
	}

	~HttpClient()
	{
		::close(m_socket);
	}

	// The status; the body in body. 0 when the connection broke.
	int request(const QByteArray& method, const QByteArray& path, const QByteArray& headers, const QByteArray& body,
				QByteArray* answer = nullptr)
	{
		if (m_connected == false)
		{
			return 0;
		}
		auto message = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
		if (body.isEmpty() == false)
		{
			message += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
		}
		message += "\r\n" + body;
		if (::send(m_socket, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size())
		{
			return 0;
		}

		qsizetype headerEnd = -1;
		while ((headerEnd = m_buffer.indexOf("\r\n\r\n")) < 0)
		{
			if (receive() == false)
			{
				return 0;
			}
		}
		const auto head = m_buffer.left(headerEnd);
		const auto status = head.mid(9, 3).toInt();
		qint64 length = 0;
		for (const auto& line : head.split('\n'))
		{
			if (line.toLower().startsWith("content-length:"))
			{
				length = line.mid(15).trimmed().toLongLong();
			}
		}
		if (length < 0 || length > MaximumAnswerSize)
		{
			return 0;
		}
		while (m_buffer.size() < headerEnd + 4 + length)
		{
			if (receive() == false)
			{
				return 0;
			}
		}
		if (answer)
		{
			*answer = m_buffer.mid(headerEnd + 4, length);
		}
		m_buffer.remove(0, headerEnd + 4 + length);
		return status;
	}

private:
	bool receive()
	{
		char chunk[65536];
		const auto received = ::recv(m_socket, chunk, sizeof(chunk), 0);
		if (received <= 0)
		{
			return false;
		}
		m_buffer.append(chunk, received);
		return true;
	}

	int m_socket{-1};
	bool m_connected{false};
	QByteArray m_buffer;
};


QString summary(const QString& name, int clients, const Figures& figures, qint64 elapsedMs)
{
	auto latencies = figures.latencies;
	std::sort(latencies.begin(), latencies.end());
	const auto percentile = [&latencies](int p) {
		return latencies.empty() ? qint64(-1) : latencies[std::min(latencies.size() - 1, latencies.size() * size_t(p) / 100)];
	};
	return QStringLiteral("%1 clients=%2 requests=%3 requests/s=%4 p50=%5ms p99=%6ms 429=%7 failed=%8")
		.arg(name).arg(clients).arg(latencies.size())
		.arg(double(latencies.size()) * 1000.0 / double(std::max<qint64>(1, elapsedMs)), 0, 'f', 1)
		.arg(percentile(50)).arg(percentile(99)).arg(figures.tooMany).arg(figures.failures);
}


Figures runHttp(int port, int clients, int seconds, const QByteArray& loginBody, const Load& load, qint64* elapsedMs)
{
	std::vector<Figures> perClient{size_t(clients)};
	std::atomic_int ready{0};
	std::atomic_bool go{false};
	QElapsedTimer elapsed;

	std::vector<std::thread> threads;
	for (int i = 0; i < clients; ++i)
	{
		threads.emplace_back([&, i]() {
			HttpClient client(port);
			QByteArray answer;
			auto& figures = perClient[size_t(i)];
			const auto loginStatus = client.request("POST", "/api/v1/authentication/127.0.0.1", {}, loginBody, &answer);
			const auto uid = QJsonDocument::fromJson(answer).object().value(QStringLiteral("connection-uid")).toString().toUtf8();
			const auto header = "Connection-Uid: " + uid + "\r\n";
			// the measured time begins once every client got its first image
			const QDeadlineTimer warmUp(ConnectTimeout);
			while (loginStatus == 200 && client.request("GET", "/api/v1/framebuffer" + load.query, header, {}) == 503 &&
				   warmUp.hasExpired() == false)
			{
				QThread::msleep(10);
			}
			++ready;
			while (go == false)
			{
				std::this_thread::yield();
			}
			if (loginStatus != 200)
			{
				loginStatus == 429 ? ++figures.tooMany : ++figures.failures;
				if (loginStatus != 429 && i == 0)
				{
					fprintf(stderr, "login answered %d\n", loginStatus);
				}
				return;
			}
			const QDeadlineTimer deadline(seconds * 1000);
			while (deadline.hasExpired() == false)
			{
				QElapsedTimer latency;
				latency.start();
				const auto status = client.request("GET", "/api/v1/framebuffer" + load.query, header, {});
				if (status == 200)
				{
					figures.latencies.push_back(latency.elapsed());
				}
				else if (status == 429)
				{
					++figures.tooMany;
				}
				else if (status == 503)
				{
					// no framebuffer yet
					QThread::msleep(10);
				}
				else
				{
					if (figures.failures == 0 && i == 0)
					{
						fprintf(stderr, "framebuffer request answered %d\n", status);
					}
					++figures.failures;
					break;
				}
			}
			client.request("DELETE", "/api/v1/authentication/127.0.0.1", header, {});
		});
	}

	while (ready < clients)
	{
		std::this_thread::yield();
	}
	elapsed.start();
	go = true;
	for (auto& thread : threads)
	{
		thread.join();
	}
	*elapsedMs = qMin<qint64>(elapsed.elapsed(), seconds * 1000);

	Figures total;
	for (const auto& figures : perClient)
	{
		total.latencies.insert(total.latencies.end(), figures.latencies.begin(), figures.latencies.end());
		total.tooMany += figures.tooMany;
		total.failures += figures.failures;
	}
	return total;
}


bool waitFor(const std::function<bool()>& condition, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (condition() == false)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		QThread::msleep(5);
	}
	return true;
}


Figures runDirect(const WebgateConfiguration& configuration, int clients, int seconds, const QVariantMap& credentials,
				  const Load& load, qint64* elapsedMs)
{
	std::vector<std::unique_ptr<WebgateConnection>> connections;
	for (int i = 0; i < clients; ++i)
	{
		auto* proxy = new WebgateAuthenticationProxy(configuration);
		proxy->populateCredentials(WebgateAuthenticationProxy::keyFileMethodUid, credentials);
		connections.push_back(std::make_unique<WebgateConnection>(QStringLiteral("127.0.0.1")));
		connections.back()->controlInterface()->start(QSize(-1, -1), ComputerControlInterface::UpdateMode::ThumbnailsNoPing, proxy);
	}

	Figures total;
	if (waitFor([&connections]() {
			return std::all_of(connections.begin(), connections.end(), [](const auto& connection) {
				return connection->controlInterface()->hasValidFramebuffer();
			});
		}, ConnectTimeout) == false)
	{
		total.failures = clients;
		return total;
	}

	const auto screen = connections.front()->controlInterface()->framebuffer().size();
	const auto scaledSize = load.size.width() > 0 ? screen.scaled(load.size.width(), 100000, Qt::KeepAspectRatio) : QSize(-1, -1);
	std::vector<Figures> perClient{size_t(clients)};
	std::atomic_int running{clients};
	QElapsedTimer elapsed;
	elapsed.start();
	std::vector<std::thread> threads;
	for (int i = 0; i < clients; ++i)
	{
		threads.emplace_back([&, i]() {
			auto& connection = *connections[size_t(i)];
			auto& figures = perClient[size_t(i)];
			const QDeadlineTimer deadline(seconds * 1000);
			while (deadline.hasExpired() == false)
			{
				QElapsedTimer latency;
				latency.start();
				// what a program that fetches the frames through the interface pays: one encoding per frame fetched
				// (the interface keeps its thumbnail up to date where the screen changed)
				auto& controlInterface = *connection.controlInterface();
				controlInterface.lock();
				if (load.size.width() > 0 && controlInterface.scaledFramebufferSize() != scaledSize)
				{
					controlInterface.setScaledFramebufferSize(scaledSize);
				}
				const auto image = load.size.width() > 0 ? controlInterface.scaledFramebuffer() : controlInterface.framebuffer();
				controlInterface.unlock();
				QByteArray data;
				QBuffer buffer(&data);
				buffer.open(QBuffer::WriteOnly);
				QImageWriter(&buffer, load.format).write(image);
				if (data.isEmpty())
				{
					++figures.failures;
				}
				else
				{
					figures.latencies.push_back(latency.elapsed());
				}
			}
			--running;
		});
	}

	// the interfaces and the encoders' prefetch timers live in this thread
	waitFor([&running]() { return running == 0; }, (seconds + 60) * 1000);
	for (auto& thread : threads)
	{
		thread.join();
	}
	*elapsedMs = qMin<qint64>(elapsed.elapsed(), seconds * 1000);

	for (const auto& figures : perClient)
	{
		total.latencies.insert(total.latencies.end(), figures.latencies.begin(), figures.latencies.end());
		total.failures += figures.failures;
	}

	connections.clear();
	QCoreApplication::processEvents();
	return total;
}

}


int main(int argc, char** argv)
{
	// the run's own configuration, read by the core object of this process too
	QTemporaryDir directory;
	QDir(directory.path()).mkpath(QStringLiteral("etc/Quessa Ixo"));
	qputenv("XDG_CONFIG_DIRS", directory.filePath(QStringLiteral("etc")).toUtf8());
	qputenv("XDG_CONFIG_HOME", directory.filePath(QStringLiteral("home")).toUtf8());
	qputenv("TALVO_LOG_LEVEL", "1");

	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	if (qEnvironmentVariableIsEmpty("TALVO_BUILD_DIR"))
	{
		qputenv("TALVO_BUILD_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
	}

	const auto seconds = qBound(1, application.arguments().value(1).toInt() > 0 ? application.arguments().value(1).toInt()
																				 : DefaultSeconds, 3600);
	QList<int> clientCounts;
	for (const auto& count : application.arguments().value(2, QStringLiteral("10,50")).split(QLatin1Char(',')))
	{
		clientCounts.append(qBound(1, count.toInt(), ConnectionLimit));
	}

	ServerTest::ServerRun talvoServer;
	talvoServer.setMethod(ServerTest::Method::KeyFile);
	const auto key = talvoServer.installKey(KeyName);
	talvoServer.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"), ScreenSize);
	// "animate": a band of the screen changes on every pass of the VNC server
	const auto animated = application.arguments().value(3) == QLatin1String("animate");
	if (animated)
	{
		talvoServer.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_ANIMATE"), QStringLiteral("1"));
	}
	talvoServer.setValue(QStringLiteral("Logging/LogLevel"), 1);
	if (talvoServer.start() == false)
	{
		fprintf(stderr, "talvo-server did not start\n");
		return 1;
	}

	const auto webgatePort = RfbTestSupport::freePort();
	{
		QSettings settings(directory.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf")), QSettings::IniFormat);
		settings.setValue(QStringLiteral("Network/TalvoServerPort"), talvoServer.serverPort());
		settings.setValue(QStringLiteral("Webgate/HttpServerPort"), webgatePort);
		settings.setValue(QStringLiteral("Webgate/ConnectionLimit"), ConnectionLimit);
		settings.setValue(QStringLiteral("Logging/LogToStdErr"), false);
		settings.setValue(QStringLiteral("Logging/LogFileDirectory"), directory.filePath(QStringLiteral("logs")));
	}

	QProcess webgate;
	webgate.start(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-cli"), {QStringLiteral("webgate"), QStringLiteral("runserver")});
	if (waitFor([&]() { return RfbTestSupport::listensOn(webgate.processId(), webgatePort); }, StartTimeout) == false)
	{
		fprintf(stderr, "the Web API did not start\n");
		return 1;
	}

	const QVariantMap credentials{{QStringLiteral("keyname"), KeyName},
								  {QStringLiteral("keydata"), QString::fromUtf8(key.toPEM().toByteArray())}};
	const auto loginBody = QJsonDocument(QJsonObject{
		{QStringLiteral("method"), WebgateAuthenticationProxy::keyFileMethodUid.toString(QUuid::WithoutBraces)},
		{QStringLiteral("credentials"), QJsonObject::fromVariantMap(credentials)}}).toJson(QJsonDocument::Compact);

	const QList<Load> loads{
		{QStringLiteral("PNG full size"), {}, {}, QByteArrayLiteral("png")},
		{QStringLiteral("JPEG width 640"), QByteArrayLiteral("?width=640&format=jpeg"), QSize(640, 0), QByteArrayLiteral("jpeg")}};

	double loadAverage[3] = {0, 0, 0};
	getloadavg(loadAverage, 3);
	print(QStringLiteral("talvo-server %1 with the test VNC server plugin, %2 screen, %3 s per run, load average %4 %5 %6")
			  .arg(ScreenSize, animated ? QStringLiteral("changing") : QStringLiteral("still")).arg(seconds)
			  .arg(loadAverage[0], 0, 'f', 1).arg(loadAverage[1], 0, 'f', 1).arg(loadAverage[2], 0, 'f', 1));
	QMap<QPair<int, QString>, double> webRates;
	const auto rate = [](const Figures& figures, qint64 elapsed) {
		return double(figures.latencies.size()) * 1000.0 / double(std::max<qint64>(1, elapsed));
	};
	for (const auto clients : clientCounts)
	{
		for (const auto& load : loads)
		{
			qint64 elapsed = 0;
			const auto figures = runHttp(webgatePort, clients, seconds, loginBody, load, &elapsed);
			print(summary(QStringLiteral("web API, %1,").arg(load.name), clients, figures, elapsed));
			webRates[{clients, load.name}] = rate(figures, elapsed);
		}
	}
	webgate.terminate();
	webgate.waitForFinished();

	auto* core = new TalvoCore(&application, TalvoCore::Component::CLI, QStringLiteral("CLI"));
	{
		WebgateConfiguration configuration(&TalvoCore::config());
		QStringList ratios;
		for (const auto clients : clientCounts)
		{
			for (const auto& load : loads)
			{
				qint64 elapsed = 0;
				const auto figures = runDirect(configuration, clients, seconds, credentials, load, &elapsed);
				print(summary(QStringLiteral("interfaces, %1,").arg(load.name), clients, figures, elapsed));
				ratios.append(QStringLiteral("ratio web API / interfaces, %1, clients=%2: %3")
								  .arg(load.name).arg(clients).arg(webRates.value({clients, load.name}) / std::max(0.001, rate(figures, elapsed)), 0, 'f', 2));
			}
		}
		for (const auto& line : std::as_const(ratios))
		{
			print(line);
		}
	}
	delete core;

	return 0;
}
