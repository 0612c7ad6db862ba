// Browsing the directory: which naming contexts the model shows, the model's contract under a view that
// expands every node, DN lookups, and the page's browse buttons with the dialog answered by the test,
// against a slapd that serves three naming contexts.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "ConfigurationObject.h"
#include "LdapBrowseDialog.h"
#include "LdapBrowseModel.h"
#include "LdapConfiguration.h"
#include "LdapConfigurationPage.h"
#include "LdapTestServer.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"

using namespace LdapTest;

namespace {

using Settings = QVariantMap;

const QString Group = QStringLiteral("LDAP");
// bounds the walk over the tree
constexpr int MaximumDepth = 8;
constexpr int MaximumNodes = 500;

const QString People = QStringLiteral("ou=People,dc=talvo,dc=test");
const QString Alice = QStringLiteral("uid=alice,ou=People,dc=talvo,dc=test");

QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
	QStringList names;
	for (int row = 0; row < model.rowCount(parent); ++row)
	{
		names.append(model.index(row, 0, parent).data(LdapBrowseModel::ItemNameRole).toString());
	}
	return names;
}

bool sameIcon(const QVariant& decoration, const QString& path)
{
	constexpr int Size = 16;
	return decoration.value<QIcon>().pixmap(Size).toImage() == QIcon(path).pixmap(Size).toImage();
}

}


