// The state of one console connection's handshake, shared by the protocol engine and its owner.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "RfbTalvoAuth.h"
#include "VncServerProtocol.h"
#include "crypto/Crypto.h"

class TALVO_CORE_EXPORT VncServerClient : public QObject
{
	Q_OBJECT
public:
	enum class AuthState {
		Init,
		Challenge,
		Password,
		Token,
		Successful,
		Failed
	};
	Q_ENUM(AuthState)

	enum class AccessControlState {
		Init,
		Successful,
		Pending,
		Waiting,
		Failed
	};
	Q_ENUM(AccessControlState)

	explicit VncServerClient(QObject* parent = nullptr) :
		QObject(parent)
	{
	}

	VncServerProtocol::State protocolState() const
	{
		return m_protocolState;
	}

	void setProtocolState(VncServerProtocol::State protocolState)
	{
		m_protocolState = protocolState;
	}

	AuthState authState() const
	{
		return m_authState;
	}

	void setAuthState(AuthState authState)
	{
		m_authState = authState;
	}

	RfbTalvoAuth::Type authType() const
	{
		return m_authType;
	}

	void setAuthType(RfbTalvoAuth::Type authType)
	{
		m_authType = authType;
	}

	AccessControlState accessControlState() const
	{
		return m_accessControlState;
	}

	void setAccessControlState(AccessControlState accessControlState)
	{
		m_accessControlState = accessControlState;
	}

	const QString& accessControlDetails() const
	{
		return m_accessControlDetails;
	}

	void setAccessControlDetails(const QString& accessControlDetails)
	{
		m_accessControlDetails = accessControlDetails;
	}

	QElapsedTimer& accessControlTimer()
	{
		return m_accessControlTimer;
	}

	const QString& username() const
	{
		return m_username;
	}

	void setUsername(const QString& username)
	{
		m_username = username;
	}

	const QString& hostAddress() const
	{
		return m_hostAddress;
	}

	void setHostAddress(const QString& hostAddress)
	{
		m_hostAddress = hostAddress;
	}

	const QByteArray& challenge() const
	{
		return m_challenge;
	}

	void setChallenge(const QByteArray& challenge)
	{
		m_challenge = challenge;
	}

	const Crypto::PrivateKey& privateKey() const
	{
		return m_privateKey;
	}

	void setPrivateKey(const Crypto::PrivateKey& privateKey)
	{
		m_privateKey = privateKey;
	}

public Q_SLOTS:
	void finishAccessControl();

Q_SIGNALS:
	void accessControlFinished(VncServerClient* client);

private:
	VncServerProtocol::State m_protocolState{VncServerProtocol::State::Idle};
	AuthState m_authState{AuthState::Init};
	RfbTalvoAuth::Type m_authType{RfbTalvoAuth::Type::Invalid};
	AccessControlState m_accessControlState{AccessControlState::Init};
	QString m_accessControlDetails;
	QElapsedTimer m_accessControlTimer;
	QString m_username;
	QString m_hostAddress;
	QByteArray m_challenge;
	Crypto::PrivateKey m_privateKey;

};
