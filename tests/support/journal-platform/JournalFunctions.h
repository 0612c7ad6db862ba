// The Linux platform functions with a journal of the calls that lock, raise and sign in, for widget tests.
#pragma once

#include "LinuxCoreFunctions.h"
#include "LinuxInputDeviceFunctions.h"
#include "LinuxUserFunctions.h"
#include "PlatformJournal.h"

namespace PlatformJournal {

void record(const QString& line);

}


class JournalCoreFunctions : public LinuxCoreFunctions
{
public:
	void bringWindowToFront(QWidget* widget, bool stayOnTop) override;
	void setShellVisible(bool visible) override;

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
