// The Linux platform functions with a journal of the calls that lock, raise and sign in, for widget tests.
#pragma once

#include "LinuxCoreFunctions.h"
#include "LinuxInputDeviceFunctions.h"
#include "LinuxNetworkFunctions.h"
#include "LinuxServiceFunctions.h"
#include "LinuxUserFunctions.h"
#include "PlatformJournal.h"

namespace PlatformJournal {

void record(const QString& line);

// Records the call and tells whether the test asked for it to fail.
bool recordFailing(const QString& line);

}


class JournalCoreFunctions : public LinuxCoreFunctions
{
public:
	void bringWindowToFront(QWidget* widget, bool stayOnTop) override;
	void setShellVisible(bool visible) override;
	bool applyConfiguration() override;

};


class JournalNetworkFunctions : public LinuxNetworkFunctions
{
public:
	bool configureFirewallException(const QString& programPath, const QString& ruleName, bool enabled) override;

};


// Keeps its unit files where the test says, so that registering a service leaves the system's alone.
class JournalServiceFunctions : public LinuxServiceFunctions
{
public:
	JournalServiceFunctions();

	bool setServiceStartMode(const QString& name, ServiceStartMode startMode) override;

};


// Journals input blocking without grabbing the machine's devices, which tests running beside
// this one use; the helper itself has tests of its own.
class JournalInputDeviceFunctions : public LinuxInputDeviceFunctions
{
public:
	void blockInput() override;
	void unblockInput() override;

};


class JournalUserFunctions : public LinuxUserFunctions
{
public:
	QString loggedOnUser(UserProperty property) override;
	// the journal names the user, never the password
	bool authenticate(const QString& username, const Password& password) override;

};
