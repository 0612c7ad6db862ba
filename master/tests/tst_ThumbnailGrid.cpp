// The thumbnail grid over a classroom of real talvo-servers on 127.0.0.1 (offscreen VNC server,
// session ids 1 to 3, each its own configuration and colour, key-file authentication): rows that
// follow the check states while the others stay connected, the powered-on filter while a server is
// down, the grabbed grid with its three coloured, labelled thumbnails, the state images of computers
// that cannot be watched, still screens that the ticking uptime does not paint again, and changed
// thumbnails that are painted alone.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include "AuthenticationCredentials.h"
#include "CheckableItemProxyModel.h"
#include "ColourBlock.h"
#include "ComputerItemDelegate.h"
#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "ComputerMonitoringModel.h"
#include "ComputerMonitoringWidget.h"
#include "ConfigurationManager.h"
#include "LocalDirectoryConfiguration.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "RfbTestSupport.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "SessionServer.h"
#include "StandInLoginctl.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "UserConfig.h"

namespace {

using State = ComputerControlInterface::State;
using Tester = QAbstractItemModelTester;

constexpr int Timeout = 30000;
constexpr int Students = 3;
constexpr int LogTail = 2000;
constexpr int ThumbnailWidth = 160;
constexpr auto KeyName = "teacher";

const QUuid Room(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
const QUuid Faults(QStringLiteral("{0a000000-0000-0000-0000-000000000102}"));

QUuid studentUid(int sessionId)
{
	return QUuid(QStringLiteral("{00000000-0000-0000-0000-0000000001%1}").arg(sessionId, 2, 10, QLatin1Char('0')));
}

const QUuid Hostless(QStringLiteral("{00000000-0000-0000-0000-000000000201}"));
const QUuid ClosedPort(QStringLiteral("{00000000-0000-0000-0000-000000000202}"));
const QUuid Unresolvable(QStringLiteral("{00000000-0000-0000-0000-000000000203}"));
const QUuid WrongKey(QStringLiteral("{00000000-0000-0000-0000-000000000204}"));
const QUuid Denied(QStringLiteral("{00000000-0000-0000-0000-000000000205}"));

const QList<QColor> Colours{QColor(0xc0, 0x39, 0x2b), QColor(0x27, 0xae, 0x60), QColor(0x29, 0x60, 0xd9)};

// the number of dark pixels (text) in the rectangle
int darkPixels(const QImage& image, const QRect& rect)
{
	constexpr int Dark = 100;
	int count = 0;
	const auto inside = rect.intersected(image.rect());
	for (int y = inside.top(); y <= inside.bottom(); ++y)
	{
		for (int x = inside.left(); x <= inside.right(); ++x)
		{
			if (qGray(image.pixel(x, y)) < Dark)
			{
				++count;
			}
		}
	}
	return count;
}

// a state image scaled into the thumbnail's size as the list model does
QImage fittedIcon(const QString& name, QSize size)
{
	QImage image(size, QImage::Format_ARGB32);
	image.fill(Qt::transparent);
	const auto scaled = QImage(QStringLiteral(":/master/%1.png").arg(name)).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	QPainter painter(&image);
	painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
	return image;
}

QString iconName(const QImage& decoration)
{
	for (const auto* name : {"host-offline", "host-online", "host-dns-error", "host-access-denied", "host-service-error"})
	{
		if (decoration == fittedIcon(QLatin1String(name), decoration.size()))
		{
			return QLatin1String(name);
		}
	}
	return QStringLiteral("no state image");
}

}

class tst_ThumbnailGrid : public QObject
{
	Q_OBJECT
	struct Student
	{
		std::unique_ptr<ServerTest::ServerRun> server;
		int sessionId{0};
		QUuid uid;
		QString name;
		QColor colour;
	};

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		// each student's session is one that logind describes, so its uptime ticks wherever the test runs
		// (the fallback, the age of the process's session leader, stands still where the leader is gone)
		QVERIFY(StandInLoginctl::write(m_directory.path()));
		m_key = Crypto::PrivateKey::generate(2048);
		QVERIFY(m_key.isNull() == false);

		for (int sessionId = 1; sessionId <= Students; ++sessionId)
		{
			Student student;
			student.sessionId = sessionId;
			student.uid = studentUid(sessionId);
			student.name = QStringLiteral("PC0%1").arg(sessionId);
			student.colour = Colours[sessionId - 1];
			student.server = ServerTest::makeSessionServer(sessionId, student.colour, Students);
			QVERIFY(student.server);
			QVERIFY(student.server->installPublicKey(QLatin1String(KeyName), m_key));
			StandInLoginctl::describeSession(*student.server, m_directory.path(), {});
			QVERIFY2(student.server->start(), qPrintable(serverLog(*student.server)));
			m_students.push_back(std::move(student));
		}

