#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include "CommandLineIO.h"
#include "Computer.h"
#include "ComputerControlInterface.h"
#include "FeatureCommands.h"
#include "FeatureManager.h"
#include "HostAddress.h"
#include "HostNameLookup.h"
#include "ModuleCommandList.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "PluginManager.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "TestTimeout.h"
#include "VncConnection.h"


FeatureCommands::FeatureCommands(QObject* parent) :
	QObject(parent),
	m_commands({
		{QStringLiteral("list"), tr("List names of all available features")},
		{QStringLiteral("show"), tr("Show table with details of all available features")},
		{QStringLiteral("start"), tr("Start a feature on a remote host")},
		{QStringLiteral("stop"), tr("Stop a feature on a remote host")},
	})
{
}



CommandLinePluginInterface::RunResult FeatureCommands::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);
	if (command.isEmpty())
	{
		printModuleCommands(*this);
		return NoResult;
	}

	const auto module = moduleName();
	const CommandLineIO::Arguments featureArguments{{tr("HOST ADDRESS"), {}}, {tr("FEATURE"), {}}};

	if (command == QLatin1String("list"))
	{
		CommandLineIO::printUsage(module, command, {});
		CommandLineIO::printDescription(tr("Displays a list with the names of all available features."));
	}
	else if (command == QLatin1String("show"))
	{
		CommandLineIO::printUsage(module, command, {});
		CommandLineIO::printDescription(tr("Displays a table with detailed information about all available features. "
										   "This information include a description, the UID, the name of the plugin "
										   "providing the respective feature and some other implementation-related details."));
	}
	else if (command == QLatin1String("start"))
	{
		CommandLineIO::printUsage(module, command, featureArguments, {{tr("ARGUMENTS"), {}}});
		CommandLineIO::printDescription(tr("Starts the specified feature on the specified host by connecting to the "
										   "Lumeno Server running remotely. The feature can be specified by name or UID. "
										   "Use the ``show`` command to see all available features. Depending on the "
										   "feature, additional arguments (such as the text message to display) encoded "
										   "as a single JSON string have to be specified. Please refer to the developer "
										   "documentation for more information"));
		CommandLineIO::printExamples(module, command,
			{{tr("Lock the screen"), {QStringLiteral("192.168.1.2"), QStringLiteral("ScreenGuard")}},
			 {tr("Display a text message"),
			  {QStringLiteral("192.168.1.2"), QStringLiteral("NoticeBoard"),
			   QStringLiteral("\"{\\\"text\\\":\\\"%1\\\"}\"").arg(tr("Test message"))}},
			 {tr("Start an application"),
			  {QStringLiteral("192.168.1.2"), QStringLiteral("da9ca56a-b2ad-4fff-8f8a-929b2927b442"),
			   QStringLiteral("\"{\\\"applications\\\":\\\"notepad\\\"}\"")}}});
	}
	else if (command == QLatin1String("stop"))
	{
		CommandLineIO::printUsage(module, command, featureArguments);
		CommandLineIO::printDescription(tr("Stops the specified feature on the specified host by connecting to the "
										   "Lumeno Server running remotely. The feature can be specified by name or UID. "
										   "Use the ``show`` command to see all available features."));
		CommandLineIO::printExamples(module, command,
			{{tr("Unlock the screen"), {QStringLiteral("192.168.1.2"), QStringLiteral("ScreenGuard")}}});
	}
	else
	{
		return InvalidCommand;
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult FeatureCommands::handle_list(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	const FeatureManager featureManager;
	for (const auto& feature : featureManager.features())
	{
		CommandLineIO::print(feature.name());
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult FeatureCommands::handle_show(const QStringList& arguments)
{
	Q_UNUSED(arguments)

	const FeatureManager featureManager;
	const auto& pluginManager = TalvoCore::pluginManager();
	const auto mark = [](const Feature& feature, Feature::Flag flag) {
		return feature.testFlag(flag) ? QStringLiteral("x") : QString();
	};

	CommandLineIO::TableRows rows;
	// the features that list names, the internal ones included, so that a name from list is found here
	for (const auto& feature : featureManager.features())
	{
		rows.append({feature.name(), feature.displayName(), mark(feature, Feature::Flag::Master),
					 mark(feature, Feature::Flag::Service), mark(feature, Feature::Flag::Worker),
					 feature.uid().toString(QUuid::WithoutBraces),
					 pluginManager.pluginName(featureManager.pluginUid(feature.uid()))});
	}
	std::sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
		return a.first() < b.first();
	});

	CommandLineIO::printTable({{tr("Name"), tr("Description"), tr("Master"), tr("Service"), tr("Worker"), tr("UID"),
								tr("Plugin")}, rows}, '-', '|', '+');

	return NoResult;
}



CommandLinePluginInterface::RunResult FeatureCommands::handle_start(const QStringList& arguments)
{
	return runFeatureOperation(FeatureProviderInterface::Operation::Start, arguments);
}



CommandLinePluginInterface::RunResult FeatureCommands::handle_stop(const QStringList& arguments)
{
	return runFeatureOperation(FeatureProviderInterface::Operation::Stop, arguments);
}



CommandLinePluginInterface::RunResult FeatureCommands::runFeatureOperation(FeatureProviderInterface::Operation operation,
																		  const QStringList& arguments)
{
	if (arguments.size() < 2)
	{
		return NotEnoughArguments;
	}

	const auto& host = arguments[0];
	const auto& featureText = arguments[1];
	const auto argumentsText = arguments.value(2);

	const FeatureManager featureManager;

	Feature::Uid featureUid = QUuid::fromString(featureText);
	if (featureUid.isNull() == false)
	{
		if (featureManager.feature(featureUid).flags() == Feature::Flags(Feature::Flag::None))
		{
			featureUid = Feature::Uid();
		}
	}
	else
	{
		for (const auto& feature : featureManager.features())
		{
			if (feature.name() == featureText)
			{
				featureUid = feature.uid();
				break;
			}
		}
	}
	if (featureUid.isNull())
	{
		return fail(tr("Invalid feature name or UID specified"), InvalidArguments);
	}

	QJsonParseError parseError{};
	const auto document = QJsonDocument::fromJson(argumentsText.toUtf8(), &parseError);
	if (argumentsText.isEmpty() == false && parseError.error != QJsonParseError::NoError)
	{
		return fail(tr("Error parsing the JSON-encoded arguments: %1").arg(parseError.errorString()), InvalidArguments);
	}

	QString address;
	const auto resolved = resolveHost(host, &address);
	if (resolved != Successful)
	{
		return resolved;
	}

	if (TalvoCore::instance()->initAuthentication() == false)
	{
		return fail(tr("Failed to initialize credentials"), Failed);
	}

	Computer computer({}, {}, address, {}, {});
	ComputerControlInterface::Pointer computerControlInterface(new ComputerControlInterface(computer, -1));
	computerControlInterface->start({}, ComputerControlInterface::UpdateMode::Thumbnails);

	QEventLoop eventLoop;
	QTimer timeoutTimer;
	timeoutTimer.setSingleShot(true);
	// a coarse timer may end the 30 s wait up to 5 % early
	timeoutTimer.setTimerType(Qt::PreciseTimer);
	connect(&timeoutTimer, &QTimer::timeout, &eventLoop, &QEventLoop::quit);
	connect(computerControlInterface.data(), &ComputerControlInterface::stateChanged, this,
			[&eventLoop, &computerControlInterface]() {
				if (computerControlInterface->state() == ComputerControlInterface::State::Connected)
				{
					eventLoop.quit();
				}
			});
	timeoutTimer.start(TestTimeout::milliseconds(ConnectTimeoutName, ConnectTimeout));
	if (computerControlInterface->state() != ComputerControlInterface::State::Connected)
	{
		eventLoop.exec();
	}

	if (computerControlInterface->state() != ComputerControlInterface::State::Connected)
	{
		return fail(tr("Could not establish a connection to host %1").arg(host), Failed);
	}

	featureManager.controlFeature(featureUid, operation, document.object().toVariantMap(), {computerControlInterface});

	// the queue counts a message until it is written out, so the connection closes only after that
	QElapsedTimer elapsedTimer;
	elapsedTimer.start();
	while (computerControlInterface->isMessageQueueEmpty() == false && elapsedTimer.elapsed() <= MessageQueueTimeout)
	{
		QThread::msleep(MessageQueuePollInterval);
	}

	const auto* connection = computerControlInterface->connection();
	const bool stillConnected = connection != nullptr && connection->vncConnection() != nullptr &&
								connection->vncConnection()->state() == VncConnection::State::Connected;
	if (elapsedTimer.elapsed() > MessageQueueTimeout || stillConnected == false)
	{
		return fail(tr("Failed to send feature control message to host %1").arg(host), Failed);
	}

	// the server carries out what it read before it sees the end and closes in turn; a plain close
	// here would reset the connection, and with it the messages the server has not read yet
	auto* vncConnection = connection->vncConnection();
	vncConnection->finishSending();
	elapsedTimer.restart();
	while (vncConnection->state() == VncConnection::State::Connected && elapsedTimer.elapsed() <= CloseTimeout)
	{
		QThread::msleep(MessageQueuePollInterval);
	}

	// the connection's thread ends here, while the core object lives: the core's end need not wait for it
	vncConnection->stop();
	vncConnection->wait(CloseTimeout);

	return Successful;
}



// An IP address stays as it is; any other text is first a computer's name in the configured directory, whose address
// is then used, also with a port of its own, and else a host name for the system's resolver. A port given with the
// name wins over the directory's.
CommandLinePluginInterface::RunResult FeatureCommands::resolveHost(const QString& hostText, QString* address) const
{
	QString host;
	int port = -1;
	QString computerName;

	// a name of the directory may hold blanks and more that no host name does
	QString directoryAddress;
	auto match = findComputer(hostText, &directoryAddress);
	if (match == DirectoryMatch::Several)
	{
		return InvalidArguments;
	}
	if (match == DirectoryMatch::One)
	{
		computerName = hostText;
	}
	else
	{
		if (HostAddress::parseHostAndPort(hostText, &host, &port) == false || host.isEmpty())
		{
			return fail(tr("Invalid host address %1").arg(hostText), InvalidArguments);
		}
		// the name as typed: the parsed one is in lower case
		if (hostText.startsWith(host, Qt::CaseInsensitive))
		{
			host = hostText.left(host.size());
		}

		if (host != hostText)
		{
			match = findComputer(host, &directoryAddress);
			if (match == DirectoryMatch::Several)
			{
				return InvalidArguments;
			}
			if (match == DirectoryMatch::One)
			{
				computerName = host;
			}
		}
	}

	if (computerName.isEmpty() == false)
	{
		int directoryPort = -1;
		if (HostAddress::parseHostAndPort(directoryAddress, &host, &directoryPort) == false || host.isEmpty())
		{
			return fail(tr("The address %1 of computer %2 in the directory is invalid").arg(directoryAddress, computerName),
						Failed);
		}
		if (port < 0)
		{
			port = directoryPort;
		}
	}

	if (HostAddress::determineType(host) != HostAddress::Type::IpAddress)
	{
		const auto lookup = HostNameLookup::lookup(host, HostLookupTimeout);
		if (lookup.addresses.isEmpty())
		{
			return fail(computerName.isEmpty()
							? tr("Could not resolve host name %1: %2").arg(host, lookup.error)
							: tr("Could not resolve host name %1 of computer %2: %3").arg(host, computerName, lookup.error),
						Failed);
		}
		host = lookup.addresses.first();
	}

	if (port < 0)
	{
		*address = host;
	}
	else
	{
		*address = (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
	}

	return Successful;
}



// The address of the one computer of that name; several with different addresses are an error.
FeatureCommands::DirectoryMatch FeatureCommands::findComputer(const QString& name, QString* address) const
{
	if (HostAddress::determineType(name) == HostAddress::Type::IpAddress)
	{
		return DirectoryMatch::None;
	}

	auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory();
	if (directory == nullptr)
	{
		return DirectoryMatch::None;
	}

	QStringList addresses;
	const auto computers = directory->queryObjects(NetworkObject::Type::Host, NetworkObject::Attribute::Name, name);
	for (const auto& computer : computers)
	{
		if (computer.hostAddress().isEmpty() == false && addresses.contains(computer.hostAddress()) == false)
		{
			addresses.append(computer.hostAddress());
		}
	}

	if (addresses.size() > 1)
	{
		CommandLineIO::error(tr("Several computers named %1 with different addresses are in the directory (%2): "
								"please specify one of the addresses").arg(name, addresses.join(QStringLiteral(", "))));
		return DirectoryMatch::Several;
	}
	if (addresses.isEmpty())
	{
		return DirectoryMatch::None;
	}

	*address = addresses.first();
	return DirectoryMatch::One;
}



CommandLinePluginInterface::RunResult FeatureCommands::fail(const QString& message, RunResult result) const
{
	CommandLineIO::error(message);
	return result;
}
