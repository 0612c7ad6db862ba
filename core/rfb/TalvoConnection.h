// The console's authenticated connection to one computer: security type 40 and feature messages over a VncConnection.
#pragma once

#include <QAtomicInt>
#include <QObject>

#include "AuthenticationCredentials.h"
#include "FeatureMessage.h"
#include "RfbTalvoAuth.h"

typedef struct _rfbClient rfbClient;

class AuthenticationProxy;
class VncConnection;

class TALVO_CORE_EXPORT TalvoConnection : public QObject
{
	Q_OBJECT
public:
	// Tag of this object in the library client; the VncConnection uses its own.
	static constexpr int TalvoConnectionTag = 0xfe14a11;

	static constexpr int MaximumAuthTypeCount = 32;

	TalvoConnection();
	~TalvoConnection() override;

	VncConnection* vncConnection() const
	{
		return m_vncConnection;
	}

	// Takes ownership; set it before the thread starts.
	void setAuthenticationProxy(AuthenticationProxy* authenticationProxy);

	AuthenticationProxy* authenticationProxy() const
	{
		return m_authenticationProxy;
	}

	RfbTalvoAuth::Type preferredAuthType() const
	{
		return m_preferredAuthType;
	}

	// Detaches from the connection, which stops and deletes itself; this object follows it.
	void stopAndDeleteLater();

	// Dropped unless the connection is established.
	void sendFeatureMessage(const FeatureMessage& message);

	AuthenticationCredentials authenticationCredentials() const;

	static signed char handleSecTypeTalvo(rfbClient* client, uint32_t authScheme);
	static signed char handleServerMessage(rfbClient* client, uint8_t messageType);

Q_SIGNALS:
	void featureMessageReceived(const FeatureMessage& message);

private:
	static TalvoConnection* connectionOf(rfbClient* client);
	static void registerExtension();

	bool authenticate(rfbClient* client, VncConnection* vncConnection);
	bool failAuthentication();
	RfbTalvoAuth::Type chooseAuthType(const RfbTalvoAuth::Types& authTypes);

	VncConnection* m_vncConnection;
	RfbTalvoAuth::Type m_preferredAuthType{RfbTalvoAuth::Type::Logon};
	AuthenticationProxy* m_authenticationProxy{nullptr};
	QAtomicInt m_detached{0};

};