		// a server that knows another key under the teacher's name, and one whose rule denies everyone
		m_wrongKeyServer = ServerTest::makeSessionServer(0, Qt::gray, Students);
		QVERIFY(m_wrongKeyServer->installPublicKey(QLatin1String(KeyName), Crypto::PrivateKey::generate(2048)));
		QVERIFY(m_wrongKeyServer->start());
		m_deniedServer = ServerTest::makeSessionServer(0, Qt::gray, Students);
		QVERIFY(m_deniedServer->installPublicKey(QLatin1String(KeyName), m_key));
		m_deniedServer->setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
		m_deniedServer->setJsonArray(QStringLiteral("AccessControl/AccessControlRules"),
									 QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Nobody")},
															{QStringLiteral("Description"), QString()},
															{QStringLiteral("Action"), 2},
															{QStringLiteral("InvertConditions"), false},
															{QStringLiteral("IgnoreConditions"), true},
															{QStringLiteral("Parameters"), QJsonArray()}}});
		QVERIFY(m_deniedServer->start());

		auto& config = TalvoCore::config();
		config.setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		config.setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
		config.setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		QVERIFY(credentials.setPrivateKey(m_key));
		credentials.setAuthenticationKeyName(QLatin1String(KeyName));
		TalvoCore::authenticationCredentials() = credentials;
		QVERIFY(storeDirectory());

		m_master = new TalvoMaster(TalvoCore::instance());
		m_master->userConfig().setMonitoringScreenSize(ThumbnailWidth);
		m_listTester = std::make_unique<Tester>(m_master->computerControlListModel(), Tester::FailureReportingMode::QtTest);
		m_monitoringTester = std::make_unique<Tester>(m_master->computerMonitoringModel(), Tester::FailureReportingMode::QtTest);
		m_widget = std::make_unique<ComputerMonitoringWidget>();

		check(Room, Qt::Checked);
		QCOMPARE(rows(), (QList<QUuid>{studentUid(1), studentUid(2), studentUid(3)}));
		QVERIFY(waitForConnected());
	}

	void cleanupTestCase()
	{
		m_widget.reset();
		m_monitoringTester.reset();
		m_listTester.reset();
		delete m_master;
		m_students.clear();
	}

	// the other computers keep their interfaces and connections; the computer comes back in its place
	void uncheckingRemovesOnlyItsRow()
	{
		const auto before = m_master->allComputers();
		QList<std::shared_ptr<QSignalSpy>> stateChanges;
		for (const auto& computer : before)
		{
			stateChanges.append(std::make_shared<QSignalSpy>(computer.data(), &ComputerControlInterface::stateChanged));
		}

		QSignalSpy removed(m_master->computerControlListModel(), &QAbstractItemModel::rowsRemoved);
		check(studentUid(2), Qt::Unchecked);
		QCOMPARE(rows(), (QList<QUuid>{studentUid(1), studentUid(3)}));
		QCOMPARE(removed.count(), 1);
		QCOMPARE(removed.first().at(1).toInt(), 1);
		QCOMPARE(m_master->allComputers(), (ComputerControlInterfaceList{before[0], before[2]}));

		QSignalSpy inserted(m_master->computerControlListModel(), &QAbstractItemModel::rowsInserted);
		check(studentUid(2), Qt::Checked);
		QCOMPARE(rows(), (QList<QUuid>{studentUid(1), studentUid(2), studentUid(3)}));
		QCOMPARE(inserted.count(), 1);
		QCOMPARE(inserted.first().at(1).toInt(), 1);
		const auto after = m_master->allComputers();
		QCOMPARE(after[0], before[0]);
		QCOMPARE(after[2], before[2]);
		QVERIFY(after[1] != before[1]);
		QVERIFY(waitForConnected());
		QCOMPARE(stateChanges[0]->count(), 0);
		QCOMPARE(stateChanges[2]->count(), 0);
	}

	// a stopped server's computer leaves the filtered view and comes back when it runs again
	void poweredOnFilter()
	{
		auto& stopped = m_students[2];
		m_widget->setFilterPoweredOnComputers(true);
		QCOMPARE(m_master->computerMonitoringModel()->rowCount(), Students);

		stopped.server->stop();
		QTRY_COMPARE_WITH_TIMEOUT(m_master->computerMonitoringModel()->rowCount(), Students - 1, Timeout);
		QCOMPARE(m_master->visibleComputers(), (ComputerControlInterfaceList{m_master->allComputers()[0], m_master->allComputers()[1]}));
		QCOMPARE(m_master->computerControlListModel()->rowCount(), Students);

		QVERIFY2(stopped.server->start(), qPrintable(serverLog(*stopped.server)));
		QVERIFY(waitForConnected());
		QTRY_COMPARE_WITH_TIMEOUT(m_master->computerMonitoringModel()->rowCount(), Students, Timeout);

		m_widget->setFilterPoweredOnComputers(false);
		m_widget->saveConfiguration();
		QCOMPARE(m_master->userConfig().filterPoweredOnComputers(), false);
	}

	// what the teacher sees: three thumbnails in the students' colours, each with its label below
	void grabbedGrid()
	{
		m_widget->resize(700, 260);
		m_widget->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));

		QImage image;
		QList<QRect> blocks;
		const auto showsAll = [&]() {
			image = m_widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
			blocks.clear();
			for (const auto& student : m_students)
			{
				blocks.append(ColourBlock::find(image, student.colour, {}, 0.95));
			}
			const auto size = m_master->computerControlListModel()->computerScreenSize();
			return std::all_of(blocks.cbegin(), blocks.cend(), [&size](const QRect& block) {
				return qAbs(block.width() - size.width()) <= 2 && qAbs(block.height() - size.height()) <= 2;
			});
		};
		const auto shown = QTest::qWaitFor(showsAll, Timeout);
		const auto file = RfbTestSupport::buildDirectory() + QStringLiteral("/thumbnail-grid.png");
		image.save(file);
		QVERIFY2(shown, qPrintable(QStringLiteral("%1 does not show the three thumbnails").arg(file)));

		for (int index = 0; index < Students; ++index)
		{
			const auto& block = blocks[index];
			// left to right in the order of the names, each label under its thumbnail
			if (index > 0)
			{
				QVERIFY(block.left() > blocks[index - 1].right());
			}
			QVERIFY2(darkPixels(image, QRect(block.left(), block.bottom() + 1, block.width(), 20)) > 10,
					 qPrintable(QStringLiteral("no label under %1 in %2").arg(m_students[size_t(index)].name, file)));
			QVERIFY(m_master->computerMonitoringModel()->index(index, 0).data().toString().contains(m_students[size_t(index)].name));
		}
		m_widget->hide();
	}

	void stateImages_data()
	{
		QTest::addColumn<QUuid>("computer");
		QTest::addColumn<State>("state");
		QTest::addColumn<QString>("image");
		QTest::addColumn<QString>("toolTip");

		QTest::newRow("without an address") << Hostless << State::Disconnected << "host-offline" << "Disconnected";
		QTest::newRow("closed port") << ClosedPort << State::ServerNotRunning << "host-service-error"
									 << "Lumeno server unreachable or not running";
		QTest::newRow("unresolvable name") << Unresolvable << State::HostNameResolutionFailed << "host-dns-error"
										   << "Hostname could not be resolved";
		QTest::newRow("wrong key") << WrongKey << State::AuthenticationFailed << "host-access-denied"
								   << "Authentication failed or access denied";
		QTest::newRow("deny rule") << Denied << State::AccessControlFailed << "host-access-denied"
								   << "Access denied by rule &quot;Nobody&quot;";
	}

	void stateImages()
	{
		QFETCH(QUuid, computer);
		QFETCH(State, state);
		QFETCH(QString, image);
		QFETCH(QString, toolTip);

		check(computer, Qt::Checked);
		auto* model = m_master->computerControlListModel();
		const auto row = rows().indexOf(computer);
		QVERIFY(row >= 0);
		const auto controlInterface = model->computerControlInterfaces().at(row);
		QTRY_COMPARE_WITH_TIMEOUT(controlInterface->state(), state, Timeout);

		const auto index = model->index(row);
		QCOMPARE(iconName(index.data(Qt::DecorationRole).value<QImage>()), image);
		const auto text = index.data(Qt::ToolTipRole).toString();
		QVERIFY2(text.startsWith(QStringLiteral("<b>%1</b><br>").arg(toolTip)), qPrintable(text));
		check(computer, Qt::Unchecked);
	}

	// the connected computer's thumbnail is its screen, in the server's colour
	void connectedThumbnail()
	{
		auto* model = m_master->computerControlListModel();
		for (int row = 0; row < Students; ++row)
		{
			const auto thumbnail = model->index(row).data(Qt::DecorationRole).value<QImage>();
			QCOMPARE(thumbnail.size(), model->computerScreenSize());
			QVERIFY(ColourBlock::near(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2), m_students[size_t(row)].colour));
			QCOMPARE(model->index(row).data(ComputerListModel::FramebufferRole).value<QImage>().size(), QSize(640, 480));
			QVERIFY(model->index(row).data(Qt::ToolTipRole).toString().startsWith(QLatin1String("<b>Online and connected</b>")));
		}
	}

	// the session's uptime changes every second; the column that shows it follows, but on still screens
	// no thumbnail is invalidated or painted again for it
	void stillScreensAreNotRepaintedForTheUptime()
	{
		PaintCounter paints;
		m_widget->viewport()->installEventFilter(&paints);
		m_widget->resize(700, 260);
		m_widget->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
		QVERIFY(waitForConnected());

		QList<std::shared_ptr<QSignalSpy>> sessionInfoChanges;
		for (const auto& computer : m_master->allComputers())
		{
			sessionInfoChanges.append(std::make_shared<QSignalSpy>(computer.data(), &ComputerControlInterface::sessionInfoChanged));
		}
		const auto changesOfEach = [&sessionInfoChanges](int count) {
			return std::all_of(sessionInfoChanges.cbegin(), sessionInfoChanges.cend(),
							   [count](const std::shared_ptr<QSignalSpy>& spy) { return spy->count() >= count; });
		};
		// what the window's first showing paints and lays out is done when the first uptimes have come
		QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, Timeout);
		QTRY_VERIFY_WITH_TIMEOUT(changesOfEach(1), Timeout);
		paints.count = 0;
		for (const auto& spy : sessionInfoChanges)
		{
			spy->clear();
		}

		auto* model = m_master->computerMonitoringModel();
		int decorationChanges = 0;
		const auto counter = connect(model, &QAbstractItemModel::dataChanged, this,
									 [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
										 if (roles.isEmpty() || roles.contains(Qt::DecorationRole))
										 {
											 ++decorationChanges;
										 }
									 });
		const auto loggedInSince = [this]() {
			auto* tree = m_master->computerManager().computerTreeModel();
			const auto item = tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, studentUid(1), 1,
										  Qt::MatchExactly | Qt::MatchRecursive).value(0);
			return item.siblingAtColumn(ComputerManager::OverlayDataColumnLoggedInSince).data().toString();
		};
		const auto columnBefore = loggedInSince();

		constexpr int UptimeChanges = 3;
		QVERIFY(QTest::qWaitFor([&]() { return changesOfEach(UptimeChanges); }, Timeout));
		// what the last change asked for is painted before the count is read
		QCoreApplication::processEvents();
		m_widget->viewport()->removeEventFilter(&paints);
		disconnect(counter);

		QVERIFY(loggedInSince() != columnBefore);
		QCOMPARE(decorationChanges, 0);
		QCOMPARE(paints.count, 0);
		m_widget->hide();
	}

	// two thumbnails at the ends of a row that change together are painted once each, and the one between
	// them, inside the rectangle around both, is not painted at all
	void changedThumbnailsAreThePaintedOnes()
	{
		m_widget->resize(700, 260);
		m_widget->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_widget.get()));
		QVERIFY(waitForConnected());

		auto* previousDelegate = m_widget->itemDelegate();
		auto* delegate = new PaintCountingDelegate(m_widget.get());
		m_widget->setItemDelegate(delegate);
		QTRY_VERIFY_WITH_TIMEOUT(delegate->paints.size() == Students, Timeout);
		QCoreApplication::processEvents();

		auto* view = m_master->computerMonitoringModel();
		const auto first = m_widget->visualRect(view->index(0, 0));
		const auto middle = m_widget->visualRect(view->index(1, 0));
		const auto last = m_widget->visualRect(view->index(2, 0));
		QVERIFY2(first.top() == last.top() && first.right() < middle.left() && middle.right() < last.left(),
				 "the three thumbnails are not in one row");

		delegate->paints.clear();
		auto* list = m_master->computerControlListModel();
		for (const auto row : {0, 2})
		{
			const auto changed = view->mapToSource(view->index(row, 0));
			Q_EMIT list->dataChanged(changed, changed, {Qt::DecorationRole, ComputerListModel::FramebufferRole});
		}
		QTRY_VERIFY_WITH_TIMEOUT(delegate->paints.contains(0) && delegate->paints.contains(2), Timeout);
		QCoreApplication::processEvents();

		QCOMPARE(delegate->paints, (QMap<int, int>{{0, 1}, {2, 1}}));
		m_widget->setItemDelegate(previousDelegate);
		delete delegate;
		m_widget->hide();
	}

