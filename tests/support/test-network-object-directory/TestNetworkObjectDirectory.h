// A network object directory for tests: locations and their computers from a JSON file, read again on each update.
#pragma once

#include "NetworkObjectDirectory.h"

class TestNetworkObjectDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	// names the file; without it, or with a file that cannot be read, the directory keeps what it has
	static constexpr auto FileEnvironmentVariable = "TALVO_TEST_DIRECTORY_FILE";
	static constexpr qint64 MaximumFileSize = 1024 * 1024;

	explicit TestNetworkObjectDirectory(QObject* parent);

	// The file holds {"Locations": [{"Name": "...", "Computers": [{"Name": "...", "HostAddress": "..."}]}]}.
	void update() override;

};
