// The demo server's side of a viewer's handshake: only token authentication, every authenticated viewer admitted.
#pragma once

#include "VncServerClient.h"
#include "VncServerProtocol.h"
#include "crypto/Crypto.h"

class DemoServerProtocol : public VncServerProtocol
{
public:
	using Password = Crypto::SecureArray;

	static constexpr int MaximumTokenSize = 4096;

	DemoServerProtocol(const Password& demoAccessToken, QTcpSocket* socket, VncServerClient* client);

protected:
	RfbTalvoAuth::Types offeredAuthTypes() const override;
	void processAuthenticationMessage(VariantArrayMessage& message) override;
	void decideAccess() override;

private:
	VncServerClient::AuthState performTokenAuthentication(VariantArrayMessage& message);

	const Password m_demoAccessToken;

};
