// A console for a classroom on one machine: connects to one talvo-server through a computer control
// interface, prints what it learned about the computer and exits with 0 only when it saw all of it.
// Without a host argument (or with "-") it takes the computer from the configured directory.
#include <QCoreApplication>
#include <QImage>
#include <QMetaEnum>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "BuiltinFeatures.h"
#include "Computer.h"
#include "ComputerControlInterface.h"
#include "FeatureMessage.h"
#include "MonitoringMode.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"

namespace {

constexpr int DefaultTimeout = 30000;
constexpr FeatureMessage::Command PingCommand = 0;


void print(const QString& text)
{
	printf("%s\n", qUtf8Printable(text));
	fflush(stdout);
}



QString colourAtCentre(const QImage& image)
{
	if (image.isNull())
	{
		return QStringLiteral("none");
	}
	return image.pixelColor(image.width() / 2, image.height() / 2).name();
}



QString enumName(ComputerControlInterface::State state)
{
	return QString::fromLatin1(QMetaEnum::fromType<ComputerControlInterface::State>().valueToKey(int(state)));
}



QString enumName(TalvoCore::ApplicationVersion version)
{
	return QString::fromLatin1(QMetaEnum::fromType<TalvoCore::ApplicationVersion>().valueToKey(int(version)));
}

}



int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();
	QCoreApplication app(argc, argv);

	auto host = app.arguments().value(1, QStringLiteral("-"));
	bool timeoutValid = false;
	auto timeout = app.arguments().value(2).toInt(&timeoutValid);
	if (timeoutValid == false || timeout <= 0)
	{
		timeout = DefaultTimeout;
	}

	TalvoCore core(&app, TalvoCore::Component::CLI, QStringLiteral("Classroom Console"));
	if (core.initAuthentication() == false)
	{
		print(QStringLiteral("no authentication key found (set TALVO_AUTH_KEY_NAME and the key directories)"));
		return 2;
	}

	auto name = host;
	if (host == QLatin1String("-"))
	{
		auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory();
		const auto computers = directory ? directory->queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::None, {})
										 : NetworkObjectList();
		if (computers.isEmpty())
		{
			print(QStringLiteral("no computer in the configured directory (add one with talvo-cli networkobjects add)"));
			return 2;
		}
		for (const auto& computer : computers)
		{
			const auto locations = directory->queryParents(computer);
			print(QStringLiteral("directory: computer \"%1\" at %2 in location \"%3\"")
					  .arg(computer.name(), computer.hostAddress(),
						   locations.isEmpty() ? QString() : locations.last().name()));
		}
		// the first one is watched
		host = computers.first().hostAddress();
		name = computers.first().name();
	}

	auto* computerControlInterface = new ComputerControlInterface(Computer({}, name, host), -1, &app);
	const auto monitoringFeatureUid = TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid();

	bool pingAnswered = false;
	bool pingSent = false;
	ComputerControlInterface::State lastState = ComputerControlInterface::State::None;

	const auto complete = [&]() {
		return computerControlInterface->state() == ComputerControlInterface::State::Connected &&
			   computerControlInterface->hasValidFramebuffer() &&
			   computerControlInterface->framebuffer().isNull() == false &&
			   computerControlInterface->serverVersion() != TalvoCore::ApplicationVersion::Unknown &&
			   computerControlInterface->screens().isEmpty() == false &&
			   pingAnswered;
	};

	QImage framebufferSeen;

	// the ping's answer calls it too, so it refers to itself
	std::function<void()> check;
	check = [&]() {
		const auto state = computerControlInterface->state();
		if (state != lastState)
		{
			print(QStringLiteral("state: %1").arg(enumName(state)));
			lastState = state;
		}
		if (state == ComputerControlInterface::State::Connected && pingSent == false &&
			computerControlInterface->connection())
		{
			QObject::connect(computerControlInterface->connection(), &TalvoConnection::featureMessageReceived, &app,
							 [&](const FeatureMessage& message) {
								 if (message.featureUid() == monitoringFeatureUid && message.command() == PingCommand)
								 {
									 pingAnswered = true;
									 check();
								 }
							 });
			TalvoCore::builtinFeatures().monitoringMode().ping({computerControlInterface->weakPointer()});
			pingSent = true;
		}
		if (complete() && framebufferSeen.isNull())
		{
			// what it saw when it judged, not what the connection thread painted since
			framebufferSeen = computerControlInterface->framebuffer().copy();
			app.exit(0);
		}
	};

	QObject::connect(computerControlInterface, &ComputerControlInterface::stateChanged, &app, check);
	QObject::connect(computerControlInterface, &ComputerControlInterface::framebufferUpdated, &app, check);
	QObject::connect(computerControlInterface, &ComputerControlInterface::screensChanged, &app, check);
	QObject::connect(computerControlInterface, &ComputerControlInterface::userChanged, &app, check);

	QTimer::singleShot(timeout, &app, [&]() { app.exit(1); });

	print(QStringLiteral("connecting to %1 with the key \"%2\"")
			  .arg(host, TalvoCore::authenticationCredentials().authenticationKeyName()));
	computerControlInterface->start({160, 120}, ComputerControlInterface::UpdateMode::Thumbnails);

	const auto exitCode = app.exec();

	const auto framebuffer = exitCode == 0 ? framebufferSeen : computerControlInterface->framebuffer();
	print(QStringLiteral("server version: %1").arg(enumName(computerControlInterface->serverVersion())));
	print(QStringLiteral("user: %1").arg(computerControlInterface->userLoginName().isEmpty()
											 ? QStringLiteral("(nobody logged on)")
											 : computerControlInterface->userLoginName()));
	for (const auto& screen : computerControlInterface->screens())
	{
		print(QStringLiteral("screen %1: %2 %3x%4 at %5,%6")
				  .arg(screen.index)
				  .arg(screen.name)
				  .arg(screen.geometry.width())
				  .arg(screen.geometry.height())
				  .arg(screen.geometry.x())
				  .arg(screen.geometry.y()));
	}
	print(QStringLiteral("framebuffer: %1x%2, colour at the centre %3")
			  .arg(framebuffer.width())
			  .arg(framebuffer.height())
			  .arg(colourAtCentre(framebuffer)));
	print(QStringLiteral("feature message: monitoring ping %1").arg(pingAnswered ? QStringLiteral("answered")
																			   : QStringLiteral("not answered")));

	if (exitCode != 0)
	{
		print(QStringLiteral("gave up after %1 ms in state %2").arg(timeout).arg(enumName(computerControlInterface->state())));
	}
	else
	{
		print(QStringLiteral("classroom console saw everything it expected"));
	}

	computerControlInterface->stop();
	delete computerControlInterface;

	return exitCode;
}
