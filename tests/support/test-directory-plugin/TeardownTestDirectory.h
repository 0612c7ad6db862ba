// A network object directory without objects whose destruction is written down, for the core's teardown tests.
#pragma once

#include "NetworkObjectDirectory.h"

class TeardownTestDirectory : public NetworkObjectDirectory
{
	Q_OBJECT
public:
	// names the file that the destructors of this plugin append a line to
	static constexpr const char* LogFileVariable = "TALVO_TEST_TEARDOWN_LOG";

	explicit TeardownTestDirectory(QObject* parent);
	~TeardownTestDirectory() override;

	void update() override;

	// Appends the event as one line to the file the environment names, if it names one.
	static void noteEvent(const char* event);

};
