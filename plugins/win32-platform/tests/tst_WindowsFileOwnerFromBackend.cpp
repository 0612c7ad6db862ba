// A file's owner group that only the configured user groups backend knows: the file-system functions take
// the backend's identifier where the system's account look-up finds nothing. The program sits beside a
// plugin directory of its own with the platform plugin and the test's backend.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "MessageRecorder.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserGroupsBackendManager.h"
#include "WindowsFilesystemFunctions.h"
#include "support/TestUserGroupsBackend.h"

class tst_WindowsFileOwnerFromBackend : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		const Plugin::Uid backend(QString::fromLatin1(TestUserGroupsBackend::UidText));
		QVERIFY2(TalvoCore::userGroupsBackendManager().availableBackends().contains(backend),
				 "the test's backend is not beside the program");
		TalvoCore::config().setUserGroupsBackend(backend);
		TalvoCore::userGroupsBackendManager().reloadConfiguration();
	}

	void ownerGroup_data()
	{
		QTest::addColumn<QString>("group");
		QTest::addColumn<bool>("changed");

		QTest::newRow("known to the system") << "Administrators" << true;
		QTest::newRow("known only to the backend") << QString::fromLatin1(TestUserGroupsBackend::GroupName) << true;
		QTest::newRow("known to neither") << "NoSuchTalvoGroup" << false;
	}

	void ownerGroup()
	{
		QFETCH(QString, group);
		QFETCH(bool, changed);

		const auto path = m_directory.filePath(QStringLiteral("owned"));
		QFile file(path);
		QVERIFY(file.open(QFile::WriteOnly));
		file.close();

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsFilesystemFunctions().setFileOwnerGroup(path, group), changed);
		const auto lookupFailed = recorder.texts(QtCriticalMsg).join(QLatin1Char('\n'))
									  .contains(QStringLiteral("Could not look up SID structure:"));
		QVERIFY2(lookupFailed != changed, qPrintable(recorder.all()));
	}

private:
	QTemporaryDir m_directory;
};

int main(int argc, char** argv)
{
	return runSandboxedTest<tst_WindowsFileOwnerFromBackend>(argc, argv);
}

#include "tst_WindowsFileOwnerFromBackend.moc"
