// Coordinates of a remote screen view: scaling, viewports, repaint rectangles, the remote cursor's
// scaling and the widget's size hint on a screen of known size with window frames.
#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "SandboxedTestMain.h"
#include "ComputerControlInterface.h"
#include "VncView.h"
#include "VncViewWidget.h"

namespace {

// the offscreen screen of this test, and the frame the offscreen platform gives every window
constexpr int ScreenWidth = 1284;
constexpr int ScreenHeight = 1004;
constexpr int FrameMargin = 2;
constexpr int WindowTimeout = 20000;

// A view whose drawing surface only remembers what it was asked to do.
class TestView : public VncView
{
public:
	explicit TestView(const ComputerControlInterface::Pointer& computer, QSize viewSize) :
		VncView(computer),
		m_viewSize(viewSize)
	{
	}

	QList<QRect> m_updatedRects;
	QCursor m_cursor;

protected:
	void updateView(int x, int y, int width, int height) override
	{
		m_updatedRects.append(QRect(x, y, width, height));
	}

	QSize viewSize() const override
	{
		return m_viewSize;
	}

	void setViewCursor(const QCursor& cursor) override
	{
		m_cursor = cursor;
	}

	void updateGeometry() override
	{
	}

private:
	const QSize m_viewSize;

};

// A computer without host address: the view starts it, it stays without connection.
ComputerControlInterface::Pointer unreachableComputer()
{
	QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("computer host address is empty!")));
	return ComputerControlInterface::Pointer::create(Computer());
}

}


