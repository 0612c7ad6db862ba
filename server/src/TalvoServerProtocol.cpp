#include "ServerAccessControlManager.h"
#include "ServerAuthenticationManager.h"
#include "TalvoServerProtocol.h"
#include "VncServerClient.h"


TalvoServerProtocol::TalvoServerProtocol(QTcpSocket* socket, VncServerClient* client,
										 ServerAuthenticationManager& serverAuthenticationManager,
										 ServerAccessControlManager& serverAccessControlManager) :
	VncServerProtocol(socket, client),
	m_serverAuthenticationManager(serverAuthenticationManager),
	m_serverAccessControlManager(serverAccessControlManager)
{
}



RfbTalvoAuth::Types TalvoServerProtocol::offeredAuthTypes() const
{
	return m_serverAuthenticationManager.supportedAuthTypes();
}



void TalvoServerProtocol::processAuthenticationMessage(VariantArrayMessage& message)
{
	m_serverAuthenticationManager.processAuthenticationMessage(client(), message);
}



void TalvoServerProtocol::decideAccess()
{
	switch (client()->accessControlState())
	{
	case VncServerClient::AccessControlState::Init:
	case VncServerClient::AccessControlState::Waiting:
		m_serverAccessControlManager.addClient(client());
		break;
	default:
		break;
	}
}
