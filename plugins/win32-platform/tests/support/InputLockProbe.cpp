// Runs the platform plugin's input lock in a core object of the component named as the first argument
// (Worker, Server or Service), in a registry of its own, on commands read line by line from the TCP port
// of the loopback address given as the second argument. Its standard input would break under Wine when the
// test starts Linux programs meanwhile, and a local socket breaks under Wine when the probe idles: its
// pipe reads are issued from thread pool workers, and Wine aborts them when an idle worker retires.
//   set GROUP/KEY VALUE   changes a setting of the system configuration
//   env NAME [VALUE]      sets (or clears) a variable of the environment, which stand-ins and children see
//   block | unblock       the plugin's blockInput or unblockInput
//   prepare               the service start's filter driver step
//   quit
// It answers "ready" once the core object is up and "done COMMAND" after each command, and prints every
// message logged meanwhile as "log:LEVEL:TEXT" (LEVEL one of debug, info, warning, critical).
#include <cstdio>

#include <QApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include "PlatformInputDeviceFunctions.h"
#include "PlatformPluginInterface.h"
#include "ProbeLogLine.h"
#include "RegistryTestRoot.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WindowsInputDeviceFunctions.h"

namespace {

QTcpSocket* commandSocket = nullptr;

void printLine(const QString& line)
{
	std::fprintf(stdout, "%s\n", qUtf8Printable(line));
	std::fflush(stdout);
	if (commandSocket != nullptr && QThread::currentThread() == commandSocket->thread())
	{
		commandSocket->write(line.toUtf8() + '\n');
		commandSocket->flush();
	}
}

void printMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	Q_UNUSED(context)
	printLine(probeLogLine(type, message));
}

TalvoCore::Component componentNamed(const QString& name)
{
	if (name == QLatin1String("Service"))
	{
		return TalvoCore::Component::Service;
	}
	if (name == QLatin1String("Server"))
	{
		return TalvoCore::Component::Server;
	}
	return TalvoCore::Component::Worker;
}

}


int main(int argc, char** argv)
{
	const RegistryTestRoot registry;
	if (registry.isValid() == false)
	{
		printLine(QStringLiteral("no registry of its own"));
		return 1;
	}

	TalvoCore::setupApplicationParameters();
	QApplication application(argc, argv);
	const auto componentName = application.arguments().value(1, QStringLiteral("Worker"));

	auto core = std::make_unique<TalvoCore>(&application, componentNamed(componentName), componentName);
	qInstallMessageHandler(printMessage);

	QTcpSocket socket;
	socket.connectToHost(QHostAddress::LocalHost, application.arguments().value(2).toUShort());
	if (socket.waitForConnected() == false)
	{
		printLine(QStringLiteral("could not connect to port %1: %2")
					  .arg(application.arguments().value(2), socket.errorString()));
		return 1;
	}
	commandSocket = &socket;

	const auto runCommand = [](const QString& line) {
		const auto words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
		const auto command = words.value(0);
		auto& inputDevices = TalvoCore::platform().inputDevices();
		if (command == QLatin1String("set") && words.size() == 3)
		{
			const auto key = words[1].section(QLatin1Char('/'), -1);
			const auto group = words[1].section(QLatin1Char('/'), 0, -2);
			TalvoCore::config().setValue(key, words[2], group);
		}
		else if (command == QLatin1String("env") && words.size() >= 2)
		{
			const auto value = line.trimmed().section(QLatin1Char(' '), 2);
			if (value.isEmpty())
			{
				qunsetenv(qUtf8Printable(words[1]));
			}
			else
			{
				qputenv(qUtf8Printable(words[1]), value.toUtf8());
			}
		}
		else if (command == QLatin1String("block"))
		{
			inputDevices.blockInput();
		}
		else if (command == QLatin1String("unblock"))
		{
			inputDevices.unblockInput();
		}
		else if (command == QLatin1String("prepare"))
		{
			WindowsInputDeviceFunctions::prepareFilterDriver();
		}
		else if (command == QLatin1String("quit"))
		{
			QCoreApplication::quit();
		}
		else
		{
			printLine(QStringLiteral("unknown command %1").arg(line));
			return;
		}
		printLine(QStringLiteral("done %1").arg(command));
	};
	QObject::connect(&socket, &QTcpSocket::readyRead, &application, [&socket, &runCommand]() {
		while (socket.canReadLine())
		{
			runCommand(QString::fromUtf8(socket.readLine()));
		}
	});
	QObject::connect(&socket, &QTcpSocket::disconnected, &application, &QCoreApplication::quit);

	printLine(QStringLiteral("ready"));
	const auto result = application.exec();
	qInstallMessageHandler(nullptr);
	commandSocket = nullptr;
	core.reset();
	return result;
}
