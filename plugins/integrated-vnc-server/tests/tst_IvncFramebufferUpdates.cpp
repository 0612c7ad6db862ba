// The framebuffer update messages a client writes for one batch of changes, read back from a real
// loopback socket: the rectangle count of the header against what follows, copy, cache and cache-list
// rectangles, the cursor position, clipping to the framebuffer, LastRect, the colour map; and the client's
// update tracking: WantsUpdate with its idle poll, the first incremental request, the input rights, the
// server's input question, and the end of a client whose update thread waits. Under Wine.
#include "IvncReferenceDecoder.h"
#include "IvncTestDesktop.h"
#include "LockOrder.h"
#include "ServerSettings.h"
#include "SimpleUpdateTracker.h"
#include "TestTimeout.h"
#include "VSocket.h"
#include "vncClient.h"
#include "vncClientUpdateThread.h"
#include "vncDesktopThread.h"
#include "vncServer.h"

#include <QTest>

#include <winsock2.h>

#include <zlib.h>

#include <chrono>
#include <iterator>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 200;
constexpr int Height = 100;
constexpr int ReadBoundMs = 10000;
constexpr int32_t EncodingCopyRect = 1;
constexpr int32_t EncodingCache = int32_t(0xFFFF0000);
constexpr int32_t EncodingCacheZip = int32_t(0xFFFF0007);
constexpr int32_t EncodingPointerPos = -232;
constexpr int32_t EncodingLastRect = -224;

uint16_t get16(const uint8_t* p)
{
	return uint16_t((p[0] << 8) | p[1]);
}

uint32_t get32(const uint8_t* p)
{
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// n rectangles of 10 x 10 in one row, 10 pixels apart
rfb::Region2D row(int n, int top)
{
	rfb::Region2D region;
	for (int i = 0; i < n; ++i) {
		region.assign_union(rfb::Region2D(rfb::Rect(i * 20, top, i * 20 + 10, top + 10)));
	}
	return region;
}

// a client on one end of a loopback connection, the test reading the other
class Connection
{
public:
	Connection()
	{
		WSADATA data;
		WSAStartup(MAKEWORD(2, 2), &data);
		SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
		sockaddr_in address {};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		int length = sizeof(address);
		bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
		getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
		closesocket(probe);
		m_port = ntohs(address.sin_port);
		m_listener.CreateIPV4();
		m_listener.BindIPV4(m_port, true);
		m_listener.ListenIPV4();
		m_peer = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		address.sin_port = htons(uint16_t(m_port));
		::connect(m_peer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
		accepted = m_listener.Accept();
	}
	~Connection()
	{
		closesocket(m_peer);
		WSACleanup();
	}

	// what arrived until nothing more came for a moment
	std::vector<uint8_t> received(int quietMs = 300)
	{
		std::vector<uint8_t> bytes;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadBoundMs);
		while (std::chrono::steady_clock::now() < deadline) {
			fd_set readable;
			FD_ZERO(&readable);
			FD_SET(m_peer, &readable);
			timeval wait {0, quietMs * 1000};
			if (select(0, &readable, nullptr, nullptr, &wait) <= 0) {
				break;
			}
			char chunk[65536];
			const int n = recv(m_peer, chunk, sizeof(chunk), 0);
			if (n <= 0) {
				break;
			}
			bytes.insert(bytes.end(), chunk, chunk + n);
		}
		return bytes;
	}

	// the other end closed the connection within the bound
	bool peerClosed()
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadBoundMs);
		while (std::chrono::steady_clock::now() < deadline) {
			fd_set readable;
			FD_ZERO(&readable);
			FD_SET(m_peer, &readable);
			timeval wait {0, 100 * 1000};
			if (select(0, &readable, nullptr, nullptr, &wait) > 0) {
				char chunk[4096];
				const int n = recv(m_peer, chunk, sizeof(chunk), 0);
				if (n <= 0) {
					return true;
				}
			}
		}
		return false;
	}

	VSocket* accepted = nullptr;

private:
	VSocket m_listener;
	SOCKET m_peer = INVALID_SOCKET;
	int m_port = 0;
};