class tst_LdapBrowse : public QObject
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
		SlapdOptions options;
		options.extraDatabases = true;
		m_slapd = std::make_unique<Slapd>(m_certificates, options);
		QVERIFY2(m_slapd->start(), m_slapd->error().constData());
	}

	void init()
	{
		m_object = std::make_unique<Configuration::Object>();
		m_configuration = std::make_unique<LdapConfiguration>(m_object.get());
		store({{QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1")}, {QStringLiteral("ServerPort"), m_slapd->port()}});
	}

	void cleanup()
	{
		m_configuration.reset();
		m_object.reset();
	}

	void topLevelContexts_data()
	{
		QTest::addColumn<QStringList>("contexts");
		QTest::addColumn<QStringList>("shown");

		QTest::newRow("a nested context is dropped")
			<< QStringList{"O=School,C=DE", "CN=Configuration,O=School,C=DE"} << QStringList{"O=School,C=DE"};
		QTest::newRow("whatever the case") << QStringList{"cn=configuration,o=school,c=de", "O=School,C=DE"}
										   << QStringList{"O=School,C=DE"};
		QTest::newRow("a dot is no wildcard") << QStringList{"ou=a,o=xzy", "o=x.y"} << QStringList{"o=x.y", "ou=a,o=xzy"};
		QTest::newRow("an RDN that only ends alike") << QStringList{"o=y", "o=xo=y"} << QStringList{"o=xo=y", "o=y"};
		QTest::newRow("empty values and duplicates") << QStringList{"", "dc=b", "dc=a", "DC=A", "dc=b"}
													 << QStringList{"dc=a", "dc=b"};
		QTest::newRow("none") << QStringList() << QStringList();
	}

	void topLevelContexts()
	{
		QFETCH(QStringList, contexts);
		QFETCH(QStringList, shown);

		QCOMPARE(LdapBrowseModel::topLevelContexts(contexts), shown);
	}

	void roots_data()
	{
		QTest::addColumn<int>("mode");
		QTest::addColumn<QString>("baseDn");
		QTest::addColumn<QStringList>("roots");
		QTest::addColumn<QStringList>("chainEnds");

		// the naming contexts of slapd, each as its chain from the last RDN
		const QStringList contextRoots{"dc=test", "o=x.y", "o=xzy"};
		const QStringList contexts{BaseDn, SecondBaseDn, ThirdBaseDn};
		QTest::newRow("base DN browser without base DN") << int(LdapBrowseModel::BrowseBaseDN) << QString() << contextRoots << contexts;
		QTest::newRow("base DN browser with base DN") << int(LdapBrowseModel::BrowseBaseDN) << People << contextRoots << contexts;
		QTest::newRow("objects without base DN") << int(LdapBrowseModel::BrowseObjects) << QString() << contextRoots << contexts;
		QTest::newRow("objects below the base DN") << int(LdapBrowseModel::BrowseObjects) << People << QStringList{"dc=test"}
												   << QStringList{People};
		QTest::newRow("attributes below the base DN") << int(LdapBrowseModel::BrowseAttributes) << SecondBaseDn
													  << QStringList{"o=x.y"} << QStringList{SecondBaseDn};
	}

	void roots()
	{
		QFETCH(int, mode);
		QFETCH(QString, baseDn);
		QFETCH(QStringList, roots);
		QFETCH(QStringList, chainEnds);

		m_configuration->setBaseDn(baseDn);
		LdapBrowseModel model(LdapBrowseModel::Mode(mode), *m_configuration);
		QCOMPARE(childNames(model), roots);

		// down each chain to its context, one node per RDN
		QStringList ends;
		for (int row = 0; row < model.rowCount(); ++row)
		{
			auto index = model.index(row, 0);
			while (model.rowCount(index) == 1 && model.canFetchMore(index))
			{
				index = model.index(0, 0, index);
			}
			ends.append(index.data(LdapBrowseModel::ItemNameRole).toString());
		}
		QCOMPARE(ends, chainEnds);
	}

	// The contract of an item model, while a view expands every node and so loads the whole directory.
	void contract_data()
	{
		QTest::addColumn<int>("mode");
		QTest::addColumn<QString>("baseDn");

		QTest::newRow("base DNs") << int(LdapBrowseModel::BrowseBaseDN) << QString();
		QTest::newRow("objects") << int(LdapBrowseModel::BrowseObjects) << QString();
		QTest::newRow("objects below a base DN") << int(LdapBrowseModel::BrowseObjects) << People;
		QTest::newRow("attributes") << int(LdapBrowseModel::BrowseAttributes) << QString();
	}

	void contract()
	{
		QFETCH(int, mode);
		QFETCH(QString, baseDn);

		m_configuration->setBaseDn(baseDn);
		LdapBrowseModel model(LdapBrowseModel::Mode(mode), *m_configuration);
		const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
		QTreeView view;
		view.setModel(&model);
		view.show();
		QVERIFY(QTest::qWaitForWindowExposed(&view));

		int nodes = 0;
		expandAll(view, {}, 0, nodes);
		QVERIFY(nodes > 1);
		QVERIFY(nodes < MaximumNodes);

		// no node lists a child twice: a chain's node holds the next one before its own search finds it
		checkUniqueChildren(model, {});
		QVERIFY(model.dnToIndex(Alice).isValid());
	}

	void chainNodeKeepsItsChild()
	{
		m_configuration->setBaseDn(People);
		LdapBrowseModel model(LdapBrowseModel::BrowseObjects, *m_configuration);
		QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

		const auto top = model.index(0, 0);
		const auto base = model.index(0, 0, top);
		QCOMPARE(base.data(LdapBrowseModel::ItemNameRole).toString(), BaseDn);
		QCOMPARE(childNames(model, base), QStringList{People});
		QVERIFY(model.canFetchMore(base));

		model.fetchMore(base);
		QCOMPARE(childNames(model, base),
				 QStringList({People, QStringLiteral("ou=Computers,dc=talvo,dc=test"), QStringLiteral("ou=Groups,dc=talvo,dc=test"),
							  QStringLiteral("ou=Rooms,dc=talvo,dc=test")}));
		QVERIFY(model.canFetchMore(base) == false);
		// announced after the row that was there
		QCOMPARE(inserted.size(), 1);
		QCOMPARE(inserted.constFirst().at(1).toInt(), 1);
		QCOMPARE(inserted.constFirst().at(2).toInt(), 3);

		const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
	}

	void data()
	{
		LdapBrowseModel model(LdapBrowseModel::BrowseAttributes, *m_configuration);

		// case ignored on the way down
		const auto alice = model.dnToIndex(QStringLiteral("UID=ALICE,OU=people,DC=Talvo,dc=TEST"));
		QCOMPARE(alice.data(LdapBrowseModel::ItemNameRole).toString(), Alice);
		QCOMPARE(alice.data().toString(), QStringLiteral("uid=alice"));
		QVERIFY(sameIcon(alice.data(Qt::DecorationRole), QStringLiteral(":/core/document-open.png")));
		QVERIFY(sameIcon(alice.parent().data(Qt::DecorationRole), QStringLiteral(":/ldap/folder-stash.png")));
		QVERIFY(alice.flags().testFlag(Qt::ItemIsSelectable));

		// an object's child DNs first, then its attribute names
		const auto people = alice.parent();
		model.fetchMore(people);
		const auto names = childNames(model, people);
		QVERIFY(names.indexOf(Alice) < names.indexOf(QStringLiteral("objectClass")));
		QCOMPARE(names.constLast(), QStringLiteral("ou"));

		model.fetchMore(alice);
		QCOMPARE(childNames(model, alice), QStringList({QStringLiteral("cn"), QStringLiteral("objectClass"),
														QStringLiteral("ou"), QStringLiteral("sn"), QStringLiteral("uid")}));
		const auto attribute = model.index(0, 0, alice);
		QCOMPARE(attribute.data().toString(), QStringLiteral("cn"));
		QVERIFY(sameIcon(attribute.data(Qt::DecorationRole), QStringLiteral(":/ldap/attribute.png")));
		QVERIFY(model.hasChildren(attribute) == false);
		QVERIFY(model.canFetchMore(attribute) == false);

		// the deepest match of a DN that is not in the tree; none for one outside every context
		QCOMPARE(model.dnToIndex(QStringLiteral("uid=nobody,ou=People,dc=talvo,dc=test")).data(LdapBrowseModel::ItemNameRole).toString(),
				 People);
		QVERIFY(model.dnToIndex(QStringLiteral("dc=elsewhere,dc=example")).isValid() == false);
		QVERIFY(model.data({}, Qt::DisplayRole).isValid() == false);
	}

	void unreachableServer()
	{
		const ClosedPort closed;
		QVERIFY(closed.port() != 0);
		store({{QStringLiteral("ServerPort"), closed.port()}});
		LdapBrowseModel model(LdapBrowseModel::BrowseBaseDN, *m_configuration);
		QCOMPARE(model.rowCount(), 0);
		QVERIFY(model.canFetchMore({}) == false);
	}

	// The page's browse buttons: what the dialog starts at, and what the picked entry writes into the field.
	void pageBrowseButtons_data()
	{
		QTest::addColumn<QString>("button");
		QTest::addColumn<QString>("field");
		QTest::addColumn<Settings>("settings");
		QTest::addColumn<QString>("start");
		QTest::addColumn<QString>("pick");
		QTest::addColumn<QString>("written");

		const Settings base{{QStringLiteral("BaseDN"), BaseDn}};
		QTest::newRow("a tree below the base DN") << "browseUserTree" << "userTree" << base << BaseDn << People << "ou=People";
		QTest::newRow("the base DN itself") << "browseGroupTree" << "groupTree" << base << BaseDn << BaseDn << QString();
		QTest::newRow("a DN outside the base DN") << "browseComputerTree" << "computerTree" << base << BaseDn << "dc=test"
												  << "dc=test";
		QTest::newRow("from the tree in the field") << "browseComputerGroupTree" << "computerGroupTree"
													<< Settings{{QStringLiteral("BaseDN"), BaseDn},
																{QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms")}}
													<< QStringLiteral("ou=Rooms,dc=talvo,dc=test")
													<< QStringLiteral("ou=Computers,dc=talvo,dc=test") << "ou=Computers";
		QTest::newRow("cancelled") << "browseUserTree" << "userTree"
								   << Settings{{QStringLiteral("BaseDN"), BaseDn}, {QStringLiteral("UserTree"), QStringLiteral("ou=Former,ou=People")}}
								   << QStringLiteral("ou=Former,ou=People,dc=talvo,dc=test") << QString() << "ou=Former,ou=People";
		QTest::newRow("a base DN from the naming contexts") << "browseBaseDn" << "baseDn" << base << BaseDn << SecondBaseDn
															<< SecondBaseDn;
		QTest::newRow("an attribute of the user tree")
			<< "browseUserLoginNameAttribute" << "userLoginNameAttribute"
			<< Settings{{QStringLiteral("BaseDN"), BaseDn}, {QStringLiteral("UserTree"), QStringLiteral("ou=People")}} << People
			<< QStringLiteral("uid=alice,ou=People,dc=talvo,dc=test/uid") << "uid";
		QTest::newRow("a DN in the attribute browser")
			<< "browseUserGroupsAttribute" << "userGroupsAttribute"
			<< Settings{{QStringLiteral("BaseDN"), BaseDn}, {QStringLiteral("UserTree"), QStringLiteral("ou=People")},
						{QStringLiteral("QueryUserGroupsFromUserAttribute"), true}}
			<< People << Alice << Alice;
	}

	void pageBrowseButtons()
	{
		QFETCH(QString, button);
		QFETCH(QString, field);
		QFETCH(Settings, settings);
		QFETCH(QString, start);
		QFETCH(QString, pick);
		QFETCH(QString, written);

		store(settings);
		LdapConfigurationPage page(*m_configuration);
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();
		auto* lineEdit = page.findChild<QLineEdit*>(field);
		const auto before = lineEdit->text();

		QString shownStart;
		QString title;
		bool startHidden = false;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			title = dialog->windowTitle();
			auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
			auto* model = qobject_cast<LdapBrowseModel*>(view->model());
			if (model == nullptr)
			{
				return false;
			}
			shownStart = view->currentIndex().data(LdapBrowseModel::ItemNameRole).toString();
			// the nodes above the start are open, so that it is seen
			for (auto parent = view->currentIndex().parent(); parent.isValid(); parent = parent.parent())
			{
				startHidden |= view->isExpanded(parent) == false;
			}
			takeShot(dialog);
			if (pick.isEmpty())
			{
				return false;
			}
			// an attribute as "DN/attribute"
			const auto dn = pick.section(QLatin1Char('/'), 0, 0);
			const auto attribute = pick.section(QLatin1Char('/'), 1);
			auto index = model->dnToIndex(dn);
			if (attribute.isEmpty() == false)
			{
				model->fetchMore(index);
				const auto names = childNames(*model, index);
				index = model->index(int(names.indexOf(attribute)), 0, index);
			}
			view->setCurrentIndex(index);
			return true;
		});

		page.findChild<QPushButton*>(button)->click();

		QCOMPARE(title, QStringLiteral("Browse LDAP"));
		QCOMPARE(answerer.unexpectedDialogs(), 0);
		QCOMPARE(shownStart, start);
		QVERIFY(startHidden == false);
		QCOMPARE(lineEdit->text(), pick.isEmpty() ? before : written);
		// the binding stored what the field shows
		const auto key = field == QLatin1String("baseDn") ? QStringLiteral("BaseDN") : field.at(0).toUpper() + field.mid(1);
		QCOMPARE(m_object->value(key, Group, QString()).toString(), lineEdit->text());
	}

private:
	void store(const Settings& settings)
	{
		for (auto entry = settings.cbegin(); entry != settings.cend(); ++entry)
		{
			m_object->setValue(entry.key(), entry.value(), Group);
		}
	}

	void expandAll(QTreeView& view, const QModelIndex& parent, int depth, int& nodes)
	{
		auto* model = view.model();
		if (depth > MaximumDepth || nodes > MaximumNodes)
		{
			return;
		}
		if (parent.isValid())
		{
			view.expand(parent);
		}
		if (model->canFetchMore(parent))
		{
			model->fetchMore(parent);
		}
		for (int row = 0; row < model->rowCount(parent); ++row)
		{
			++nodes;
			expandAll(view, model->index(row, 0, parent), depth + 1, nodes);
		}
	}

	void checkUniqueChildren(const QAbstractItemModel& model, const QModelIndex& parent)
	{
		auto names = childNames(model, parent);
		const auto count = names.size();
		names.removeDuplicates();
		QCOMPARE(names.size(), count);
		for (int row = 0; row < model.rowCount(parent); ++row)
		{
			checkUniqueChildren(model, model.index(row, 0, parent));
		}
	}

	// With TALVO_LDAP_BROWSE_SHOT naming a file, a PNG of the dialog as it opened goes there.
	static void takeShot(QDialog* dialog)
	{
		const auto file = qEnvironmentVariable("TALVO_LDAP_BROWSE_SHOT");
		if (file.isEmpty() == false && QFile::exists(file) == false)
		{
			dialog->grab().save(file);
		}
	}

	TestCertificates m_certificates;
	std::unique_ptr<Slapd> m_slapd;
	std::unique_ptr<Configuration::Object> m_object;
	std::unique_ptr<LdapConfiguration> m_configuration;

};


int main(int argc, char* argv[])
{
	qputenv("LDAPNOINIT", "1");
	return runSandboxedTest<tst_LdapBrowse, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_LdapBrowse.moc"
