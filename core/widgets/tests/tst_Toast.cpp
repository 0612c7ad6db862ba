// Toast notifications on offscreen screens of known geometry: placement, stacking, the queue, timers, hover and colours.
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "Toast.h"
#include "WidgetTestSupport.h"

using namespace WidgetTestSupport;

namespace {

// the primary screen and one to its right
const QRect PrimaryScreen(0, 0, 1000, 700);
const QRect SecondScreen(1000, 0, 800, 600);

// the notification area of every toast here, so that positions are known
constexpr int ToastWidth = 300;
constexpr int ToastHeight = 80;
constexpr int ShortFade = 20;
constexpr int Timeout = 20000;

using Change = std::function<void(Toast&)>;
using Read = std::function<QVariant(const Toast&)>;

QScreen* screenAt(const QRect& geometry)
{
	for (auto* screen : QGuiApplication::screens())
	{
		if (screen->geometry() == geometry)
		{
			return screen;
		}
	}
	return nullptr;
}

bool anyTimerActive(const Toast& toast)
{
	const auto timers = toast.findChildren<QTimer*>();
	return std::any_of(timers.begin(), timers.end(), [](const QTimer* timer) { return timer->isActive(); });
}

QWidget* durationBarChunk(const Toast& toast)
{
	return toast.findChild<QWidget*>(QStringLiteral("toast-duration-bar-chunk"));
}

QWidget* notificationArea(const Toast& toast)
{
	return toast.findChild<QPushButton*>(QStringLiteral("toast-close-button"))->parentWidget();
}

}

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Read)


