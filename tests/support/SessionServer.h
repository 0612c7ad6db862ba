// A talvo-server of one session of several on this computer, showing a plain screen of its own colour
// through the offscreen VNC server plugin, with key-file authentication.
#pragma once

#include <QColor>
#include <QList>

#include <algorithm>
#include <memory>

#include "ServerTestSupport.h"

namespace ServerTest {

constexpr int SessionServerAttempts = 10;
const auto OffscreenVncServerPluginUid = QStringLiteral("{f626f759-7691-45c0-bd4a-37171d98d219}");

// Session id 0 is a server of its own; ids above it listen on their base ports plus the id, as the
// service's sessions do, so the base ports must lie more than the highest id apart. Null when no
// such ports were found.
inline std::unique_ptr<ServerRun> makeSessionServer(int sessionId, const QColor& colour, int highestSessionId)
{
	for (int attempt = 0; attempt < SessionServerAttempts; ++attempt)
	{
		auto server = std::make_unique<ServerRun>();
		QList<int> ports{server->serverPort() - sessionId, server->vncPort() - sessionId, server->workerPort() - sessionId};
		std::sort(ports.begin(), ports.end());
		if (ports[1] - ports[0] <= highestSessionId || ports[2] - ports[1] <= highestSessionId)
		{
			continue;
		}
		server->setMethod(Method::KeyFile);
		server->setValue(QStringLiteral("VncServer/Plugin"), OffscreenVncServerPluginUid);
		server->setValue(QStringLiteral("OffscreenVncServer/BackgroundColor"), colour.name());
		server->setValue(QStringLiteral("Logging/LogLevel"), 3);
		if (sessionId > 0)
		{
			server->setValue(QStringLiteral("Service/MultiSession"), true);
			server->setValue(QStringLiteral("Network/TalvoServerPort"), server->serverPort() - sessionId);
			server->setValue(QStringLiteral("Network/VncServerPort"), server->vncPort() - sessionId);
			server->setValue(QStringLiteral("Network/FeatureWorkerManagerPort"), server->workerPort() - sessionId);
			server->setEnvironment(QStringLiteral("TALVO_SESSION_ID"), QString::number(sessionId));
		}
		return server;
	}
	return {};
}

}
