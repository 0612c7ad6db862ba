// What a client records for the viewer's update requests, size changes and local cursor moves: the
// requested area in full-resolution coordinates (scale, monitor offset, clipping to the view), the first
// incremental request served whole, the extended size report marked due, a size change without the
// viewer's support left alone, and a cursor move outside the view or at the last sent place changing
// nothing. Under Wine, over the test desktop; the update thread is kept from starting.
#include "IvncTestDesktop.h"
#include "vncClient.h"

#include <QTest>

#include <windows.h>

#include <array>
#include <chrono>
#include <thread>

Q_DECLARE_METATYPE(rfb::Rect)

namespace {

constexpr int Width = 400;
constexpr int Height = 200;
constexpr int CursorBoundMs = 5000;

// a FramebufferUpdateRequest as the message loop hands it over
std::array<unsigned char, 10> request(bool incremental, int x, int y, int w, int h)
{
	return {3,
			uint8_t(incremental ? 1 : 0),
			uint8_t(x >> 8),
			uint8_t(x),
			uint8_t(y >> 8),
			uint8_t(y),
			uint8_t(w >> 8),
			uint8_t(w),
			uint8_t(h >> 8),
			uint8_t(h)};
}

// the cursor where the test wants it; Wine moves it through the X server
bool placeCursor(int x, int y)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CursorBoundMs);
	while (std::chrono::steady_clock::now() < deadline) {
		SetCursorPos(x, y);
		POINT at;
		if (GetCursorPos(&at) && at.x == x && at.y == y) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return false;
}

} // namespace

// reaches into a client as its protocol thread would
class vncClientTestAccess
{
public:
	// admitted, its gate open, without an update thread
	static bool attach(vncClient& client, vncClientDesktop& desktop)
	{
		if (client.SetDesktop(&desktop) == FALSE) {
			return false;
		}
		client.m_updateThreadStopped = true;
		client.m_disabledCount = 0;
		client.m_scale = desktop.GetScale();
		client.m_screenRect = desktop.GetScaledRect();
		return client.m_encodemgr.SetEncoding(0, false) && client.m_encodemgr.SetClientFormat(desktop.GetLocalFormat());
	}
	static vncClient& options(vncClient& client, bool firstRequest, bool extendedSize, bool extendedAllowed,
							  int offsetX, int offsetY)
	{
		client.m_firstRequest = firstRequest;
		client.m_useExtDesktopSize = extendedSize;
		client.m_extDesktopSizeAllowed = extendedAllowed;
		client.SetMonitorOffset(offsetX, offsetY);
		return client;
	}
	static bool firstRequest(const vncClient& client)
	{
		return client.m_firstRequest;
	}
	static void setDesktopSizeSupport(vncClient& client, bool supported)
	{
		client.m_useNewSWSize = supported;
	}
	static QSize newSize(const vncClient& client)
	{
		return QSize(int(client.m_newWidth), int(client.m_newHeight));
	}
	static void setCursorState(vncClient& client, bool positionUpdates, int lastX, int lastY)
	{
		client.m_pointerPosition = positionUpdates;
		client.m_cursorX = lastX;
		client.m_cursorY = lastY;
	}
	static bool cursorMoved(const vncClient& client)
	{
		return client.m_cursorMoved;
	}
	static bool cursorPending(const vncClient& client, int& x, int& y)
	{
		x = client.m_cursorX;
		y = client.m_cursorY;
		return client.m_cursorPosPending;
	}
};

class IvncUpdateRequestsTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void updateRequest_data()
	{
		QTest::addColumn<int>("scale");
		QTest::addColumn<QPoint>("offset");
		QTest::addColumn<bool>("firstRequest");
		// the viewer listed -308, and whether its one report is still to come
		QTest::addColumn<bool>("extendedSize");
		QTest::addColumn<bool>("extendedAllowed");
		QTest::addColumn<bool>("incremental");
		QTest::addColumn<QRect>("asked");
		QTest::addColumn<bool>("recorded");
		QTest::addColumn<rfb::Rect>("requested");
		QTest::addColumn<bool>("markedChanged");
		QTest::addColumn<bool>("firstAfter");
		QTest::addColumn<bool>("sizeReportDue");

		const rfb::Rect view(0, 0, Width, Height);
		const rfb::Rect none;
		const QPoint origin(0, 0);
		QTest::newRow("first incremental: the whole view, changed")
			<< 1 << origin << true << false << true << true << QRect(10, 10, 20, 20) << true << view << true << false << false;
		QTest::newRow("full request: the whole view, the first still to come")
			<< 1 << origin << true << false << true << false << QRect(10, 10, 20, 20) << true << view << true << true << false;
		QTest::newRow("later incremental: its rectangle, nothing changed")
			<< 1 << origin << false << false << true << true << QRect(10, 10, 20, 20) << true << rfb::Rect(10, 10, 30, 30)
			<< false << false << false;
		QTest::newRow("clipped to the view")
			<< 1 << origin << false << false << true << true << QRect(390, 190, 50, 50) << true
			<< rfb::Rect(390, 190, Width, Height) << false << false << false;
		QTest::newRow("outside the view: refused, nothing recorded")
			<< 1 << origin << false << false << true << true << QRect(Width + 10, 0, 10, 10) << false << none << false
			<< false << false;
		QTest::newRow("empty rectangle: refused")
			<< 1 << origin << false << false << true << true << QRect(10, 10, 0, 0) << false << none << false << false
			<< false;
		QTest::newRow("scale 2: client coordinates doubled")
			<< 2 << origin << false << false << true << true << QRect(10, 10, 100, 50) << true << rfb::Rect(20, 20, 220, 120)
			<< false << false << false;
		QTest::newRow("scale 9: beyond 16 bits, clipped")
			<< 9 << origin << false << false << true << true << QRect(40, 20, 65535, 65535) << true
			<< rfb::Rect(360, 180, 396, 198) << false << false << false;
		QTest::newRow("monitor offset: added before the scale")
			<< 1 << QPoint(30, 10) << false << false << true << true << QRect(0, 0, 10, 10) << true << rfb::Rect(30, 10, 40, 20)
			<< false << false << false;
		QTest::newRow("full request with -308: its size report due")
			<< 1 << origin << false << true << true << false << QRect(0, 0, 10, 10) << true << view << true << false << true;
		QTest::newRow("first incremental with -308: no size report")
			<< 1 << origin << true << true << true << true << QRect(0, 0, 10, 10) << true << view << true << false << false;
		QTest::newRow("full request, the one report sent already: none")
			<< 1 << origin << false << true << false << false << QRect(0, 0, 10, 10) << true << view << true << false << false;
	}

	void updateRequest()
	{
		QFETCH(int, scale);
		QFETCH(QPoint, offset);
		QFETCH(bool, firstRequest);
		QFETCH(bool, extendedSize);
		QFETCH(bool, extendedAllowed);
		QFETCH(bool, incremental);
		QFETCH(QRect, asked);
		QFETCH(bool, recorded);
		QFETCH(rfb::Rect, requested);
		QFETCH(bool, markedChanged);
		QFETCH(bool, firstAfter);
		QFETCH(bool, sizeReportDue);

		IvncTestDesktop desktop(Width, Height);
		desktop.SetScale(scale);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, desktop));
		vncClientTestAccess::options(client, firstRequest, extendedSize, extendedAllowed, offset.x(), offset.y());

		const auto message = request(incremental, asked.x(), asked.y(), asked.width(), asked.height());
		BOOL result = FALSE;
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			result = client.HandleUpdateRequest(message.data());
		}
		QCOMPARE(result != FALSE, recorded);
		const rfb::Rect got = client.RequestedRegion().get_bounding_rect();
		QVERIFY2(got.equals(requested) || (requested.is_empty() && got.is_empty()),
				 qPrintable(QStringLiteral("requested %1,%2-%3,%4").arg(got.left).arg(got.top).arg(got.right).arg(got.bottom)));
		const rfb::Rect changed = client.UpdateTracker().get_changed_region().get_bounding_rect();
		QCOMPARE(changed.is_empty() == false, markedChanged);
		if (markedChanged) {
			QVERIFY(changed.equals(requested));
		}
		// the capture side re-reads the whole screen exactly when the whole view was marked changed
		QCOMPARE(desktop.fullScreenRequests.load(), markedChanged ? 1 : 0);
		QCOMPARE(desktop.wakes.load(), recorded ? 1 : 0);
		QCOMPARE(vncClientTestAccess::firstRequest(client), firstAfter);
		QCOMPARE(client.IsNewSizePending(), sizeReportDue);
	}

	void sizeChange_data()
	{
		QTest::addColumn<bool>("supported");
		QTest::addColumn<bool>("desktopResized");
		QTest::newRow("without -223: refused, nothing pending") << false << false;
		QTest::newRow("with -223: the new size pending") << true << false;
		QTest::newRow("with -223, the desktop resized: the encoder made again") << true << true;
	}

	void sizeChange()
	{
		QFETCH(bool, supported);
		QFETCH(bool, desktopResized);

		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, desktop));
		vncClientTestAccess::setDesktopSizeSupport(client, supported);
		BOOL result = FALSE;
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			result = client.SetNewSWSize(640, 480, desktopResized ? TRUE : FALSE);
		}
		QCOMPARE(result != FALSE, supported);
		QCOMPARE(client.IsNewSizePending(), supported);
		QCOMPARE(client.IsFormatChanged(), supported);
		QCOMPARE(vncClientTestAccess::newSize(client), supported ? QSize(640, 480) : QSize(0, 0));
		// the gate is open again either way
		QCOMPARE(client.ProtocolDisabledCount(), 0);
		QVERIFY(client.EncodeManager().GetEncoder() != nullptr);
	}

	void cursorMove_data()
	{
		QTest::addColumn<QPoint>("cursor");
		QTest::addColumn<QPoint>("offset");
		QTest::addColumn<bool>("positionUpdates");
		QTest::addColumn<QPoint>("lastSent");
		QTest::addColumn<bool>("moved");
		QTest::addColumn<bool>("pending");
		QTest::addColumn<QPoint>("position");

		QTest::newRow("outside the view: nothing") << QPoint(50, 50) << QPoint(Width + 100, 0) << true << QPoint(0, 0)
												   << false << false << QPoint(0, 0);
		QTest::newRow("inside, a new place: its position due") << QPoint(50, 60) << QPoint(0, 0) << true << QPoint(0, 0)
															   << true << true << QPoint(50, 60);
		QTest::newRow("inside, the place last sent: moved only")
			<< QPoint(50, 60) << QPoint(0, 0) << true << QPoint(50, 60) << true << false << QPoint(50, 60);
		QTest::newRow("inside, without position updates: moved only")
			<< QPoint(50, 60) << QPoint(0, 0) << false << QPoint(0, 0) << true << false << QPoint(0, 0);
		QTest::newRow("monitor offset: the position relative to it")
			<< QPoint(50, 60) << QPoint(10, 20) << true << QPoint(0, 0) << true << true << QPoint(40, 40);
	}

	void cursorMove()
	{
		QFETCH(QPoint, cursor);
		QFETCH(QPoint, offset);
		QFETCH(bool, positionUpdates);
		QFETCH(QPoint, lastSent);
		QFETCH(bool, moved);
		QFETCH(bool, pending);
		QFETCH(QPoint, position);

		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, desktop));
		vncClientTestAccess::options(client, false, false, true, offset.x(), offset.y());
		vncClientTestAccess::setCursorState(client, positionUpdates, lastSent.x(), lastSent.y());
		QVERIFY(placeCursor(cursor.x(), cursor.y()));
		client.UpdateCursorPos();
		QCOMPARE(vncClientTestAccess::cursorMoved(client), moved);
		int x = 0;
		int y = 0;
		QCOMPARE(vncClientTestAccess::cursorPending(client, x, y), pending);
		QCOMPARE(QPoint(x, y), position);
	}
};

QTEST_GUILESS_MAIN(IvncUpdateRequestsTest)
#include "tst_IvncUpdateRequests.moc"
