// Checks the key-file, log-on and token credentials consoles present in the handshake.
#pragma once

#include <QObject>
#include <QSet>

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

	explicit ServerAuthenticationManager(QObject* parent = nullptr);
	~ServerAuthenticationManager() override;

	RfbTalvoAuth::Types supportedAuthTypes() const;

	void processAuthenticationMessage(VncServerClient* client, VariantArrayMessage& message);

	int pendingLogonHandshakes() const
	{
		return int(m_clientsWaitingForKey.size());
	}

Q_SIGNALS:
	void finished(VncServerClient* client);

private:
	VncServerClient::AuthState performKeyAuthentication(VncServerClient* client, VariantArrayMessage& message);
	VncServerClient::AuthState performLogonAuthentication(VncServerClient* client, VariantArrayMessage& message);
	VncServerClient::AuthState performTokenAuthentication(VncServerClient* client, VariantArrayMessage& message);

	VncServerClient::AuthState sendLogonPublicKey(VncServerClient* client, VariantArrayMessage& message);
	void stopWaitingForKey(QObject* client);

	LogonKeyPool& logonKeyPool();

	// made on first use unless log-on is the configured method: key-file servers make no keys
	LogonKeyPool* m_logonKeyPool{nullptr};
	QSet<QObject*> m_clientsWaitingForKey;

};