class tst_Toast : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QCOMPARE(QGuiApplication::primaryScreen()->geometry(), PrimaryScreen);
		QVERIFY(screenAt(SecondScreen));
	}

	void cleanup()
	{
		Toast::reset();
		TalvoCore::config().setUiColorScheme(TalvoCore::UiColorScheme::System);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		QCOMPARE(Toast::count(), 0);
	}

	void positionsAndStacking_data()
	{
		QTest::addColumn<Toast::Position>("position");
		QTest::addColumn<QPoint>("first");
		QTest::addColumn<QPoint>("second");

		// offsets 20 and 45, spacing 10, the window 5 px up and left of its notification area
		QTest::newRow("bottom left") << Toast::BottomLeft << QPoint(15, 570) << QPoint(15, 480);
		QTest::newRow("bottom middle") << Toast::BottomMiddle << QPoint(345, 570) << QPoint(345, 480);
		QTest::newRow("bottom right") << Toast::BottomRight << QPoint(675, 570) << QPoint(675, 480);
		QTest::newRow("top left") << Toast::TopLeft << QPoint(15, 40) << QPoint(15, 130);
		QTest::newRow("top middle") << Toast::TopMiddle << QPoint(345, 40) << QPoint(345, 130);
		QTest::newRow("top right") << Toast::TopRight << QPoint(675, 40) << QPoint(675, 130);
		QTest::newRow("center") << Toast::Center << QPoint(345, 305) << QPoint(345, 395);
	}

	void positionsAndStacking()
	{
		QFETCH(Toast::Position, position);
		QFETCH(QPoint, first);
		QFETCH(QPoint, second);

		Toast::setPosition(position);
		QPointer<Toast> toast1 = newToast(0);
		QPointer<Toast> toast2 = newToast(0);
		toast1->show();
		toast2->show();

		QCOMPARE(toast1->size(), QSize(ToastWidth + 10, ToastHeight + 10));
		QTRY_COMPARE_WITH_TIMEOUT(toast1->pos(), first, Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(toast2->pos(), second, Timeout);

		// the first one leaves: the second moves into its place
		QSignalSpy closed(toast1.data(), &Toast::closed);
		toast1->hide();
		QVERIFY(closed.wait(Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(toast2->pos(), first, Timeout);
	}

	void screenChoice_data()
	{
		QTest::addColumn<QRect>("parentGeometry");
		QTest::addColumn<bool>("alwaysOnMainScreen");
		QTest::addColumn<bool>("fixedOnSecondScreen");
		QTest::addColumn<QPoint>("position");

		const QPoint onPrimary(675, 570);
		const QPoint onSecond(1475, 470);
		QTest::newRow("no parent") << QRect() << false << false << onPrimary;
		QTest::newRow("parent on the second screen") << QRect(1100, 100, 300, 200) << false << false << onSecond;
		QTest::newRow("parent across both screens") << QRect(900, 100, 300, 200) << false << false << onPrimary;
		QTest::newRow("parent on no screen") << QRect(5000, 5000, 100, 100) << false << false << onPrimary;
		QTest::newRow("always on the main screen") << QRect(1100, 100, 300, 200) << true << false << onPrimary;
		QTest::newRow("fixed screen") << QRect() << false << true << onSecond;
	}

	void screenChoice()
	{
		QFETCH(QRect, parentGeometry);
		QFETCH(bool, alwaysOnMainScreen);
		QFETCH(bool, fixedOnSecondScreen);
		QFETCH(QPoint, position);

		std::unique_ptr<QWidget> parent;
		if (parentGeometry.isValid())
		{
			parent = std::make_unique<QWidget>();
			parent->setGeometry(parentGeometry);
			parent->show();
		}
		Toast::setAlwaysOnMainScreen(alwaysOnMainScreen);
		Toast::setFixedScreen(fixedOnSecondScreen ? screenAt(SecondScreen) : nullptr);

		QPointer<Toast> toast = newToast(0, parent.get());
		toast->show();
		QTRY_COMPARE_WITH_TIMEOUT(toast->pos(), position, Timeout);

		Toast::reset();
	}

	void fourthToastWaitsForAFadedOne()
	{
		QCOMPARE(Toast::maximumOnScreen(), 3);

		QPointer<Toast> first = newToast(100);
		first->setFadeInDuration(150);
		QList<QPointer<Toast>> toasts{first, newToast(0), newToast(0), newToast(0)};
		for (auto& toast : toasts)
		{
			toast->show();
		}
		QCOMPARE(Toast::visibleCount(), 3);
		QCOMPARE(Toast::queuedCount(), 1);
		QVERIFY(toasts.at(3)->isVisible() == false);

		QElapsedTimer sinceClosed;
		bool fourthVisibleAtClose = true;
		connect(first.data(), &Toast::closed, this, [&]() {
			sinceClosed.start();
			fourthVisibleAtClose = toasts.at(3)->isVisible();
		});

		QTRY_VERIFY_WITH_TIMEOUT(toasts.at(3)->isVisible(), Timeout);
		QVERIFY(sinceClosed.isValid());
		QCOMPARE(fourthVisibleAtClose, false);
		// shown only once the fade-in time of the faded toast has passed after it closed
		QVERIFY2(sinceClosed.elapsed() >= 150, qPrintable(QString::number(sinceClosed.elapsed())));
		QCOMPARE(Toast::visibleCount(), 3);
		QCOMPARE(Toast::queuedCount(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), Timeout);
	}

	void raisingTheMaximumShowsQueuedToasts()
	{
		QList<QPointer<Toast>> toasts;
		for (int i = 0; i < 5; ++i)
		{
			toasts.append(newToast(0));
			toasts.last()->show();
		}
		QCOMPARE(Toast::visibleCount(), 3);
		QCOMPARE(Toast::queuedCount(), 2);

		Toast::setMaximumOnScreen(5);
		QCOMPARE(Toast::visibleCount(), 5);
		QCOMPARE(Toast::queuedCount(), 0);
		QVERIFY(toasts.at(3)->isVisible() && toasts.at(4)->isVisible());
	}

	void hiddenWhileQueuedNeverShows()
	{
		Toast::setMaximumOnScreen(1);
		QPointer<Toast> shown = newToast(0);
		QPointer<Toast> queued = newToast(0);
		shown->show();
		queued->show();
		QCOMPARE(Toast::queuedCount(), 1);

		// its owner is done with it before it ever came up
		queued->hide();
		QCOMPARE(Toast::queuedCount(), 0);
		QTRY_VERIFY_WITH_TIMEOUT(queued.isNull(), Timeout);

		QSignalSpy closed(shown.data(), &Toast::closed);
		shown->hide();
		QVERIFY(closed.wait(Timeout));
		QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), Timeout);
		QCOMPARE(Toast::count(), 0);
	}

	void durationZeroRunsNoTimer()
	{
		QPointer<Toast> toast = newToast(0);
		toast->show();

		QVERIFY(toast->isVisible());
		QVERIFY(anyTimerActive(*toast) == false);
		QCOMPARE(durationBarChunk(*toast)->width(), ToastWidth);

		QSignalSpy closed(toast.data(), &Toast::closed);
		toast->hide();
		QVERIFY(closed.wait(Timeout));
	}

	void hoverRefillsTheDuration()
	{
		QPointer<Toast> toast = newToast(1000);
		QSignalSpy closed(toast.data(), &Toast::closed);
		toast->show();

		auto* chunk = durationBarChunk(*toast);
		QTRY_VERIFY_WITH_TIMEOUT(chunk->width() < ToastWidth, Timeout);

		QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), toast->mapToGlobal(QPointF(10, 10)));
		QApplication::sendEvent(toast, &enter);
		QCOMPARE(chunk->width(), ToastWidth);
		QVERIFY(anyTimerActive(*toast) == false);
		QVERIFY(closed.isEmpty());

		QEvent leave(QEvent::Leave);
		QApplication::sendEvent(toast, &leave);
		QVERIFY(anyTimerActive(*toast));
		QVERIFY(closed.wait(Timeout));
	}

	void settersAfterShowChangeNothing_data()
	{
		QTest::addColumn<Change>("change");
		QTest::addColumn<Read>("read");

		QTest::newRow("title") << Change([](Toast& t) { t.setTitle(QStringLiteral("changed")); })
							   << Read([](const Toast& t) { return QVariant(t.title()); });
		QTest::newRow("duration") << Change([](Toast& t) { t.setDuration(1234); })
								  << Read([](const Toast& t) { return QVariant(t.duration()); });
		QTest::newRow("background colour") << Change([](Toast& t) { t.setBackgroundColor(Qt::red); })
										   << Read([](const Toast& t) { return QVariant(t.backgroundColor()); });
		QTest::newRow("margins") << Change([](Toast& t) { t.setMargins(QMargins(1, 2, 3, 4)); })
								 << Read([](const Toast& t) { return QVariant::fromValue(t.margins()); });
		QTest::newRow("one side of the icon margins") << Change([](Toast& t) { t.setIconMarginsTop(33); })
													  << Read([](const Toast& t) { return QVariant(t.iconMarginsTop()); });
		QTest::newRow("close button width") << Change([](Toast& t) { t.setCloseButtonWidth(77); })
											<< Read([](const Toast& t) { return QVariant(t.closeButtonSize()); });
		QTest::newRow("preset") << Change([](Toast& t) { t.applyPreset(Toast::PresetError); })
								<< Read([](const Toast& t) { return QVariant(t.iconColor()); });
		QTest::newRow("stay on top") << Change([](Toast& t) { t.setStayOnTop(false); })
									 << Read([](const Toast& t) { return QVariant(int(t.windowFlags())); });
	}

	void settersAfterShowChangeNothing()
	{
		QFETCH(Change, change);
		QFETCH(Read, read);

		// before it is shown the setter does change the toast
		QPointer<Toast> unused = newToast(0);
		const auto initial = read(*unused);
		change(*unused);
		QVERIFY(read(*unused) != initial);

		QPointer<Toast> toast = newToast(0);
		toast->show();
		const auto shown = read(*toast);
		change(*toast);
		QCOMPARE(read(*toast), shown);

		unused->hide();
	}

	void presetColours_data()
	{
		QTest::addColumn<TalvoCore::UiColorScheme>("scheme");
		QTest::addColumn<int>("preset");
		QTest::addColumn<QString>("accent");
		QTest::addColumn<QStringList>("colours");

		const QStringList light{QStringLiteral("#e7f4f9"), QStringLiteral("#000000"), QStringLiteral("#5c5c5c"),
								QStringLiteral("#d9d9d9"), QStringLiteral("#000000")};
		const QStringList dark{QStringLiteral("#292929"), QStringLiteral("#ffffff"), QStringLiteral("#d0d0d0"),
							   QStringLiteral("#585858"), QStringLiteral("#c9c9c9")};
		using Scheme = TalvoCore::UiColorScheme;
		QTest::newRow("light success") << Scheme::Light << int(Toast::PresetSuccess) << "#3e9141" << light;
		QTest::newRow("light error") << Scheme::Light << int(Toast::PresetError) << "#ba2626" << light;
		QTest::newRow("dark warning") << Scheme::Dark << int(Toast::PresetWarning) << "#e8b849" << dark;
		QTest::newRow("dark information") << Scheme::Dark << int(Toast::PresetInformation) << "#007fff" << dark;
		QTest::newRow("unknown preset keeps the accent") << Scheme::Dark << 7 << "#5c5c5c" << dark;
	}

	void presetColours()
	{
		QFETCH(TalvoCore::UiColorScheme, scheme);
		QFETCH(int, preset);
		QFETCH(QString, accent);
		QFETCH(QStringList, colours);

		TalvoCore::config().setUiColorScheme(scheme);
		QPointer<Toast> toast = newToast(0);
		toast->applyPreset(Toast::Preset(preset));

		QCOMPARE(toast->iconColor().name(), accent);
		QCOMPARE(toast->durationBarColor().name(), accent);
		QCOMPARE((QStringList{toast->backgroundColor().name(), toast->titleColor().name(), toast->textColor().name(),
							  toast->iconSeparatorColor().name(), toast->closeButtonIconColor().name()}),
				 colours);
		QVERIFY(toast->showIcon() && toast->showIconSeparator() && toast->showDurationBar());
		QCOMPARE(toast->iconSeparatorWidth(), 2);

		toast->hide();
	}

	void buttonsShowOnlyTheirIcons()
	{
		// the core's application style sheet gives push buttons a frame and padding
		QVERIFY(qApp->styleSheet().contains(QStringLiteral("QPushButton")));

		TalvoCore::config().setUiColorScheme(TalvoCore::UiColorScheme::Light);
		QPointer<Toast> toast = newToast(0);
		toast->applyPreset(Toast::PresetInformation);
		toast->show();

		const auto image = notificationArea(*toast)->grab().toImage();
		const QColor background(QStringLiteral("#e7f4f9"));
		const auto rect = toast->findChild<QPushButton*>(QStringLiteral("toast-close-button"))->geometry();
		QVERIFY(rect.isValid() && image.rect().contains(rect));

		// all round the close button, whose icon sits in its middle, lies the notification's own background
		QList<QPoint> edge;
		for (int x = rect.left(); x <= rect.right(); ++x)
		{
			edge += {QPoint(x, rect.top()), QPoint(x, rect.bottom())};
		}
		for (int y = rect.top(); y <= rect.bottom(); ++y)
		{
			edge += {QPoint(rect.left(), y), QPoint(rect.right(), y)};
		}
		for (const auto& point : std::as_const(edge))
		{
			QVERIFY2(image.pixelColor(point) == background,
					 qPrintable(QStringLiteral("%1,%2 is %3").arg(point.x()).arg(point.y()).arg(image.pixelColor(point).name())));
		}
	}

	void deletedWithItsParent()
	{
		auto parent = std::make_unique<QWidget>();
		parent->setGeometry(100, 100, 200, 100);
		parent->show();
		newToast(0, parent.get())->show();
		newToast(0, parent.get())->show();
		QCOMPARE(Toast::count(), 2);

		parent.reset();
		QCOMPARE(Toast::count(), 0);

		// the lists hold nothing that is gone: placing the next one touches only live toasts
		QPointer<Toast> next = newToast(0);
		next->show();
		QTRY_COMPARE_WITH_TIMEOUT(next->pos(), QPoint(675, 570), Timeout);
	}

private:
	static Toast* newToast(int duration, QWidget* parent = nullptr)
	{
		auto* toast = new Toast(parent);
		toast->setTitle(QStringLiteral("Service control"));
		toast->setText(QStringLiteral("Restarting the service"));
		toast->setDuration(duration);
		toast->setFadeInDuration(ShortFade);
		toast->setFadeOutDuration(ShortFade);
		toast->setFixedSize(ToastWidth, ToastHeight);
		return toast;
	}

};


int main(int argc, char* argv[])
{
	OffscreenScreens screens({PrimaryScreen, SecondScreen});
	if (screens.isValid() == false)
	{
		qCritical("could not write the screen configuration");
		return 1;
	}

	return runSandboxedTest<tst_Toast, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_Toast.moc"