class tst_VncView : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void mapsCoordinates_data()
	{
		QTest::addColumn<QSize>("framebufferSize");
		QTest::addColumn<QRect>("viewport");
		QTest::addColumn<QSize>("viewSize");
		QTest::addColumn<bool>("scaled");
		QTest::addColumn<QSize>("scaledSize");
		QTest::addColumn<QPoint>("viewPoint");
		QTest::addColumn<QPoint>("framebufferPoint");
		QTest::addColumn<QRect>("framebufferRect");
		QTest::addColumn<QRect>("viewRect");

		const QSize fullHd(1920, 1080);
		QTest::newRow("1920x1080 in 800x600 keeps its aspect ratio")
			<< fullHd << QRect() << QSize(800, 600) << true << QSize(800, 450)
			<< QPoint(400, 225) << QPoint(960, 540) << QRect(960, 540, 192, 108) << QRect(400, 225, 80, 45);
		QTest::newRow("a screen that fits is not scaled")
			<< QSize(640, 480) << QRect() << QSize(800, 600) << false << QSize(640, 480)
			<< QPoint(10, 20) << QPoint(10, 20) << QRect(10, 20, 30, 40) << QRect(10, 20, 30, 40);
		QTest::newRow("a view lower than the screen scales it")
			<< QSize(640, 480) << QRect() << QSize(800, 240) << true << QSize(320, 240)
			<< QPoint(160, 120) << QPoint(320, 240) << QRect(320, 240, 64, 48) << QRect(160, 120, 32, 24);
		QTest::newRow("viewport in a view of its size")
			<< fullHd << QRect(100, 100, 640, 480) << QSize(640, 480) << false << QSize(640, 480)
			<< QPoint(0, 0) << QPoint(100, 100) << QRect(100, 100, 64, 48) << QRect(0, 0, 64, 48);
		QTest::newRow("viewport scaled to half")
			<< fullHd << QRect(100, 100, 640, 480) << QSize(320, 240) << true << QSize(320, 240)
			<< QPoint(160, 120) << QPoint(420, 340) << QRect(420, 340, 64, 48) << QRect(160, 120, 32, 24);
		QTest::newRow("viewport without size shows the whole screen, offset by its corner")
			<< QSize(800, 600) << QRect(50, 60, 0, 0) << QSize(800, 600) << false << QSize(800, 600)
			<< QPoint(10, 10) << QPoint(60, 70) << QRect(60, 70, 10, 10) << QRect(10, 10, 10, 10);
		QTest::newRow("no screen size known")
			<< QSize(-1, -1) << QRect() << QSize(800, 600) << false << QSize(-1, -1)
			<< QPoint(5, 5) << QPoint(0, 0) << QRect(1, 1, 1, 1) << QRect();
		QTest::newRow("view of nothing")
			<< fullHd << QRect() << QSize(0, 0) << true << QSize(0, 0)
			<< QPoint(5, 5) << QPoint(0, 0) << QRect(960, 540, 192, 108) << QRect(0, 0, 0, 0);
		QTest::newRow("view not laid out yet")
			<< fullHd << QRect() << QSize(-1, -1) << true << QSize(-1, -1)
			<< QPoint(5, 5) << QPoint(0, 0) << QRect(960, 540, 192, 108) << QRect(0, 0, 0, 0);
	}

	void mapsCoordinates()
	{
		QFETCH(QSize, framebufferSize);
		QFETCH(QRect, viewport);
		QFETCH(QSize, viewSize);
		QFETCH(bool, scaled);
		QFETCH(QSize, scaledSize);
		QFETCH(QPoint, viewPoint);
		QFETCH(QPoint, framebufferPoint);
		QFETCH(QRect, framebufferRect);
		QFETCH(QRect, viewRect);

		TestView view(unreachableComputer(), viewSize);
		QCOMPARE(view.connection(), nullptr);
		QCOMPARE(view.framebufferSize(), QSize(-1, -1));
		view.updateFramebufferSize(framebufferSize.width(), framebufferSize.height());
		view.setViewport(viewport);

		QCOMPARE(view.isScaledView(), scaled);
		QCOMPARE(view.scaledSize().isEmpty(), scaledSize.isEmpty());
		if (scaledSize.isEmpty() == false)
		{
			QCOMPARE(view.scaledSize(), scaledSize);
		}
		QCOMPARE(view.mapToFramebuffer(viewPoint), framebufferPoint);
		QCOMPARE(view.mapFromFramebuffer(framebufferRect), viewRect);
	}

	// Smooth scaling blends a changed pixel into its neighbours: a repaint covers one pixel more on each side.
	void repaintsChangedRectangles_data()
	{
		QTest::addColumn<QSize>("framebufferSize");
		QTest::addColumn<QRect>("viewport");
		QTest::addColumn<QSize>("viewSize");
		QTest::addColumn<QRect>("changed");
		QTest::addColumn<QRect>("repainted");

		QTest::newRow("unscaled") << QSize(640, 480) << QRect() << QSize(640, 480) << QRect(10, 20, 30, 40) << QRect(9, 19, 32, 42);
		QTest::newRow("at the origin") << QSize(640, 480) << QRect() << QSize(640, 480) << QRect(0, 0, 5, 5) << QRect(0, 0, 7, 7);
		QTest::newRow("half size") << QSize(1280, 960) << QRect() << QSize(640, 480) << QRect(100, 50, 20, 10) << QRect(49, 24, 12, 7);
		QTest::newRow("uneven scale rounds outwards")
			<< QSize(1920, 1080) << QRect() << QSize(800, 450) << QRect(101, 51, 7, 3) << QRect(41, 20, 5, 4);
		QTest::newRow("one pixel near the origin, scaled")
			<< QSize(1920, 1080) << QRect() << QSize(800, 450) << QRect(1, 1, 1, 1) << QRect(0, 0, 3, 3);
		QTest::newRow("inside a viewport")
			<< QSize(1920, 1080) << QRect(100, 100, 640, 480) << QSize(640, 480) << QRect(110, 120, 10, 10) << QRect(9, 19, 12, 12);
	}

	void repaintsChangedRectangles()
	{
		QFETCH(QSize, framebufferSize);
		QFETCH(QRect, viewport);
		QFETCH(QSize, viewSize);
		QFETCH(QRect, changed);
		QFETCH(QRect, repainted);

		TestView view(unreachableComputer(), viewSize);
		view.updateFramebufferSize(framebufferSize.width(), framebufferSize.height());
		view.setViewport(viewport);

		view.updateImage(changed.x(), changed.y(), changed.width(), changed.height());
		QCOMPARE(view.m_updatedRects, QList<QRect>{repainted});
	}

	// The remote cursor, scaled like the screen, is the local one of an interactive view.
	void showsRemoteCursor_data()
	{
		QTest::addColumn<QSize>("framebufferSize");
		QTest::addColumn<QSize>("viewSize");
		QTest::addColumn<bool>("viewOnly");
		// empty: the arrow
		QTest::addColumn<QSize>("cursorSize");
		QTest::addColumn<QPoint>("hotSpot");

		QTest::newRow("unscaled") << QSize(640, 480) << QSize(640, 480) << false << QSize(16, 24) << QPoint(3, 5);
		QTest::newRow("scaled to half") << QSize(1280, 960) << QSize(640, 480) << false << QSize(8, 12) << QPoint(1, 2);
		QTest::newRow("view-only shows the arrow") << QSize(640, 480) << QSize(640, 480) << true << QSize() << QPoint();
		QTest::newRow("view of nothing has no cursor shape") << QSize(1280, 960) << QSize(0, 0) << false << QSize() << QPoint();
	}

	void showsRemoteCursor()
	{
		QFETCH(QSize, framebufferSize);
		QFETCH(QSize, viewSize);
		QFETCH(bool, viewOnly);
		QFETCH(QSize, cursorSize);
		QFETCH(QPoint, hotSpot);

		TestView view(unreachableComputer(), viewSize);
		view.updateFramebufferSize(framebufferSize.width(), framebufferSize.height());
		view.setViewOnly(viewOnly);

		QImage shape(16, 24, QImage::Format_ARGB32);
		shape.fill(Qt::red);
		view.updateCursorShape(shape, 3, 5);

		if (cursorSize.isEmpty())
		{
			QCOMPARE(view.m_cursor.shape(), Qt::ArrowCursor);
		}
		else
		{
			QCOMPARE(view.m_cursor.shape(), Qt::BitmapCursor);
			QCOMPARE(view.m_cursor.pixmap().size(), cursorSize);
			QCOMPARE(view.m_cursor.hotSpot(), hotSpot);
		}

		// switching to view-only always brings the arrow back
		view.setViewOnly(true);
		QCOMPARE(view.m_cursor.shape(), Qt::ArrowCursor);
	}

	void sizeHintFitsTheScreen_data()
	{
		QTest::addColumn<QSize>("framebufferSize");
		QTest::addColumn<QSize>("sizeHint");

		// what the screen leaves once the window's frame is taken off
		const QSize available(ScreenWidth - 2 * FrameMargin, ScreenHeight - 2 * FrameMargin);
		QTest::newRow("1920x1080 in 1280x1000") << QSize(1920, 1080) << QSize(1280, 720);
		QTest::newRow("a screen that fits") << QSize(800, 600) << QSize(800, 600);
		QTest::newRow("exactly the available area") << available << available;
		QTest::newRow("higher than wide") << QSize(1000, 2000) << QSize(500, 1000);
		QTest::newRow("no size known") << QSize(-1, -1) << available;
		QTest::newRow("no width") << QSize(0, 600) << available;
	}

	void sizeHintFitsTheScreen()
	{
		QFETCH(QSize, framebufferSize);
		QFETCH(QSize, sizeHint);

		VncViewWidget widget(unreachableComputer(), {});
		QVERIFY(QTest::qWaitForWindowExposed(&widget, WindowTimeout));
		QCOMPARE(widget.screen()->availableVirtualSize(), QSize(ScreenWidth, ScreenHeight));
		QCOMPARE(widget.frameGeometry().size() - widget.size(), QSize(2 * FrameMargin, 2 * FrameMargin));

		widget.updateFramebufferSize(framebufferSize.width(), framebufferSize.height());
		QCOMPARE(widget.sizeHint(), sizeHint);
	}

};


int main(int argc, char* argv[])
{
	// one screen of known size; the offscreen platform frames windows as a window manager would
	QTemporaryDir directory;
	const auto configFile = directory.filePath(QStringLiteral("screens.json"));
	QFile config(configFile);
	if (directory.isValid() == false || config.open(QFile::WriteOnly) == false)
	{
		qCritical("could not write the screen configuration");
		return 1;
	}
	config.write(QJsonDocument(QJsonObject{
		{QStringLiteral("windowFrameMargins"), true},
		{QStringLiteral("screens"), QJsonArray{QJsonObject{
			{QStringLiteral("name"), QStringLiteral("test")},
			{QStringLiteral("x"), 0},
			{QStringLiteral("y"), 0},
			{QStringLiteral("width"), ScreenWidth},
			{QStringLiteral("height"), ScreenHeight},
			{QStringLiteral("logicalDpi"), 96},
			{QStringLiteral("logicalBaseDpi"), 96},
			{QStringLiteral("dpr"), 1}}}}}).toJson());
	config.close();
	qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(configFile));

	return runSandboxedTest<tst_VncView, QApplication>(argc, argv);
}

#include "tst_VncView.moc"
