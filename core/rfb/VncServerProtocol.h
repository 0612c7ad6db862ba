// Server side of a console's RFB set-up: version, security type 40, authentication, access decision, ServerInit.
#pragma once

#include <QByteArray>
#include <QTimer>
#include <QUuid>

#include "RfbTalvoAuth.h"

class QIODevice;
class QTcpSocket;
class VariantArrayMessage;
class VncServerClient;

class TALVO_CORE_EXPORT VncServerProtocol
{
public:
	enum class State {
		Idle,
		VersionExchange,
		SecurityTypeChoice,
		AuthMethodOffer,
		AuthInProgress,
		AccessCheck,
		ServerInitPending,
		Relaying,
		Closing,
		Refused
	};

	static constexpr int ProtocolVersionSize = 12;
	static constexpr int MaximumUsernameLength = 256;
	// A client that has not authenticated by then holds a connection for nothing.
	static constexpr int DefaultHandshakeTimeout = 30000;
	static constexpr int AccessControlDetailsInterval = 100;
	static constexpr int RefusedConnectionCloseDelay = 10000;
	// what a test sets to shorten it
	static constexpr auto RefusedConnectionCloseDelayName = "REFUSED_CONNECTION_CLOSE";
	static constexpr int EmptyServerInitSize = 24;
	static constexpr int SecurityResultSize = 4;
	// Before authentication only the handshake's own messages arrive: a signature or an encrypted
	// password of at most 8 KiB beside a few names. A peer announcing more is closed.
	static constexpr quint32 MaximumHandshakeMessageSize = 16 * 1024;

	// The feature of the message that tells a refused console why; the console's access control
	// provider shows its details.
	static const QUuid AccessControlFeatureUid;

	// Tells a refused console why, as a feature message inside its RFB stream.
	// False when the device did not take all of it.
	static bool writeAccessControlDetails(QIODevice* device, const QString& details);

	VncServerProtocol(QTcpSocket* socket, VncServerClient* client);
	virtual ~VncServerProtocol();

	VncServerProtocol(const VncServerProtocol&) = delete;
	VncServerProtocol& operator=(const VncServerProtocol&) = delete;

	void start();
	bool read();

	State state() const;
	void setState(State state);

	// Whether the peer has still to authenticate.
	bool isBeforeAuthentication() const;

	// How many steps of the handshake the peer has taken: none while it has not answered the greeting.
	int peerProgress() const;

	const QByteArray& serverInitMessage() const
	{
		return m_serverInitMessage;
	}

	void setServerInitMessage(const QByteArray& serverInitMessage)
	{
		m_serverInitMessage = serverInitMessage;
	}

	QTcpSocket* socket() const
	{
		return m_socket;
	}

	VncServerClient* client() const
	{
		return m_client;
	}

	// Bound on the time from start() until authentication succeeded; takes effect at start().
	void setHandshakeTimeout(int milliseconds)
	{
		m_handshakeTimeout = milliseconds;
	}

protected:
	virtual RfbTalvoAuth::Types offeredAuthTypes() const = 0;

	// One step of the chosen type's exchange; stores the resulting auth state in the client record.
	// The first step gets an empty message; a subclass that cannot take it yet (its logon key is
	// still being made) leaves the auth state at Init and is called again on every read until it does.
	virtual void processAuthenticationMessage(VariantArrayMessage& message) = 0;

	// Stores the resulting access-control state in the client record; polled while undecided.
	virtual void decideAccess() = 0;

	bool readProtocol();
	bool sendSecurityTypes();
	bool receiveSecurityTypeResponse();
	bool sendAuthenticationTypes();
	bool receiveAuthenticationTypeResponse();
	bool receiveAuthenticationMessage();
	bool processAuthentication(VariantArrayMessage& message);
	bool processAccessControl();
	bool sendFailedAccessControlDetails();
	bool sendEmptyServerInitMessage();
	bool processFramebufferInit();

private:
	void closeAfterHandshakeTimeout();
	bool sendAccessControlDetails();
	// A write that did not take all of it closes the connection; both give whether it did.
	bool writeToClient(const QByteArray& data);
	bool isSent(bool sent);

	QTcpSocket* m_socket;
	VncServerClient* m_client;
	QByteArray m_serverInitMessage;
	QTimer m_accessControlDetailsTimer;
	QTimer m_refusedCloseTimer;
	QTimer m_handshakeTimer;
	int m_handshakeTimeout{DefaultHandshakeTimeout};

};
