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
	// children: the indices in objects of the elements whose parent is the location, in list order
	void updateLocation(const NetworkObject& location, const NetworkObjectList& objects, const QList<qsizetype>& children);

	LocalDirectoryConfiguration& m_configuration;

};
