// The LDAP directory in the console's tree model and a tree view, as the master shows it: the locations at
// first, a location's computers once it is expanded. (The model tester cannot watch it: its checks fetch a
// location's children synchronously while it still records the insertion of the locations.) With
// TALVO_LDAP_TREE_SHOTS naming a directory it leaves a PNG of each expanded tree there.
#include <QApplication>
#include <QTest>
#include <QTreeView>

#include <memory>

#include "LdapTestServer.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "NetworkObjectTreeModel.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;

const QString Group = QStringLiteral("LDAP");
const QUuid LdapUid(QStringLiteral("6f0a491e-c1c6-4338-8244-f823b0bf8670"));
constexpr int ViewWidth = 420;
constexpr int ViewHeight = 260;

// sorted: computers of a group come in no particular order
QStringList rows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
	QStringList names;
	for (int row = 0; row < model.rowCount(parent); ++row)
	{
		names.append(model.index(row, 0, parent).data().toString());
	}
	names.sort();
	return names;
}

}


class tst_LdapDirectoryTree : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (slapdProgram().isEmpty() || slapaddProgram().isEmpty() || opensslProgram().isEmpty())
		{
			QSKIP("slapd, slapadd and openssl are needed");
		}
		QVERIFY2(m_certificates.create(), m_certificates.error().constData());
		m_slapd = std::make_unique<Slapd>(m_certificates);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void cleanup()
	{
		TalvoCore::config().removeValue(Group, {});
	}

	void tree_data()
	{
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QStringList>("locations");
		QTest::addColumn<QStringList>("computers");

		QTest::newRow("locations by group")
			<< Settings{{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")},
						{QStringLiteral("GroupMemberAttribute"), QStringLiteral("member")}}
			<< QStringList{"Room 101", "Room 102"} << QStringList{"pc1", "pc2"};
		QTest::newRow("container structure")
			<< Settings{{QStringLiteral("ComputerLocationsByContainer"), true},
						{QStringLiteral("MapContainerStructureToLocations"), true},
						{QStringLiteral("LocationNameAttribute"), QStringLiteral("ou")},
						{QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)")}}
			<< QStringList{"Lab1", "Lab2"} << QStringList{"pc1", "pc2"};
	}

	void tree()
	{
		QFETCH(Settings, settings);
		QFETCH(QStringList, locations);
		QFETCH(QStringList, computers);

		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"), Group);
		config.setValue(QStringLiteral("ServerPort"), m_slapd->port(), Group);
		config.setValue(QStringLiteral("BaseDN"), BaseDn, Group);
		config.setValue(QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers"), Group);
		config.setValue(QStringLiteral("ComputersFilter"), QStringLiteral("(objectClass=device)"), Group);
		config.setValue(QStringLiteral("RecursiveSearchOperations"), true, Group);
		for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
		{
			config.setValue(it.key(), it.value(), Group);
		}

		std::unique_ptr<NetworkObjectDirectory> directory(
			TalvoCore::networkObjectDirectoryManager().createDirectory(LdapUid, nullptr));
		QVERIFY(directory);
		NetworkObjectTreeModel model(directory.get());

		QTreeView view;
		view.setModel(&model);
		view.setHeaderHidden(true);
		view.resize(ViewWidth, ViewHeight);
		view.show();
		QVERIFY(QTest::qWaitForWindowExposed(&view));

		// the console refreshes the root itself; every location can be expanded, none is read before that
		directory->update();
		QTRY_COMPARE(rows(model), locations);
		const auto first = model.index(0, 0);
		QVERIFY(model.hasChildren(first));
		QCOMPARE(model.rowCount(first), 0);

		view.expandAll();
		QTRY_COMPARE(rows(model, first), computers);
		QCOMPARE(model.index(0, 0, first).data(NetworkObjectModel::TypeRole).value<NetworkObject::Type>(),
				 NetworkObject::Type::Host);

		const auto shots = qEnvironmentVariable("TALVO_LDAP_TREE_SHOTS");
		if (shots.isEmpty() == false)
		{
			QVERIFY(view.grab().save(QStringLiteral("%1/ldap-tree-%2.png")
										 .arg(shots, QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')))));
		}
	}

private:
	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapDirectoryTree, QApplication>(argc, argv);
}

#include "tst_LdapDirectoryTree.moc"