// what one update carried
struct Parsed
{
	uint32_t announced = 0;
	int rects = 0;
	int copies = 0;
	int caches = 0;
	int cacheLists = 0;
	int cacheListEntries = 0;
	int raws = 0;
	int positions = 0;
	bool lastRect = false;
	std::string error;
	std::vector<rfb::Rect> rawRects;
};

Parsed parseUpdate(const std::vector<uint8_t>& bytes)
{
	Parsed parsed;
	if (bytes.size() < 4 || bytes[0] != 0) {
		parsed.error = "no update header";
		return parsed;
	}
	parsed.announced = get16(bytes.data() + 2);
	size_t at = 4;
	while (at < bytes.size()) {
		if (bytes.size() - at < 12) {
			parsed.error = "a cut rectangle header";
			return parsed;
		}
		const uint8_t* h = bytes.data() + at;
		const int w = get16(h + 4);
		const int hh = get16(h + 6);
		const auto encoding = int32_t(get32(h + 8));
		at += 12;
		size_t payload = 0;
		if (encoding == 0) {
			payload = size_t(w) * size_t(hh) * 4;
			++parsed.raws;
			parsed.rawRects.emplace_back(get16(h), get16(h + 2), get16(h) + w, get16(h + 2) + hh);
		} else if (encoding == EncodingCopyRect) {
			payload = 4;
			++parsed.copies;
		} else if (encoding == EncodingCache) {
			payload = 2;
			++parsed.caches;
		} else if (encoding == EncodingCacheZip) {
			const uint32_t length = bytes.size() - at >= 4 ? get32(bytes.data() + at) : 0;
			payload = 4 + length;
			++parsed.cacheLists;
			std::vector<uint8_t> entries(size_t(get16(h)) * 8);
			uLongf size = uLongf(entries.size());
			if (bytes.size() - at >= payload &&
				uncompress(entries.data(), &size, bytes.data() + at + 4, uLong(length)) == Z_OK) {
				parsed.cacheListEntries = int(size / 8);
			}
		} else if (encoding == EncodingPointerPos) {
			++parsed.positions;
		} else if (encoding == EncodingLastRect) {
			parsed.lastRect = true;
			if (at != bytes.size()) {
				parsed.error = "bytes after the last rectangle";
			}
			return parsed;
		} else {
			parsed.error = "encoding " + std::to_string(encoding);
			return parsed;
		}
		if (bytes.size() - at < payload) {
			parsed.error = "a cut rectangle";
			return parsed;
		}
		at += payload;
		++parsed.rects;
	}
	return parsed;
}

rfbPixelFormat localFormat()
{
	IvncTestDesktop desktop(1, 1);
	return desktop.GetLocalFormat();
}

} // namespace

// reaches into a client as its protocol thread would
class vncClientTestAccess
{
public:
	static bool attach(vncClient& client, VSocket* socket, vncClientDesktop* desktop, uint32_t encoding)
	{
		client.m_socket = socket;
		if (client.SetDesktop(desktop) == FALSE) {
			return false;
		}
		client.m_screenRect = desktop->GetScaledRect();
		client.m_scale = 1;
		client.m_screenReady = true;
		return client.m_encodemgr.SetEncoding(encoding, false) && client.m_encodemgr.SetClientFormat(localFormat());
	}
	static void setSizeReports(vncClient& client, bool extended, bool newSize)
	{
		client.m_useNewSWSize = !extended && newSize;
		client.m_useExtDesktopSize = extended;
		client.m_extDesktopSizeAllowed = true;
		client.m_newSizePending = true;
		client.m_newWidth = Width;
		client.m_newHeight = Height;
	}
	static void setCache(vncClient& client, bool enabled)
	{
		client.m_cacheEnabled = enabled;
	}
	static void setCursorPosition(vncClient& client, int x, int y)
	{
		client.m_cursorPosPending = true;
		client.m_cursorX = x;
		client.m_cursorY = y;
	}
	static void clearRequest(vncClient& client)
	{
		client.m_incrRgn.clear();
	}
	static void setRemoteInput(vncClient& client)
	{
		client.m_remoteInput = true;
	}
	static void setRunning(vncClient& client)
	{
		client.m_running = true;
	}
	static vncClientUpdateThread* updateThread(vncClient& client)
	{
		return client.m_updateThread;
	}
};