private:
	// counts the paints of each row
	class PaintCountingDelegate : public ComputerItemDelegate
	{
	public:
		explicit PaintCountingDelegate(QObject* parent) :
			ComputerItemDelegate(false, parent)
		{
		}

		void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
		{
			++paints[index.row()];
			ComputerItemDelegate::paint(painter, option, index);
		}

		mutable QMap<int, int> paints;
	};

	// counts the paint events of the object it filters
	struct PaintCounter : QObject
	{
		bool eventFilter(QObject* watched, QEvent* event) override
		{
			if (event->type() == QEvent::Paint)
			{
				++count;
			}
			return QObject::eventFilter(watched, event);
		}
		int count{0};
	};

	static QString serverLog(const ServerTest::ServerRun& server)
	{
		QString log;
		const QDir logs(server.logDirectory());
		for (const auto& name : logs.entryList(QDir::Files))
		{
			QFile file(logs.filePath(name));
			file.open(QFile::ReadOnly);
			log += name + QLatin1Char('\n') + QString::fromUtf8(file.readAll().right(LogTail));
		}
		return log;
	}

	bool storeDirectory()
	{
		using Type = NetworkObject::Type;
		QJsonArray objects{NetworkObject(Type::Location, QStringLiteral("Room 101"), {}, {}, {}, Room).toJson(),
						   NetworkObject(Type::Location, QStringLiteral("Faults"), {}, {}, {}, Faults).toJson()};
		for (const auto& student : m_students)
		{
			objects.append(NetworkObject(Type::Host, student.name, QStringLiteral("127.0.0.1:%1").arg(student.server->serverPort()),
										 {}, {}, student.uid, Room).toJson());
		}
		const QList<std::pair<QUuid, QString>> faults{
			{Hostless, {}},
			{ClosedPort, QStringLiteral("127.0.0.1:%1").arg(RfbTestSupport::freePort())},
			{Unresolvable, QStringLiteral("no-such-computer.invalid")},
			{WrongKey, QStringLiteral("127.0.0.1:%1").arg(m_wrongKeyServer->serverPort())},
			{Denied, QStringLiteral("127.0.0.1:%1").arg(m_deniedServer->serverPort())}};
		int number = 0;
		for (const auto& [uid, address] : faults)
		{
			objects.append(NetworkObject(Type::Host, QStringLiteral("Fault%1").arg(++number), address, {}, {}, uid, Faults).toJson());
		}
		LocalDirectoryConfiguration(&TalvoCore::config()).setNetworkObjects(objects);
		ConfigurationManager manager;
		return manager.saveConfiguration();
	}

	void check(const QUuid& uid, Qt::CheckState state)
	{
		auto* tree = m_master->computerManager().computerTreeModel();
		const auto item = tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, uid, 1,
									  Qt::MatchExactly | Qt::MatchRecursive).value(0);
		QVERIFY(item.isValid());
		QVERIFY(tree->setData(item, state, Qt::CheckStateRole));
	}

	QList<QUuid> rows() const
	{
		QList<QUuid> uids;
		const auto* model = m_master->computerControlListModel();
		for (int row = 0; row < model->rowCount(); ++row)
		{
			uids.append(model->index(row).data(ComputerListModel::UidRole).toUuid());
		}
		return uids;
	}

	bool waitForConnected()
	{
		const auto connected = QTest::qWaitFor([this]() {
			const auto& computers = m_master->allComputers();
			return std::all_of(computers.cbegin(), computers.cend(), [](const ComputerControlInterface::Pointer& computer) {
				return computer->state() == State::Connected && computer->hasValidFramebuffer();
			});
		}, Timeout);
		if (connected == false)
		{
			for (const auto& student : m_students)
			{
				qWarning() << student.name << serverLog(*student.server);
			}
		}
		return connected;
	}

	QTemporaryDir m_directory;
	Crypto::PrivateKey m_key;
	std::vector<Student> m_students;
	std::unique_ptr<ServerTest::ServerRun> m_wrongKeyServer;
	std::unique_ptr<ServerTest::ServerRun> m_deniedServer;
	TalvoMaster* m_master{nullptr};
	std::unique_ptr<Tester> m_listTester;
	std::unique_ptr<Tester> m_monitoringTester;
	std::unique_ptr<ComputerMonitoringWidget> m_widget;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ThumbnailGrid, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ThumbnailGrid.moc"
