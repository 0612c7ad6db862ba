#include <QBuffer>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QtConcurrentRun>

#include "AccessControlProvider.h"
#include "BuiltinFeatures.h"
#include "ComputerControlClient.h"
#include "ComputerControlServer.h"
#include "FeatureManager.h"
#include "HostAddress.h"
#include "MessageContext.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "PlatformPluginInterface.h"
#include "PlatformSessionFunctions.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"


ComputerControlServer::ComputerControlServer(QObject* parent) :
	TalvoServerInterface(parent),
	m_lookupPool(std::make_unique<QThreadPool>()),
	m_featureWorkerManager(*this),
	m_serverAuthenticationManager(this),
	m_serverAccessControlManager(m_featureWorkerManager, TalvoCore::builtinFeatures().desktopAccessDialog(), this),
	m_vncServer(),
	m_vncProxyServer(listenAddress(), TalvoCore::config().talvoServerPort() + TalvoCore::sessionId(), this, this)
{
	updateTrayIconToolTip();

	// access rules by location judge by the directory, which has to follow computers moved meanwhile
	if (auto* directory = TalvoCore::networkObjectDirectoryManager().configuredDirectory())
	{
		directory->setUpdateInterval(TalvoCore::config().networkObjectDirectoryUpdateInterval());
	}

	connect(&m_vncServer, &QThread::finished, this, [this]() {
		if (m_vncServer.hasFailed())
		{
			qCritical() << "the VNC server did not serve - exiting with code" << VncServerFailedExitCode;
			QCoreApplication::exit(VncServerFailedExitCode);
		}
		else
		{
			QCoreApplication::quit();
		}
	});

	connect(&m_serverAuthenticationManager, &ServerAuthenticationManager::finished, this,
			[this](VncServerClient* client) {
				if (client->authState() == VncServerClient::AuthState::Failed)
				{
					showAuthenticationMessage(client);
				}
			});

	connect(&m_serverAccessControlManager, &ServerAccessControlManager::finished,
			this, &ComputerControlServer::showAccessControlMessage);

	connect(&m_vncProxyServer, &VncProxyServer::connectionSynchronized, this,
			[this](VncProxyConnection* connection) {
				TalvoCore::featureManager().sendAsyncFeatureMessages(*this, MessageContext(connection->clientSocket(), connection));
			}, Qt::DirectConnection);

	connect(&m_vncProxyServer, &VncProxyServer::connectionClosed,
			this, &ComputerControlServer::updateTrayIconToolTip);
}



ComputerControlServer::~ComputerControlServer()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << "destroying control server";
	}

	m_vncProxyServer.stop();

	// deleting the pool would wait for look-ups that the resolver may not answer for minutes; a look-up
	// touches nothing of the server, and the process's end takes the pool's threads with it
	m_lookupPool->clear();
	if (m_lookupPool->activeThreadCount() > 0)
	{
		static_cast<void>(m_lookupPool.release());
	}
}



bool ComputerControlServer::start()
{
	const auto vncServerPort = m_vncServer.serverPort();

	if (m_vncProxyServer.start(vncServerPort, m_vncServer.password()) == false)
	{
		return false;
	}

	m_vncServer.prepare();
	m_vncServer.start(QThread::InheritPriority);

	return true;
}



bool ComputerControlServer::sendFeatureMessageReply(const MessageContext& context, const FeatureMessage& message)
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << message;
	}

	// a console closed meanwhile takes no reply
	if (context.ioDevice() == nullptr || context.ioDevice()->isOpen() == false)
	{
		return false;
	}

	// an answer to a console goes between the VNC server's messages, never into one
	auto* connection = qobject_cast<VncProxyConnection*>(context.connection());
	if (connection && connection->clientSocket() == context.ioDevice())
	{
		QBuffer buffer;
		buffer.open(QIODevice::WriteOnly);
		return message.sendAsRfbMessage(&buffer) && connection->sendToClient(buffer.data());
	}

	return message.sendAsRfbMessage(context.ioDevice());
}



void ComputerControlServer::setMinimumFramebufferUpdateInterval(const MessageContext& context, int interval)
{
	if (auto* client = qobject_cast<ComputerControlClient*>(context.connection()))
	{
		client->setMinimumFramebufferUpdateInterval(interval);
	}
}



