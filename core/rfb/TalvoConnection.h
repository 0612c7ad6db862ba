// The console's authenticated connection to one computer: security type 40 and feature messages over a VncConnection.
// The VncConnection owns this object: it is its child and goes when the connection is deleted.
#pragma once

#include <QAtomicInt>
#include <QObject>

#include <memory>

#include "AuthenticationCredentials.h"
#include "FeatureMessage.h"
#include "RfbTalvoAuth.h"

typedef struct _rfbClient rfbClient;

class AuthenticationProxy;
class SocketDevice;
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
		return m_authenticationProxy.get();
	}

	RfbTalvoAuth::Type preferredAuthType() const
	{
		return m_preferredAuthType;
	}

	// Detaches from the connection, which stops and deletes itself, and this object with it.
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

	// The steps of the handshake, in their order on the wire.
	bool authenticate(rfbClient* client, VncConnection* vncConnection);
	static bool receiveAuthTypes(SocketDevice& socketDevice, RfbTalvoAuth::Types& authTypes);
	static bool announceAuthType(SocketDevice& socketDevice, RfbTalvoAuth::Type authType,
								 const AuthenticationCredentials& credentials);
	static bool sendLogonPassword(SocketDevice& socketDevice, const AuthenticationCredentials& credentials);
	static bool sendToken(SocketDevice& socketDevice, const AuthenticationCredentials& credentials);
	static bool answerKeyChallenge(SocketDevice& socketDevice, const AuthenticationCredentials& credentials);
	bool failAuthentication();
	RfbTalvoAuth::Type chooseAuthType(const RfbTalvoAuth::Types& authTypes);

	VncConnection* m_vncConnection;
	RfbTalvoAuth::Type m_preferredAuthType{RfbTalvoAuth::Type::Logon};
	std::unique_ptr<AuthenticationProxy> m_authenticationProxy;
	QAtomicInt m_detached{0};

};
