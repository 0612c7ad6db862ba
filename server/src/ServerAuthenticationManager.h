// Checks the key-file, log-on and token credentials consoles present in the handshake.
#pragma once

#include <atomic>
#include <memory>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include "LogonKeyPool.h"
#include "RfbTalvoAuth.h"
#include "VncServerClient.h"

class VariantArrayMessage;

class ServerAuthenticationManager : public QObject
{
	Q_OBJECT
public:
	static constexpr qsizetype MaximumSignatureSize = 8192;
	static constexpr qsizetype MaximumEncryptedPasswordSize = 8192;
	static constexpr qsizetype MaximumTokenSize = 4096;
	static constexpr int LogonKeyBits = 4096;
	// Log-on handshakes waiting for a key at one time; more are refused rather than queued.
	static constexpr int MaximumPendingLogonHandshakes = 16;
	// The platform's password check may take seconds (a fail delay) and runs beside the event loop;
	// checks beyond the running ones queue, and beyond the pending bound a log-on is refused.
	static constexpr int MaximumConcurrentLogonChecks = 2;
	static constexpr int MaximumPendingLogonChecks = 8;

	explicit ServerAuthenticationManager(QObject* parent = nullptr);
	~ServerAuthenticationManager() override;

	RfbTalvoAuth::Types supportedAuthTypes() const;

	void processAuthenticationMessage(VncServerClient* client, VariantArrayMessage& message);

	int pendingLogonHandshakes() const
	{
		return int(m_clientsWaitingForKey.size());
	}

	// Checks running or queued, those of connections that have gone meanwhile included.
	int pendingLogonChecks() const
	{
		return m_pendingLogonChecks;
	}

Q_SIGNALS:
	void finished(VncServerClient* client);
	// The client's log-on check has a result: its next step takes it.
	void logonCheckReady(VncServerClient* client);

private:
	VncServerClient::AuthState performKeyAuthentication(VncServerClient* client, VariantArrayMessage& message);
	VncServerClient::AuthState performLogonAuthentication(VncServerClient* client, VariantArrayMessage& message);
	VncServerClient::AuthState performTokenAuthentication(VncServerClient* client, VariantArrayMessage& message);

	VncServerClient::AuthState sendLogonPublicKey(VncServerClient* client, VariantArrayMessage& message);
	void stopWaitingForKey(QObject* client);

	VncServerClient::AuthState startLogonCheck(VncServerClient* client, const Crypto::SecureArray& password);
	VncServerClient::AuthState takeLogonCheckResult(VncServerClient* client);
	void finishLogonCheck(VncServerClient* client, quint64 checkId, bool result);
	void forgetLogonCheck(QObject* client);

	LogonKeyPool& logonKeyPool();

	// made on first use unless log-on is the configured method: key-file servers make no keys
	LogonKeyPool* m_logonKeyPool{nullptr};
	QSet<QObject*> m_clientsWaitingForKey;

	struct LogonCheck
	{
		quint64 id{0};
		bool done{false};
		bool result{false};
		// lets a check that has not started yet skip the platform when its client has gone
		std::shared_ptr<std::atomic_bool> abandoned;
	};

	// keyed by client; an entry goes with its client, so a late result finds nobody to admit
	QHash<QObject*, LogonCheck> m_logonChecks;
	quint64 m_lastLogonCheckId{0};
	int m_pendingLogonChecks{0};
	QThreadPool m_logonCheckPool;

};