// a server whose authorised list holds clients that have no connection
class vncServerTestAccess
{
public:
	static void authorise(vncServer& server, vncClientId id, vncClient* client)
	{
		omni_mutex_lock locker(server.m_clientsLock);
		server.m_clients.add(id, client);
		server.m_clients.authorise(id);
		++server.m_authorisedCount;
	}
	static void remove(vncServer& server, vncClientId id)
	{
		omni_mutex_lock locker(server.m_clientsLock);
		server.m_clients.remove(id);
		--server.m_authorisedCount;
	}
};

class IvncFramebufferUpdatesTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		setServerSettings(&m_settings);
		// debug builds check that every framebuffer message is sent under the update lock
		LockOrder::setEnforced(true);
	}

	void headerCount_data()
	{
		QTest::addColumn<int>("copied");
		QTest::addColumn<int>("cached");
		QTest::addColumn<int>("changed");
		QTest::addColumn<bool>("cache");
		QTest::addColumn<bool>("position");
		QTest::addColumn<int>("announced");
		QTest::addColumn<int>("copies");
		QTest::addColumn<int>("caches");
		QTest::addColumn<int>("cacheListEntries");
		QTest::addColumn<int>("raws");
		// -1: nothing is sent
		QTest::newRow("nothing: no message") << 0 << 0 << 0 << false << false << -1 << 0 << 0 << 0 << 0;
		QTest::newRow("a cursor position alone") << 0 << 0 << 0 << false << true << 1 << 0 << 0 << 0 << 0;
		QTest::newRow("three changed") << 0 << 0 << 3 << false << false << 3 << 0 << 0 << 0 << 3;
		QTest::newRow("two copied") << 2 << 0 << 0 << false << false << 2 << 2 << 0 << 0 << 0;
		QTest::newRow("five cached as five") << 0 << 5 << 0 << true << false << 5 << 0 << 5 << 0 << 0;
		QTest::newRow("six cached as one list") << 0 << 6 << 0 << true << false << 1 << 0 << 0 << 6 << 0;
		QTest::newRow("cached without the cache: coded") << 0 << 2 << 0 << false << false << 2 << 0 << 0 << 0 << 2;
		QTest::newRow("copied, cached, changed and the cursor")
			<< 1 << 2 << 3 << true << true << 7 << 1 << 2 << 0 << 3;
	}

	void headerCount()
	{
		QFETCH(int, copied);
		QFETCH(int, cached);
		QFETCH(int, changed);
		QFETCH(bool, cache);
		QFETCH(bool, position);
		QFETCH(int, announced);
		QFETCH(int, copies);
		QFETCH(int, caches);
		QFETCH(int, cacheListEntries);
		QFETCH(int, raws);
		Connection connection;
		QVERIFY(connection.accepted != nullptr);
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, connection.accepted, &desktop, vncEncodeMgr::EncodingRaw));
		vncClientTestAccess::setCache(client, cache);
		if (position) {
			vncClientTestAccess::setCursorPosition(client, 12, 34);
		}
		rfb::SimpleUpdateTracker update(true);
		if (copied > 0) {
			update.add_copied(row(copied, 60), rfb::Point(0, 40));
		}
		if (cached > 0) {
			update.add_cached(row(cached, 30));
		}
		if (changed > 0) {
			update.add_changed(row(changed, 0));
		}
		BOOL sent = FALSE;
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			const LockOrder::UpdateLockHeld held;
			sent = client.SendUpdate(update);
		}
		const auto bytes = connection.received();
		if (announced < 0) {
			QVERIFY(sent == FALSE);
			QVERIFY(bytes.empty());
			return;
		}
		QVERIFY(sent != FALSE);
		QVERIFY(update.is_empty());
		const Parsed parsed = parseUpdate(bytes);
		QVERIFY2(parsed.error.empty(), parsed.error.c_str());
		QCOMPARE(int(parsed.announced), announced);
		QCOMPARE(parsed.rects, announced);
		QCOMPARE(parsed.copies, copies);
		QCOMPARE(parsed.caches, caches);
		QCOMPARE(parsed.cacheLists, cacheListEntries > 0 ? 1 : 0);
		QCOMPARE(parsed.cacheListEntries, cacheListEntries);
		QCOMPARE(parsed.raws, raws);
		QCOMPARE(parsed.positions, position ? 1 : 0);
	}

	// what lies off the framebuffer is neither counted nor sent
	void clippedToTheFramebuffer()
	{
		Connection connection;
		QVERIFY(connection.accepted != nullptr);
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, connection.accepted, &desktop, vncEncodeMgr::EncodingRaw));
		rfb::SimpleUpdateTracker update(true);
		update.add_changed(rfb::Region2D(rfb::Rect(Width - 10, Height - 10, Width + 30, Height + 30)));
		update.add_changed(rfb::Region2D(rfb::Rect(Width + 50, 0, Width + 60, 10)));
		// a copy whose source lies off the screen (from x -5) is sent as changed area
		update.add_copied(rfb::Region2D(rfb::Rect(0, 0, 10, 10)), rfb::Point(5, 0));
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			const LockOrder::UpdateLockHeld held;
			QVERIFY(client.SendUpdate(update));
		}
		const Parsed parsed = parseUpdate(connection.received());
		QVERIFY2(parsed.error.empty(), parsed.error.c_str());
		QCOMPARE(int(parsed.announced), parsed.rects);
		QCOMPARE(parsed.copies, 0);
		QCOMPARE(parsed.raws, 2);
		for (const auto& rect : parsed.rawRects) {
			QVERIFY(rect.right <= Width && rect.bottom <= Height);
		}
	}

	// an encoder that cannot tell its count: 0xFFFF, and the rectangles end with LastRect
	void undeterminedCountEndsWithLastRect()
	{
		Connection connection;
		QVERIFY(connection.accepted != nullptr);
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, connection.accepted, &desktop, vncEncodeMgr::EncodingTight));
		client.EncodeManager().EnableLastRect(true);
		rfb::SimpleUpdateTracker update(true);
		update.add_changed(rfb::Region2D(rfb::Rect(0, 0, Width, Height)));
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			const LockOrder::UpdateLockHeld held;
			QVERIFY(client.SendUpdate(update));
		}
		const auto bytes = connection.received();
		QVERIFY(bytes.size() > 4);
		QCOMPARE(int(get16(bytes.data() + 2)), 0xFFFF);
		IvncReferenceDecoder decoder(Width, Height, localFormat());
		QVERIFY2(decoder.decode(bytes.data() + 4, bytes.size() - 4, IvncReferenceDecoder::LastRectMode),
				 decoder.error().c_str());
		// not a stray byte after the end
		QCOMPARE(decoder.consumed(), bytes.size() - 4);
	}

	void colourMapEntry_data()
	{
		QTest::addColumn<int>("red");
		QTest::addColumn<int>("green");
		QTest::addColumn<int>("blue");
		QTest::addColumn<QByteArray>("wire");
		QTest::newRow("orange") << 255 << 128 << 0 << QByteArray::fromHex("ff0080000000");
		QTest::newRow("black") << 0 << 0 << 0 << QByteArray::fromHex("000000000000");
		QTest::newRow("white") << 255 << 255 << 255 << QByteArray::fromHex("ff00ff00ff00");
		QTest::newRow("one step each") << 1 << 2 << 3 << QByteArray::fromHex("010002000300");
	}

	void colourMapEntry()
	{
		QFETCH(int, red);
		QFETCH(int, green);
		QFETCH(int, blue);
		QFETCH(QByteArray, wire);
		uint8_t out[6] = {};
		rfb::PaletteEntry colour {};
		colour.red = uint8_t(red);
		colour.green = uint8_t(green);
		colour.blue = uint8_t(blue);
		vncClient::PutColourMapEntry(out, colour);
		QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), 6).toHex(), wire.toHex());
	}

	// an 8-bit viewer on the true-colour screen: the colour map first, then an update of colour-map indices,
	// which the reference decoder reads and the map turns back into the screen's colours as far as 3, 3
	// and 2 bits keep them
	void colourMapViewer()
	{
		Connection connection;
		QVERIFY(connection.accepted != nullptr);
		IvncTestDesktop desktop(Width, Height);
		const uint32_t colours[] = {0xff8000, 0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x000000, 0x6090c0};
		for (int y = 0; y < Height; ++y) {
			for (int x = 0; x < Width; ++x) {
				desktop.setPixel(x, y, colours[(x / 10 + y / 10) % std::size(colours)]);
			}
		}
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, connection.accepted, &desktop, vncEncodeMgr::EncodingRaw));
		rfbPixelFormat eightBit {};
		eightBit.bitsPerPixel = 8;
		eightBit.depth = 8;
		eightBit.trueColour = 0;
		QVERIFY(client.EncodeManager().SetClientFormat(eightBit));
		rfb::SimpleUpdateTracker update(true);
		update.add_changed(rfb::Region2D(rfb::Rect(0, 0, Width, Height)));
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			const LockOrder::UpdateLockHeld held;
			QVERIFY(client.SendPalette());
			QVERIFY(client.SendUpdate(update));
		}
		const auto bytes = connection.received();
		constexpr size_t MapSize = 6 + 256 * 6;
		QVERIFY(bytes.size() > MapSize + 4);
		QCOMPARE(int(bytes[0]), 1);
		QCOMPARE(int(get16(bytes.data() + 2)), 0);
		QCOMPARE(int(get16(bytes.data() + 4)), 256);
		const uint8_t* update0 = bytes.data() + MapSize;
		QCOMPARE(int(update0[0]), 0);
		IvncReferenceDecoder decoder(Width, Height, eightBit);
		QVERIFY2(decoder.decode(update0 + 4, bytes.size() - MapSize - 4, get16(update0 + 2)), decoder.error().c_str());
		QCOMPARE(decoder.consumed(), bytes.size() - MapSize - 4);
		const auto quantised = [](uint32_t rgb, int shift, int max) {
			return int((((rgb >> shift) & 0xff) * max + 127) / 255) * 255 / max;
		};
		for (int y = 0; y < Height; y += 5) {
			for (int x = 0; x < Width; x += 5) {
				const uint32_t index = decoder.pixel(x, y);
				QVERIFY(index < 256);
				const uint8_t* entry = bytes.data() + 6 + index * 6;
				// the low bytes are 0, the high bytes the map's colour
				QVERIFY(entry[1] == 0 && entry[3] == 0 && entry[5] == 0);
				const uint32_t colour = colours[(x / 10 + y / 10) % std::size(colours)];
				const QString where = QStringLiteral("%1,%2 index %3").arg(x).arg(y).arg(index);
				QVERIFY2(int(entry[0]) == quantised(colour, 16, 7), qPrintable(where));
				QVERIFY2(int(entry[2]) == quantised(colour, 8, 7), qPrintable(where));
				QVERIFY2(int(entry[4]) == quantised(colour, 0, 3), qPrintable(where));
			}
		}
	}

	void sizeReportKeepsTheBatch_data()
	{
		QTest::addColumn<bool>("extended");
		QTest::addColumn<int32_t>("encoding");
		QTest::newRow("ExtendedDesktopSize") << true << int32_t(-308);
		QTest::newRow("NewFBSize") << false << int32_t(-223);
		// neither: nothing answers the request, which the update thread therefore keeps
		QTest::newRow("no size report") << false << int32_t(0);
	}

	// a pending size report goes out alone; the changes of its batch wait in the client's tracker and
	// go out with the next update
	void sizeReportKeepsTheBatch()
	{
		QFETCH(bool, extended);
		QFETCH(int32_t, encoding);
		Connection connection;
		QVERIFY(connection.accepted != nullptr);
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, connection.accepted, &desktop, vncEncodeMgr::EncodingRaw));
		vncClientTestAccess::setSizeReports(client, extended, encoding != 0);
		const rfb::Region2D changes = row(3, 0);
		rfb::SimpleUpdateTracker update(true);
		update.add_changed(changes);
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			const LockOrder::UpdateLockHeld held;
			QCOMPARE(client.SendUpdate(update) != FALSE, encoding != 0);
			QVERIFY(update.is_empty());
			QVERIFY(client.IsNewSizePending() == false);
			QVERIFY(client.UpdateTracker().get_changed_region().equals(changes));
		}
		auto bytes = connection.received();
		if (encoding == 0) {
			QVERIFY(bytes.empty());
		} else {
			QVERIFY(bytes.size() >= 16);
			QCOMPARE(int(bytes[0]), 0);
			QCOMPARE(int(get16(bytes.data() + 2)), 1);
			QCOMPARE(int32_t(get32(bytes.data() + 12)), encoding);
			QCOMPARE(int(get16(bytes.data() + 8)), Width);
			QCOMPARE(int(get16(bytes.data() + 10)), Height);
			QCOMPARE(int(bytes.size()), extended ? 4 + 12 + 4 + 16 : 4 + 12);
		}
		{
			omni_mutex_lock locker(desktop.UpdateLock());
			const LockOrder::UpdateLockHeld held;
			client.UpdateTracker().flush_update(update, rfb::Region2D(rfb::Rect(0, 0, Width, Height)));
			QVERIFY(client.SendUpdate(update));
		}
		const Parsed parsed = parseUpdate(connection.received());
		QVERIFY2(parsed.error.empty(), parsed.error.c_str());
		QCOMPARE(parsed.raws, 3);
	}

	// a viewer without a request is asked 300 times for nothing; the 301st question makes a request of its
	// own for the 10 x 10 area at the origin, which, as every non-incremental request, brings the viewer
	// its whole view; then the count starts again
	void idlePoll()
	{
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(client.SetDesktop(&desktop));
		client.SetScreenReady();
		for (int round = 0; round < 2; ++round) {
			const int fullScreenRequests = desktop.fullScreenRequests;
			for (int call = 1; call <= vncClient::IdlePollLimit; ++call) {
				QVERIFY(client.WantsUpdate() == false);
			}
			QVERIFY(client.RequestedRegion().is_empty());
			QVERIFY(client.UpdateTracker().is_empty());
			QCOMPARE(int(desktop.fullScreenRequests), fullScreenRequests);
			QVERIFY(client.WantsUpdate() == false);
			const rfb::Region2D view(rfb::Rect(0, 0, Width, Height));
			QVERIFY(client.RequestedRegion().equals(view));
			QVERIFY(client.UpdateTracker().get_changed_region().equals(view));
			QCOMPARE(int(desktop.fullScreenRequests), fullScreenRequests + 1);
			// a request that stays pending makes no new one, however often the question comes
			client.ClearUpdateTracker();
			for (int call = 1; call <= 2 * vncClient::IdlePollLimit; ++call) {
				QVERIFY(client.WantsUpdate());
			}
			QCOMPARE(int(desktop.fullScreenRequests), fullScreenRequests + 1);
			// the update went out: no request again
			omni_mutex_lock locker(desktop.UpdateLock());
			vncClientTestAccess::clearRequest(client);
		}
	}

	void wantsUpdate_data()
	{
		QTest::addColumn<bool>("changeInRequest");
		QTest::addColumn<bool>("captured");
		QTest::addColumn<bool>("wants");
		QTest::newRow("changes waiting in the request: no") << true << true << false;
		QTest::newRow("a request with nothing found yet: yes") << false << true << true;
		// its update thread holds the changes back until the capture loop has passed once since it came
		QTest::newRow("changes waiting, no capture pass since the client came: yes") << true << false << true;
	}

	void wantsUpdate()
	{
		QFETCH(bool, changeInRequest);
		QFETCH(bool, captured);
		QFETCH(bool, wants);
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(client.SetDesktop(&desktop));
		if (captured) {
			client.SetScreenReady();
		}
		omni_mutex_lock locker(desktop.UpdateLock());
		// the first request, incremental or not, is served as a full one
		const unsigned char first[10] = {3, 1, 0, 0, 0, 0, 0, 10, 0, 10};
		QVERIFY(client.HandleUpdateRequest(first));
		QVERIFY(client.UpdateTracker().get_changed_region().equals(rfb::Region2D(rfb::Rect(0, 0, Width, Height))));
		if (changeInRequest == false) {
			client.ClearUpdateTracker();
		}
		QCOMPARE(client.WantsUpdate(), wants);
	}

	void inputRights()
	{
		vncClient client;
		client.EnableKeyboard(false);
		client.EnableKeyboard(true);
		QVERIFY(client.IsKeyboardEnabled() == false);
		client.EnablePointer(true);
		QVERIFY(client.IsPointerEnabled());
		client.EnablePointer(false);
		client.EnablePointer(true);
		QVERIFY(client.IsPointerEnabled() == false);
	}

	void anyClientSentInput()
	{
		auto server = std::make_unique<vncServer>();
		vncClient first;
		vncClient second;
		vncServerTestAccess::authorise(*server, 1, &first);
		vncServerTestAccess::authorise(*server, 2, &second);
		vncClientTestAccess::setRemoteInput(first);
		vncClientTestAccess::setRemoteInput(second);
		// each question takes the first raised flag only
		QVERIFY(server->AnyClientSentInput());
		QVERIFY(second.TakeRemoteInputFlag());
		vncClientTestAccess::setRemoteInput(second);
		QVERIFY(server->AnyClientSentInput());
		QVERIFY(server->AnyClientSentInput() == false);
		vncServerTestAccess::remove(*server, 1);
		vncServerTestAccess::remove(*server, 2);
	}

	// the update thread waits without a limit for its first work; the client's end still joins it
	void destroyedWhileTheUpdateThreadWaits()
	{
		desktopThreadRunning = 1;
		IvncTestDesktop desktop(Width, Height);
		auto client = std::make_unique<vncClient>();
		QVERIFY(client->SetDesktop(&desktop));
		vncClientTestAccess::setRunning(*client);
		client->TriggerUpdateThread();
		vncClientUpdateThread* thread = vncClientTestAccess::updateThread(*client);
		QVERIFY(thread != nullptr);
		// opening the gate returns once the thread has parked: it waits now
		client->EnableProtocol();
		QVERIFY(thread->HasEnded() == false);
		auto ended = std::async(std::launch::async, [&client] { client.reset(); });
		QCOMPARE(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
		desktopThreadRunning = 0;
	}

	// a gate that cannot close because the update thread does not park in time: the connection ends
	// instead of the caller changing the client under an update
	void parkTimeoutEndsTheConnection()
	{
		desktopThreadRunning = 1;
		qputenv(TestTimeout::variable("IVNC_UPDATE_PARK").constData(), "300");
		Connection connection;
		QVERIFY(connection.accepted != nullptr);
		IvncTestDesktop desktop(Width, Height);
		vncClient client;
		QVERIFY(vncClientTestAccess::attach(client, connection.accepted, &desktop, vncEncodeMgr::EncodingRaw));
		vncClientTestAccess::setRunning(client);
		client.TriggerUpdateThread();
		client.EnableProtocol();
		{
			// held twice: the park wait gives it back once, so the update thread cannot take it and park
			omni_mutex_lock outer(desktop.UpdateLock());
			omni_mutex_lock inner(desktop.UpdateLock());
			client.DisableProtocol_no_mutex();
		}
		QCOMPARE(connection.peerClosed(), true);
		qunsetenv(TestTimeout::variable("IVNC_UPDATE_PARK").constData());
		client.StopUpdateThread();
		desktopThreadRunning = 0;
	}

private:
	ServerSettings m_settings;
};

QTEST_GUILESS_MAIN(IvncFramebufferUpdatesTest)
#include "tst_IvncFramebufferUpdates.moc"
