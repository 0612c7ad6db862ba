// Lets a Web API request choose the authentication method and hand in the credentials a connection thread waits for.
#pragma once

#include <QUuid>
#include <QVariantMap>

#include "AuthenticationProxy.h"

class WebgateConfiguration;

class WebgateAuthenticationProxy : public AuthenticationProxy
{
public:
	static const QUuid noCredentialsMethodUid;
	static const QUuid keyFileMethodUid;
	static const QUuid logonMethodUid;

	explicit WebgateAuthenticationProxy(const WebgateConfiguration& configuration);
	~WebgateAuthenticationProxy() override = default;

	RfbTalvoAuth::Type initCredentials() override;

	// True once the server named its methods or the handshake failed; false on time-out or abort.
	bool waitForAuthenticationMethods(int timeout);
	QList<QUuid> authenticationMethods() const;

	// False (and nothing changes) for incomplete credentials or a key that cannot sign.
	bool populateCredentials(const QUuid& method, const QVariantMap& credentials);

	// What the credentials authenticate as, for counting failures: the key name or the user name with its
	// kind ("key webgate", "user alice"); empty for the methods without credentials.
	static QString accountName(const QUuid& method, const QVariantMap& credentials);

	bool protocolFailed() const
	{
		return hasFailed();
	}

private:
	const int m_credentialsWaitTimeout;
	QUuid m_selectedMethod;

};
