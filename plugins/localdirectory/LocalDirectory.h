// The local directory's tree: the stored locations under the root, each with the objects it holds.
#pragma once

#include "NetworkObjectDirectory.h"

class LocalDirectoryConfiguration;

class LocalDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	LocalDirectory(LocalDirectoryConfiguration& configuration, QObject* parent);

	void update() override;

private:
	void updateLocation(const NetworkObject& location, const QJsonArray& objects);

	LocalDirectoryConfiguration& m_configuration;

};
