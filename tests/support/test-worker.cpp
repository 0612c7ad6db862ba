// Speaks a worker's side of the link for tests: token from standard input, init message, then echoes.
//
// The feature uid comes as the only argument, the port from TALVO_TEST_WORKER_PORT (or a second
// argument) and the behaviour from TALVO_TEST_WORKER_MODE:
//   echo (default)        authenticate, then send every message back with the echo marker
//   wrong-token           send an init message with a wrong token
//   message-before-token  send an ordinary message before the init message
//   wrong-then-right      a wrong token first, then reconnect with the right one and echo
//   exit-before-connect   end without connecting
//   exit-after-auth       authenticate, then end
//   silent                connect and send nothing
//   no-connect            stay alive without ever connecting
//   stubborn              authenticate and echo, but ignore SIGTERM and outlive the link; each SIGTERM
//                         is noted as a line in the file TALVO_TEST_WORKER_SIGNAL_NOTES names, if any
#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "FeatureMessage.h"

namespace {

constexpr int EchoMarkerArgument = 100;
constexpr int ProcessIdArgument = 101;
const auto EchoMarker = QStringLiteral("echo");

// no test worker outlives a test that lost track of it
constexpr int MaximumLifetime = 120000;

// where a stubborn worker notes that it was asked to terminate; a signal handler can reach only this
int s_signalNotes = -1;

void noteTermination(int)
{
	static const char note[] = "SIGTERM\n";
	if (s_signalNotes >= 0 && ::write(s_signalNotes, note, sizeof(note) - 1) < 0)
	{
		// nothing a signal handler could do about it
	}
}

}


class TestWorker : public QObject
{
	Q_OBJECT
public:
	TestWorker(const QUuid& featureUid, quint16 port, const QByteArray& token, const QString& mode) :
		m_featureUid(featureUid),
		m_port(port),
		m_token(token),
		m_mode(mode)
	{
		connect(&m_socket, &QTcpSocket::connected, this, &TestWorker::sendInitMessage);
		connect(&m_socket, &QTcpSocket::readyRead, this, &TestWorker::echoMessages);
		connect(&m_socket, &QTcpSocket::disconnected, this, &TestWorker::linkDropped);
		connect(&m_socket, &QTcpSocket::errorOccurred, this, [this]() {
			if (m_socket.state() != QAbstractSocket::ConnectedState)
			{
				linkDropped();
			}
		});
	}

	void start()
	{
		m_socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
	}

private:
	void sendInitMessage()
	{
		if (m_mode == QLatin1String("silent"))
		{
			return;
		}

		if (m_mode == QLatin1String("message-before-token"))
		{
			FeatureMessage(m_featureUid, 0).sendPlain(&m_socket);
		}

		auto token = m_token;
		if (m_mode == QLatin1String("wrong-token") || (m_mode == QLatin1String("wrong-then-right") && m_attempt == 0))
		{
			token[0] = token.at(0) == 'A' ? 'B' : 'A';
		}

		FeatureMessage(m_featureUid, FeatureMessage::WorkerInitCommand).addArgument(0, token).sendPlain(&m_socket);
		m_socket.flush();

		if (m_mode == QLatin1String("exit-after-auth"))
		{
			m_socket.disconnectFromHost();
		}
	}

	void echoMessages()
	{
		FeatureMessage message;
		while (message.isReadyForReceive(&m_socket) && message.receive(&m_socket))
		{
			auto reply = message;
			reply.addArgument(EchoMarkerArgument, EchoMarker);
			reply.addArgument(ProcessIdArgument, QCoreApplication::applicationPid());
			reply.sendPlain(&m_socket);
		}
	}

	void linkDropped()
	{
		if (m_mode == QLatin1String("wrong-then-right") && m_attempt == 0)
		{
			++m_attempt;
			m_socket.abort();
			QTimer::singleShot(0, this, &TestWorker::start);
			return;
		}

		if (m_mode == QLatin1String("stubborn"))
		{
			return;
		}

		QCoreApplication::exit(0);
	}

	const QUuid m_featureUid;
	const quint16 m_port;
	const QByteArray m_token;
	const QString m_mode;
	int m_attempt{0};
	QTcpSocket m_socket;

};


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);

	const auto arguments = QCoreApplication::arguments();
	const auto featureUid = QUuid::fromString(arguments.value(1));
	const auto portText = qEnvironmentVariableIsSet("TALVO_TEST_WORKER_PORT") ? qEnvironmentVariable("TALVO_TEST_WORKER_PORT")
																			   : arguments.value(2);
	bool portValid = false;
	const auto port = portText.toUShort(&portValid);
	const auto mode = qEnvironmentVariable("TALVO_TEST_WORKER_MODE", QStringLiteral("echo"));

	if (featureUid.isNull() || portValid == false)
	{
		std::fprintf(stderr, "test-worker: need a feature uid and a port\n");
		return 2;
	}

	std::string tokenLine;
	if (std::getline(std::cin, tokenLine).fail() || tokenLine.empty())
	{
		std::fprintf(stderr, "test-worker: no token on standard input\n");
		return 3;
	}

	if (mode == QLatin1String("exit-before-connect"))
	{
		return 0;
	}

	if (mode == QLatin1String("stubborn"))
	{
		const auto notes = QFile::encodeName(qEnvironmentVariable("TALVO_TEST_WORKER_SIGNAL_NOTES"));
		if (notes.isEmpty() == false)
		{
			s_signalNotes = ::open(notes.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
		}
		struct sigaction action{};
		action.sa_handler = noteTermination;
		action.sa_flags = SA_RESTART;
		sigemptyset(&action.sa_mask);
		sigaction(SIGTERM, &action, nullptr);
	}

	TestWorker worker(featureUid, port, QByteArray::fromStdString(tokenLine), mode);
	if (mode != QLatin1String("no-connect"))
	{
		worker.start();
	}

	QTimer::singleShot(MaximumLifetime, &application, []() { QCoreApplication::exit(4); });

	return application.exec();
}

#include "test-worker.moc"
