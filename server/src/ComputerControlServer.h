// The server's core object: console listener, authentication, access control, VNC server thread and features.
#pragma once

#include <QFutureWatcher>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <functional>
#include <memory>

#include "FeatureWorkerManager.h"
#include "ServerAccessControlManager.h"
#include "ServerAuthenticationManager.h"
#include "TalvoServerInterface.h"
#include "VncProxyConnectionFactory.h"
#include "VncProxyServer.h"
#include "VncServer.h"

class ComputerControlClient;
class VncServerClient;

class ComputerControlServer : public TalvoServerInterface, public VncProxyConnectionFactory
{
	Q_OBJECT
public:
	using HostNameMap = QMap<QString, QString>;

	// Bounds of the host name cache and of the lists of hosts already announced.
	static constexpr int MaximumHostNameCacheSize = 1024;
	static constexpr int MaximumNotifiedHosts = 1024;
	// The exit code of a server whose VNC server did not serve: the service must not take it for an
	// orderly end.
	static constexpr int VncServerFailedExitCode = 2;

	explicit ComputerControlServer(QObject* parent = nullptr);
	~ComputerControlServer() override;

	bool start();

	FeatureWorkerManager& featureWorkerManager() override
	{
		return m_featureWorkerManager;
	}

	bool sendFeatureMessageReply(const MessageContext& context, const FeatureMessage& message) override;

	int vncPortWithoutOffset() const override
	{
		return m_vncServer.serverBasePort();
	}

	void setMinimumFramebufferUpdateInterval(const MessageContext& context, int interval) override;

	VncProxyConnection* createVncProxyConnection(QTcpSocket* clientSocket, int vncServerPort,
												 const Password& vncServerPassword, QObject* parent) override;

	bool handleFeatureMessage(ComputerControlClient* client);

	ServerAuthenticationManager& authenticationManager()
	{
		return m_serverAuthenticationManager;
	}

	ServerAccessControlManager& accessControlManager()
	{
		return m_serverAccessControlManager;
	}

	QFutureWatcher<HostNameMap>* resolveFQDNs(const QStringList& addresses);

public Q_SLOTS:
	void showAuthenticationMessage(VncServerClient* client);
	void showAccessControlMessage(VncServerClient* client);
	void updateTrayIconToolTip();

private:
	using HostNameWaiter = std::function<void(const QString& hostName)>;

	static QHostAddress listenAddress();

	// The tray notification about the console, once its host name is known; the text takes the user name
	// as %1 and the host name as %2.
	void notify(const VncServerClient* client, const QString& title, const QString& text);

	// Hands the address's fully qualified name to the waiter: at once when it is cached, else once the
	// look-up in the background has it, so that a resolver slow to answer holds up no console.
	void withFullyQualifiedName(const QString& address, const HostNameWaiter& waiter);
	static QString fullyQualifiedName(const QString& address);
	bool rememberNotifiedHost(QStringList& hosts, const QString& address);

	QMutex m_dataMutex;
	HostNameMap m_resolvedHostNames;
	QSet<QString> m_pendingLookups;
	QHash<QString, QList<HostNameWaiter>> m_hostNameWaiters;
	QStringList m_failedAuthHosts;
	QStringList m_failedAccessControlHosts;
	// the host name look-ups', which the program's end does not wait for (as it does for the global pool)
	std::unique_ptr<QThreadPool> m_lookupPool;

	FeatureWorkerManager m_featureWorkerManager;
	ServerAuthenticationManager m_serverAuthenticationManager;
	ServerAccessControlManager m_serverAccessControlManager;
	VncServer m_vncServer;
	VncProxyServer m_vncProxyServer;

};
