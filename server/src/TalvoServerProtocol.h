// The console handshake as the server runs it: offered types, credential checks and the access decision.
#pragma once

#include "VncServerProtocol.h"

class ServerAccessControlManager;
class ServerAuthenticationManager;

class TalvoServerProtocol : public VncServerProtocol
{
public:
	TalvoServerProtocol(QTcpSocket* socket, VncServerClient* client,
						ServerAuthenticationManager& serverAuthenticationManager,
						ServerAccessControlManager& serverAccessControlManager);

protected:
	RfbTalvoAuth::Types offeredAuthTypes() const override;
	void processAuthenticationMessage(VariantArrayMessage& message) override;
	void decideAccess() override;

private:
	ServerAuthenticationManager& m_serverAuthenticationManager;
	ServerAccessControlManager& m_serverAccessControlManager;

};
