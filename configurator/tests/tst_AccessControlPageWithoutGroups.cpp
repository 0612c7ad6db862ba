// A user groups backend that answers no groups, as a directory does while it cannot be reached: the access
// page leaves the stored authorised groups alone, so that saving after an outage does not lose them. The
// test runs in a mount namespace of its own in which the system's group database is empty.
#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

#include "AccessControlPage.h"
#include "SandboxedTestMain.h"

namespace {

bool s_emptyGroupDatabase = false;

bool hideGroupDatabase()
{
	return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		   ::mount("/dev/null", "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

}


class tst_AccessControlPageWithoutGroups : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initWritesNothing()
	{
		if (s_emptyGroupDatabase == false)
		{
			QSKIP("hiding the group database needs root");
		}

		auto& config = TalvoCore::config();
		const QStringList groups{QStringLiteral("teachers"), QStringLiteral("admins")};
		config.setAuthorizedUserGroups(groups);
		config.setAccessRestrictedToUserGroups(true);

		QSignalSpy changes(&config, &Configuration::Object::configurationChanged);
		AccessControlPage page;
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		QCOMPARE(page.findChild<QListWidget*>(QStringLiteral("allGroupsList"))->count(), 0);
		QCOMPARE(page.findChild<QListWidget*>(QStringLiteral("accessGroupsList"))->count(), 0);
		QCOMPARE(config.authorizedUserGroups(), groups);
		QCOMPARE(changes.count(), 0);
	}
};


int main(int argc, char* argv[])
{
	s_emptyGroupDatabase = hideGroupDatabase();
	return runSandboxedTest<tst_AccessControlPageWithoutGroups, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_AccessControlPageWithoutGroups.moc"
