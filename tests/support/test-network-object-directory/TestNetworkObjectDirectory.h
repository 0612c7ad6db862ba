// A network object directory for tests: locations and their computers from a JSON file, read again on
// each update; its destruction and its plugin's unloading are written down for the core's teardown test.
#pragma once

#include "NetworkObjectDirectory.h"

class TestNetworkObjectDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	// names the file; without it, or with a file that cannot be read, the directory keeps what it has
	static constexpr auto FileEnvironmentVariable = "TALVO_TEST_DIRECTORY_FILE";
	static constexpr qint64 MaximumFileSize = 1024 * 1024;
	// names the file that the destructors of this plugin append a line to
	static constexpr auto TeardownLogVariable = "TALVO_TEST_TEARDOWN_LOG";

	explicit TestNetworkObjectDirectory(QObject* parent);
	~TestNetworkObjectDirectory() override;

	// The file holds {"Locations": [{"Name": "...", "Computers": [{"Name": "...", "HostAddress": "..."}]}]}.
	void update() override;

	// Appends the event as one line to the file the environment names, if it names one.
	static void noteTeardownEvent(const char* event);

};
