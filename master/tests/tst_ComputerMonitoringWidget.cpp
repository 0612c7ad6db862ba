// The thumbnail grid with the test feature plugin beside it: free positions snapped to the grid and
// kept by uid (out-of-reach ones skipped), the thumbnail size by Ctrl and the wheel and its limits,
// the mode toggle and the feature menu, and the badge of active features drawn by the item delegate.
#include <QApplication>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>

#include "CheckableItemProxyModel.h"
#include "ComputerControlListModel.h"
#include "ComputerItemDelegate.h"
#include "ComputerManager.h"
#include "ComputerMonitoringModel.h"
#include "ComputerMonitoringWidget.h"
#include "ConfigurationManager.h"
#include "ConnectionTestSupport.h"
#include "LocalDirectoryConfiguration.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "TestMasterFeatureLog.h"
#include "UserConfig.h"

namespace {

constexpr int ConnectionTimeout = 20000;
constexpr int WheelNotch = 120;

const QUuid Room1(QStringLiteral("{0a000000-0000-0000-0000-0000000000a1}"));
const QUuid Pc01(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));
const QUuid Pc02(QStringLiteral("{00000000-0000-0000-0000-0000000000c2}"));
const QUuid Pc03(QStringLiteral("{00000000-0000-0000-0000-0000000000c3}"));

// three computers without an address: rows that never connect
bool storeDirectory()
{
	using Type = NetworkObject::Type;
	QJsonArray objects{NetworkObject(Type::Location, QStringLiteral("Room 1"), {}, {}, {}, Room1).toJson()};
	int number = 1;
	for (const auto& uid : {Pc01, Pc02, Pc03})
	{
		objects.append(NetworkObject(Type::Host, QStringLiteral("PC0%1").arg(number++), {}, {}, {}, uid, Room1).toJson());
	}
	LocalDirectoryConfiguration(&TalvoCore::config()).setNetworkObjects(objects);
	ConfigurationManager manager;
	return manager.saveConfiguration();
}