VncProxyConnection* ComputerControlServer::createVncProxyConnection(QTcpSocket* clientSocket, int vncServerPort,
																	const Password& vncServerPassword, QObject* parent)
{
	auto* client = new ComputerControlClient(this, clientSocket, vncServerPort, vncServerPassword, parent);

	// a console that hangs up while it should authenticate counts as a failed authentication
	connect(client, &VncProxyConnection::serverConnectionClosed, this, [this, client]() {
		auto* serverClient = client->serverClient();
		if (serverClient->protocolState() == VncServerProtocol::State::AuthMethodOffer ||
			serverClient->protocolState() == VncServerProtocol::State::AuthInProgress)
		{
			serverClient->setAuthState(VncServerClient::AuthState::Failed);
			showAuthenticationMessage(serverClient);
		}
	}, Qt::DirectConnection);

	return client;
}



bool ComputerControlServer::handleFeatureMessage(ComputerControlClient* client)
{
	auto* socket = client->clientSocket();

	char messageType = 0;
	if (socket->getChar(&messageType) == false)
	{
		qWarning() << "could not read feature message!";
		return false;
	}

	FeatureMessage featureMessage;
	if (featureMessage.isReadyForReceive(socket) == false)
	{
		socket->ungetChar(messageType);
		return false;
	}

	if (featureMessage.receive(socket) == false)
	{
		return false;
	}

	TalvoCore::featureManager().handleFeatureMessage(*this, MessageContext(socket, client), featureMessage);

	return true;
}



QFutureWatcher<ComputerControlServer::HostNameMap>* ComputerControlServer::resolveFQDNs(const QStringList& addresses)
{
	auto* watcher = new QFutureWatcher<HostNameMap>(this);

	watcher->setFuture(QtConcurrent::run(m_lookupPool.get(), [addresses]() {
		HostNameMap names;
		for (const auto& address : addresses)
		{
			names[address] = fullyQualifiedName(address);
		}
		return names;
	}));

	connect(watcher, &QFutureWatcher<HostNameMap>::finished, this, [this, watcher, addresses]() {
		const auto names = watcher->result();

		QList<std::pair<QString, HostNameWaiter>> waiters;
		{
			QMutexLocker locker(&m_dataMutex);
			for (const auto& address : addresses)
			{
				m_pendingLookups.remove(address);
				for (const auto& waiter : m_hostNameWaiters.take(address))
				{
					waiters.append({names.value(address, address), waiter});
				}
			}
			for (auto it = names.constBegin(); it != names.constEnd(); ++it)
			{
				while (m_resolvedHostNames.size() >= MaximumHostNameCacheSize &&
					   m_resolvedHostNames.contains(it.key()) == false)
				{
					m_resolvedHostNames.erase(m_resolvedHostNames.begin());
				}
				m_resolvedHostNames[it.key()] = it.value();
			}
		}

		for (const auto& [name, waiter] : std::as_const(waiters))
		{
			waiter(name);
		}
	});
	connect(watcher, &QFutureWatcher<HostNameMap>::finished, watcher, &QObject::deleteLater);

	return watcher;
}



void ComputerControlServer::showAuthenticationMessage(VncServerClient* client)
{
	qWarning() << "Authentication failed for" << client->hostAddress() << client->username();

	if (TalvoCore::config().failedAuthenticationNotificationsEnabled() == false ||
		TalvoCore::platform().sessions().ownSessionHasUser() == false)
	{
		return;
	}

	QMutexLocker locker(&m_dataMutex);
	const auto announce = rememberNotifiedHost(m_failedAuthHosts, client->hostAddress());
	locker.unlock();

	if (announce)
	{
		notify(client, tr("Authentication error"),
			   tr("User \"%1\" at host \"%2\" attempted to access this computer but could not authenticate successfully."));
	}
}



