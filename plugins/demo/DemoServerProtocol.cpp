#include "DemoServerProtocol.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"


DemoServerProtocol::DemoServerProtocol(const Password& demoAccessToken, QTcpSocket* socket, VncServerClient* client) :
	VncServerProtocol(socket, client),
	m_demoAccessToken(demoAccessToken)
{
}



RfbTalvoAuth::Types DemoServerProtocol::offeredAuthTypes() const
{
	return {RfbTalvoAuth::Type::Token};
}



void DemoServerProtocol::processAuthenticationMessage(VariantArrayMessage& message)
{
	if (client()->authType() != RfbTalvoAuth::Type::Token)
	{
		client()->setAuthState(VncServerClient::AuthState::Failed);
		return;
	}

	switch (client()->authState())
	{
	case VncServerClient::AuthState::Init:
		client()->setAuthState(VncServerClient::AuthState::Token);
		break;
	case VncServerClient::AuthState::Token:
		client()->setAuthState(performTokenAuthentication(message));
		break;
	default:
		client()->setAuthState(VncServerClient::AuthState::Failed);
		break;
	}
}



void DemoServerProtocol::decideAccess()
{
	client()->setAccessControlState(VncServerClient::AccessControlState::Successful);
}



VncServerClient::AuthState DemoServerProtocol::performTokenAuthentication(VariantArrayMessage& message)
{
	const Password token(message.read().toByteArray());

	if (token.size() > MaximumTokenSize)
	{
		qWarning() << Q_FUNC_INFO << "token size exceeds maximum of" << MaximumTokenSize << "bytes";
		return VncServerClient::AuthState::Failed;
	}

	// an empty stored token never admits anyone, not even a viewer that sends none; == on secure arrays takes
	// the same time wherever two tokens of one size differ
	if (m_demoAccessToken.isEmpty() == false && token == m_demoAccessToken)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << Q_FUNC_INFO << "SUCCESS";
		}
		return VncServerClient::AuthState::Successful;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "FAIL";
	}
	return VncServerClient::AuthState::Failed;
}