QJsonObject position(const QUuid& uid, double x, double y, QUuid::StringFormat format = QUuid::WithBraces)
{
	return QJsonObject{{QStringLiteral("uid"), uid.toString(format)}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

void sendWheel(QWidget* viewport, int delta, Qt::KeyboardModifiers modifiers)
{
	const QPointF center(viewport->width() / 2.0, viewport->height() / 2.0);
	QWheelEvent event(center, viewport->mapToGlobal(center), {}, QPoint(0, delta), Qt::NoButton, modifiers,
					  Qt::NoScrollPhase, false);
	QApplication::sendEvent(viewport, &event);
}

QStringList actionTexts(const QMenu* menu)
{
	QStringList texts;
	for (const auto* action : menu->actions())
	{
		texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
	}
	return texts;
}

}

class tst_ComputerMonitoringWidget : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		TalvoCore::config().setUserConfigurationDirectory(m_directory.path() + QStringLiteral("/user"));
		TalvoCore::config().setConfigurationTemplatesDirectory(m_directory.path() + QStringLiteral("/templates"));
		QVERIFY(TestMasterFeatureLog::plugin());
		QVERIFY(storeDirectory());

		// the views find the master among the core object's children
		m_master = new TalvoMaster(TalvoCore::instance());
		auto* tree = m_master->computerManager().computerTreeModel();
		QVERIFY(tree->setData(tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, Room1, 1,
										  Qt::MatchExactly | Qt::MatchRecursive).value(0),
							  Qt::Checked, Qt::CheckStateRole));
		QCOMPARE(m_master->computerControlListModel()->rowCount(), 3);
		m_widget = new ComputerMonitoringWidget;
		m_widget->resize(800, 600);
	}

	void cleanupTestCase()
	{
		delete m_widget;
		delete m_master;
	}

	void init()
	{
		TestMasterFeatureLog::take();
	}

	void cleanup()
	{
		for (const auto& computer : m_master->allComputers())
		{
			computer->setActiveFeatures({});
		}
		m_widget->clearSelection();
	}

	void alignToGrid_data()
	{
		QTest::addColumn<QPointF>("stored");
		QTest::addColumn<QPointF>("aligned");

		QTest::newRow("to the nearest cell") << QPointF(1.4, 0.5) << QPointF(1, 1);
		QTest::newRow("negative to the first cell") << QPointF(-0.6, 2.5) << QPointF(0, 3);
		QTest::newRow("already aligned") << QPointF(2, 0) << QPointF(2, 0);
	}

	void alignToGrid()
	{
		QFETCH(QPointF, stored);
		QFETCH(QPointF, aligned);

		m_widget->loadPositions(QJsonArray{position(Pc02, stored.x(), stored.y())});
		m_widget->setUseCustomComputerPositions(true);
		m_widget->alignComputers();
		QCOMPARE(m_widget->positions().value(Pc02), aligned);

		// the item sits where its cell is, and keeps it through a relayout
		const auto index = m_widget->model()->match(m_widget->model()->index(0, 0), ComputerListModel::UidRole, Pc02).value(0);
		QVERIFY(index.isValid());
		m_widget->doItemsLayout();
		QCOMPARE(m_widget->visualRect(index).topLeft(), m_widget->toItemPosition(aligned).value());
		m_widget->setUseCustomComputerPositions(false);
	}

	// positions come from files a teacher may edit by hand
	void itemPositions_data()
	{
		constexpr auto Infinity = std::numeric_limits<double>::infinity();
		QTest::addColumn<QPointF>("gridPoint");
		QTest::addColumn<bool>("valid");

		QTest::newRow("in reach") << QPointF(2, 1) << true;
		QTest::newRow("far left and up: the first cell") << QPointF(-1e300, -1e300) << true;
		QTest::newRow("not a number") << QPointF(std::nan(""), 0) << false;
		QTest::newRow("infinite") << QPointF(0, Infinity) << false;
		QTest::newRow("minus infinity") << QPointF(-Infinity, 0) << false;
		QTest::newRow("beyond any coordinate") << QPointF(1e300, 0) << false;
		QTest::newRow("just beyond the limit") << QPointF(double(FlexibleListView::MaximumItemCoordinate), 0) << false;
	}

	void itemPositions()
	{
		QFETCH(QPointF, gridPoint);
		QFETCH(bool, valid);

		const auto itemPosition = m_widget->toItemPosition(gridPoint);
		QCOMPARE(itemPosition.has_value(), valid);
		if (valid)
		{
			QVERIFY(itemPosition->x() >= m_widget->spacing() && itemPosition->y() >= m_widget->spacing());
		}
	}

	// an unreachable position is skipped and stays stored as it was; the others are applied
	void unreachablePositionsAreSkipped()
	{
		m_widget->loadPositions(QJsonArray{position(Pc01, 1e300, 0), position(Pc03, 1, 0, QUuid::WithoutBraces),
										   QJsonObject{{QStringLiteral("uid"), QStringLiteral("no uid")}}});
		QCOMPARE(m_widget->positions().size(), 2);
		m_widget->setUseCustomComputerPositions(true);
		m_widget->alignComputers();
		QCOMPARE(m_widget->positions().value(Pc01), QPointF(1e300, 0));

		const auto index = m_widget->model()->match(m_widget->model()->index(0, 0), ComputerListModel::UidRole, Pc03).value(0);
		QCOMPARE(m_widget->visualRect(index).topLeft(), m_widget->toItemPosition(QPointF(1, 0)).value());

		const auto saved = m_widget->savePositions();
		QCOMPARE(saved.size(), 2);
		m_widget->loadPositions({});
		QVERIFY(m_widget->positions().isEmpty());
		m_widget->setUseCustomComputerPositions(false);
	}

	void wheel_data()
	{
		QTest::addColumn<int>("size");
		QTest::addColumn<int>("delta");
		QTest::addColumn<bool>("control");
		QTest::addColumn<int>("result");

		QTest::newRow("a notch up") << 160 << WheelNotch << true << 175;
		QTest::newRow("a notch down") << 160 << -WheelNotch << true << 145;
		QTest::newRow("at the smallest size") << 50 << -WheelNotch << true << 50;
		QTest::newRow("without Ctrl the view scrolls") << 160 << WheelNotch << false << 160;
	}

	void wheel()
	{
		QFETCH(int, size);
		QFETCH(int, delta);
		QFETCH(bool, control);
		QFETCH(int, result);

		m_widget->setComputerScreenSize(size);
		QCOMPARE(m_widget->iconSize().width(), size);
		QSignalSpy adjusted(m_widget, &ComputerMonitoringWidget::computerScreenSizeAdjusted);

		sendWheel(m_widget->viewport(), delta, control ? Qt::ControlModifier : Qt::NoModifier);
		QCOMPARE(m_widget->computerScreenSize(), result);
		QCOMPARE(m_widget->iconSize().width(), result);
		QCOMPARE(m_master->userConfig().monitoringScreenSize(), result);
		QCOMPARE(adjusted.count(), control ? 1 : 0);
		if (control)
		{
			QCOMPARE(adjusted.first().first().toInt(), result);
		}
	}

	void screenSizeLimits_data()
	{
		QTest::addColumn<int>("size");
		QTest::addColumn<int>("stored");

		QTest::newRow("too small") << 20 << 50;
		QTest::newRow("smallest") << 50 << 50;
		QTest::newRow("too large") << 5000 << 1000;
		QTest::newRow("largest") << 1000 << 1000;
	}

	void screenSizeLimits()
	{
		QFETCH(int, size);
		QFETCH(int, stored);

		m_widget->setComputerScreenSize(150);
		m_widget->setComputerScreenSize(size);
		QCOMPARE(m_widget->computerScreenSize(), stored);
		QCOMPARE(m_master->userConfig().monitoringScreenSize(), stored);
		QCOMPARE(m_master->computerControlListModel()->computerScreenSize().width(), stored);

		// the same size again touches nothing
		QSignalSpy sizeChanged(m_master->computerControlListModel(), &ComputerControlListModel::computerScreenSizeChanged);
		m_widget->setComputerScreenSize(stored);
		QCOMPARE(sizeChanged.count(), 0);
	}

	void modeToggle_data()
	{
		QTest::addColumn<QString>("feature");
		QTest::addColumn<QString>("active");
		QTest::addColumn<QStringList>("log");

		QTest::newRow("an inactive mode replaces the others")
			<< "ModeA" << "" << QStringList{"stop ModeB 3", "stop Refused 3", "start ModeA 3"};
		QTest::newRow("an active mode stops every mode")
			<< "ModeA" << "ModeA"
			<< QStringList{"stop ModeA 3", "stop ModeAChild 3", "stop ModeAOption 3", "stop ModeB 3", "stop Refused 3"};
		QTest::newRow("a feature of its plugin counts as active")
			<< "ModeB" << "ModeAChild"
			<< QStringList{"stop ModeA 3", "stop ModeAChild 3", "stop ModeAOption 3", "stop ModeB 3", "stop Refused 3"};
		QTest::newRow("an action only starts") << "Action" << "ModeA" << QStringList{"start Action 3"};
	}

	// nothing selected: the feature runs on every computer shown
	void modeToggle()
	{
		QFETCH(QString, feature);
		QFETCH(QString, active);
		QFETCH(QStringList, log);

		if (active.isEmpty() == false)
		{
			m_master->allComputers().last()->setActiveFeatures({TestMasterFeatureLog::feature(active).uid()});
		}
		m_widget->runFeature(TestMasterFeatureLog::feature(feature));
		QCOMPARE(TestMasterFeatureLog::take(), log);
	}

	// a selection narrows the targets; a filtered-out computer is never one
	void runFeatureOnSelection()
	{
		m_widget->selectionModel()->select(m_widget->model()->index(1, 0), QItemSelectionModel::Select);
		m_widget->runFeature(TestMasterFeatureLog::feature(QStringLiteral("Action")));
		QCOMPARE(TestMasterFeatureLog::take(), QStringList{"start Action 1"});
		m_widget->clearSelection();

		m_widget->setSearchFilter(QStringLiteral("pc0[12]"));
		QCOMPARE(m_widget->searchFilter(), QStringLiteral("pc0[12]"));
		m_widget->runFeature(TestMasterFeatureLog::feature(QStringLiteral("Action")));
		QCOMPARE(TestMasterFeatureLog::take(), QStringList{"start Action 2"});
		m_widget->setSearchFilter({});
	}

	// a mode with children is a sub-menu; meta and child features have no entry of their own
	void featureMenu()
	{
		m_widget->populateFeatureMenu(m_master->allComputers());
		const auto texts = actionTexts(m_widget->featureMenu());
		const auto modeA = texts.indexOf(QStringLiteral("ModeA"));
		QVERIFY2(modeA >= 0, qPrintable(texts.join(QLatin1Char('|'))));
		QCOMPARE(texts.mid(modeA, 3), (QStringList{"ModeA", "ModeB", "Refused"}));
		QCOMPARE(texts.last(), QStringLiteral("Action"));
		for (const auto* hidden : {"Meta", "ModeAChild", "ModeAOption", "ServiceOnly"})
		{
			QVERIFY2(texts.contains(QLatin1String(hidden)) == false, hidden);
		}

		const auto* subMenu = m_widget->featureMenu()->actions().at(modeA)->menu();
		QVERIFY(subMenu);
		QCOMPARE(actionTexts(subMenu), (QStringList{"ModeAChild", "ModeAOption"}));
		QVERIFY(m_widget->featureMenu()->actions().at(modeA + 1)->menu() == nullptr);
	}

	void badge_data()
	{
		QTest::addColumn<QStringList>("active");
		QTest::addColumn<bool>("connected");
		QTest::addColumn<int>("icons");

		QTest::newRow("two with icons, one without") << QStringList{"ModeA", "Action", "ModeB"} << true << 2;
		QTest::newRow("one") << QStringList{"ModeB"} << true << 1;
		QTest::newRow("none with an icon") << QStringList{"Action"} << true << 0;
		QTest::newRow("not connected") << QStringList{"ModeA", "ModeB"} << false << 0;
	}

	// drawn at the item's corner: 36 pixels per icon, 32 high, 8 pixels in
	void badge()
	{
		QFETCH(QStringList, active);
		QFETCH(bool, connected);
		QFETCH(int, icons);

		auto computer = connected ? connectedComputer() : m_master->allComputers().first();
		QVERIFY(computer);
		FeatureUidList features;
		for (const auto& name : std::as_const(active))
		{
			features.append(TestMasterFeatureLog::feature(name).uid());
		}
		computer->setActiveFeatures(features);

		constexpr int Corner = 10;
		QImage image(200, 80, QImage::Format_ARGB32);
		image.fill(Qt::transparent);
		{
			QPainter painter(&image);
			ComputerItemDelegate(false).drawFeatureIcons(&painter, QPoint(Corner, Corner), computer);
		}

		QRect painted;
		for (int y = 0; y < image.height(); ++y)
		{
			for (int x = 0; x < image.width(); ++x)
			{
				if (qAlpha(image.pixel(x, y)) > 0)
				{
					painted |= QRect(x, y, 1, 1);
				}
			}
		}
		if (icons == 0)
		{
			QVERIFY2(painted.isNull(), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(painted.x()).arg(painted.y())
																				 .arg(painted.width()).arg(painted.height())));
			return;
		}

		// the outline is antialiased: half a pixel outside the rectangle
		const QRect badge(Corner + 8, Corner + 8, 36 * icons, 32);
		const auto paintedText = QStringLiteral("%1,%2 %3x%4").arg(painted.x()).arg(painted.y()).arg(painted.width()).arg(painted.height());
		QVERIFY2(painted.contains(badge.adjusted(1, 1, -1, -1)) && badge.adjusted(-1, -1, 1, 1).contains(painted),
				 qPrintable(paintedText));
		// between the icons and after the last: the badge's translucent white
		const auto background = image.pixelColor(badge.x() + 36 * icons - 2, badge.center().y());
		QCOMPARE(background.alpha(), ComputerItemDelegate::BadgeBackgroundAlpha);
		QCOMPARE(background.rgb() | 0xff000000, QColor(Qt::white).rgb());
		const auto border = image.pixelColor(badge.center().x(), badge.y());
		QVERIFY2(qAbs(border.blue() - 179) < 40 && border.red() < 140, qPrintable(border.name(QColor::HexArgb)));
	}

	// hidden, the adjustment waits for the widget to be shown; shown, it ends with the largest size
	// that needs no scroll bar
	void iconSizeAutoAdjust()
	{
		ComputerMonitoringWidget widget;
		widget.resize(600, 300);
		QSignalSpy adjusted(&widget, &ComputerMonitoringWidget::computerScreenSizeAdjusted);
		widget.setAutoAdjustComputerScreenSize(true);
		QCOMPARE(adjusted.count(), 0);
		QVERIFY(widget.performIconSizeAutoAdjust() == false);

		widget.show();
		QVERIFY(QTest::qWaitForWindowExposed(&widget));
		QVERIFY(adjusted.wait());
		const auto size = adjusted.last().first().toInt();
		QVERIFY2(size > ComputerMonitoringView::DefaultComputerScreenSize, qPrintable(QString::number(size)));
		QVERIFY(widget.verticalScrollBar()->isVisible() == false && widget.horizontalScrollBar()->isVisible() == false);
		QCOMPARE(widget.computerScreenSize(), size);

		// the size before the last step down did not fit, and a step is at most a tenth of it
		widget.setAutoAdjustComputerScreenSize(false);
		widget.setComputerScreenSize(size + std::max(ComputerMonitoringWidget::AutoAdjustGrowStep,
													 size / 9 + ComputerMonitoringWidget::AutoAdjustMinimumShrinkStep));
		QTRY_VERIFY(widget.verticalScrollBar()->isVisible() || widget.horizontalScrollBar()->isVisible());
		widget.setComputerScreenSize(ComputerMonitoringView::DefaultComputerScreenSize);
	}

	void itemSizes_data()
	{
		QTest::addColumn<bool>("fullLengthLabels");

		QTest::newRow("at most the thumbnail") << false;
		QTest::newRow("full-length labels") << true;
	}

	// a long label widens every item, or is elided to the thumbnail's width
	void itemSizes()
	{
		QFETCH(bool, fullLengthLabels);

		const QSize thumbnail(160, 90);
		QImage decoration(thumbnail, QImage::Format_RGB32);
		decoration.fill(Qt::darkCyan);
		QStandardItemModel model;
		for (const auto* label : {"PC01", "A pupil with a remarkably long name for a label - PC02"})
		{
			auto* item = new QStandardItem(QLatin1String(label));
			item->setData(decoration, Qt::DecorationRole);
			model.appendRow(item);
		}

		ComputerItemDelegate delegate(fullLengthLabels);
		QStyleOptionViewItem option;
		option.decorationSize = thumbnail;
		option.decorationPosition = QStyleOptionViewItem::Top;
		option.displayAlignment = Qt::AlignHCenter;
		const auto shortItem = delegate.sizeHint(option, model.index(0, 0));
		const auto longItem = delegate.sizeHint(option, model.index(1, 0));

		if (fullLengthLabels)
		{
			QCOMPARE(shortItem, longItem);
			QVERIFY2(longItem.width() > thumbnail.width(), qPrintable(QString::number(longItem.width())));
		}
		else
		{
			QCOMPARE(longItem.width(), thumbnail.width());
			QVERIFY(shortItem.width() <= thumbnail.width());
		}
		QVERIFY(longItem.height() > thumbnail.height());
	}

private:
	ComputerControlInterface::Pointer connectedComputer()
	{
		if (m_connected.isNull())
		{
			if (m_vncServer.start() == false || m_relay.startForToken(m_vncServer.port()) == false)
			{
				return {};
			}
			m_connected = ComputerControlInterface::Pointer::create(
				Computer(QUuid::createUuid(), QStringLiteral("relay"), QStringLiteral("127.0.0.1:%1").arg(m_relay.port())));
			m_connected->start();
		}
		if (QTest::qWaitFor([this]() { return m_connected->state() == ComputerControlInterface::State::Connected; },
							ConnectionTimeout) == false)
		{
			return {};
		}
		return m_connected;
	}

	QTemporaryDir m_directory;
	TalvoMaster* m_master{nullptr};
	ComputerMonitoringWidget* m_widget{nullptr};
	ConnectionTestSupport::TestVncServer m_vncServer;
	ConnectionTestSupport::TestRelay m_relay;
	ComputerControlInterface::Pointer m_connected;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ComputerMonitoringWidget, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ComputerMonitoringWidget.moc"