void ComputerControlServer::showAccessControlMessage(VncServerClient* client)
{
	if (client->accessControlState() == VncServerClient::AccessControlState::Successful &&
		client->protocolState() == VncServerProtocol::State::AccessCheck)
	{
		qInfo() << "Access control successful for" << client->hostAddress() << client->username();

		if (TalvoCore::config().remoteConnectionNotificationsEnabled() &&
			TalvoCore::platform().sessions().ownSessionHasUser())
		{
			notify(client, tr("Remote screen"), tr("User \"%1\" at host \"%2\" is now accessing this computer."));
		}

		updateTrayIconToolTip();
	}
	else if (client->accessControlState() == VncServerClient::AccessControlState::Failed)
	{
		qWarning() << "Access control failed for" << client->hostAddress() << client->username();

		if (TalvoCore::config().failedAuthenticationNotificationsEnabled())
		{
			QMutexLocker locker(&m_dataMutex);
			const auto announce = rememberNotifiedHost(m_failedAccessControlHosts, client->hostAddress());
			locker.unlock();

			if (announce)
			{
				notify(client, tr("Access control error"),
					   tr("User \"%1\" at host \"%2\" attempted to access this computer but has been blocked due to "
						  "access control settings."));
			}
		}
	}
}



void ComputerControlServer::updateTrayIconToolTip()
{
	if (TalvoCore::platform().sessions().ownSessionHasUser() == false)
	{
		return;
	}

	auto toolTip = tr("Lumeno Service %1 at %2:%3")
					   .arg(TalvoCore::versionString(), HostAddress::localFQDN(),
							QString::number(TalvoCore::config().talvoServerPort() + TalvoCore::sessionId()));

	QMutexLocker locker(&m_dataMutex);

	QStringList entries;
	QStringList lookups;

	for (const auto* connection : m_vncProxyServer.clients())
	{
		const auto address = connection->clientSocket()->peerAddress().toString();
		const auto cached = m_resolvedHostNames.constFind(address);
		if (cached != m_resolvedHostNames.constEnd())
		{
			entries.append(cached.value());
			continue;
		}

		entries.append(address);
		if (m_pendingLookups.contains(address) == false)
		{
			m_pendingLookups.insert(address);
			lookups.append(address);
		}
	}

	if (lookups.isEmpty() == false)
	{
		auto* watcher = resolveFQDNs(lookups);
		connect(watcher, &QFutureWatcher<HostNameMap>::finished, this, &ComputerControlServer::updateTrayIconToolTip);
	}

	if (entries.isEmpty() == false)
	{
		toolTip += QLatin1Char('\n') + tr("Active connections:") + QLatin1Char('\n') +
				   entries.join(QLatin1Char('\n'));
	}

	TalvoCore::builtinFeatures().systemTrayIcon().setToolTip(toolTip, m_featureWorkerManager);
}



QHostAddress ComputerControlServer::listenAddress()
{
	if (TalvoCore::config().localConnectOnly() ||
		TalvoCore::builtinFeatures().accessControlProvider().isAccessToLocalComputerDenied())
	{
		return QHostAddress::LocalHost;
	}

	return QHostAddress::Any;
}



void ComputerControlServer::notify(const VncServerClient* client, const QString& title, const QString& text)
{
	withFullyQualifiedName(client->hostAddress(), [this, title, text, username = client->username()](const QString& hostName) {
		TalvoCore::builtinFeatures().systemTrayIcon().showMessage(title, text.arg(username, hostName), m_featureWorkerManager);
	});
}



void ComputerControlServer::withFullyQualifiedName(const QString& address, const HostNameWaiter& waiter)
{
	QString hostName;
	{
		QMutexLocker locker(&m_dataMutex);
		const auto cached = m_resolvedHostNames.constFind(address);
		if (cached == m_resolvedHostNames.constEnd())
		{
			m_hostNameWaiters[address].append(waiter);
			if (m_pendingLookups.contains(address) == false)
			{
				m_pendingLookups.insert(address);
				resolveFQDNs({address});
			}
			return;
		}
		hostName = cached.value();
	}

	waiter(hostName);
}



QString ComputerControlServer::fullyQualifiedName(const QString& address)
{
	const auto name = HostAddress(address).tryConvert(HostAddress::Type::FullyQualifiedDomainName);
	return name.isEmpty() ? address : name;
}



bool ComputerControlServer::rememberNotifiedHost(QStringList& hosts, const QString& address)
{
	if (hosts.contains(address))
	{
		return false;
	}

	if (hosts.size() >= MaximumNotifiedHosts)
	{
		hosts.removeFirst();
	}
	hosts.append(address);

	return true;
}
