// The core's RFB client built for Windows, under Wine, against the Linux test-vnc-server on 127.0.0.1
// (started by with-linux-vnc-server.sh): it reads the server's test pattern to the pixel and sends input in
// order.
#include <QTest>

#include <memory>

#include "ConnectionTestSupport.h"
#include "RecordedInput.h"
#include "VncConnection.h"

namespace {

constexpr int StateTimeout = 60000;

}


class tst_VncConnectionToLinux : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		bool valid = false;
		m_port = qEnvironmentVariableIntValue("TALVO_TEST_VNC_SERVER_PORT", &valid);
		m_recordFile = qEnvironmentVariable("TALVO_TEST_VNC_SERVER_RECORD");
		QVERIFY2(valid && m_port > 0 && m_recordFile.isEmpty() == false,
				 "no Linux test-vnc-server: run this test through with-linux-vnc-server.sh");
	}

	void init()
	{
		m_connection = std::make_unique<VncConnection>();
		m_connection->setHost(QStringLiteral("127.0.0.1"));
		m_connection->setPort(m_port);
		m_connection->setControlFlag(VncConnection::ControlFlag::NoHostPing, true);
		// without cursor shapes the server paints its cursor into the picture, over the pattern's corner
		m_connection->setUseRemoteCursor(true);
		m_connection->start();
		QTRY_VERIFY_WITH_TIMEOUT(m_connection->state() == VncConnection::State::Connected, StateTimeout);
	}

	void cleanup()
	{
		m_connection.reset();
	}

	void readsTestPattern()
	{
		QString mismatch;
		QTRY_VERIFY2_WITH_TIMEOUT(ConnectionTestSupport::showsTestPattern(m_connection->image(), &mismatch),
								  qPrintable(mismatch), StateTimeout);
	}

	void sendsInput_data()
	{
		QTest::addColumn<QList<QList<int>>>("events");
		QTest::addColumn<QStringList>("recorded");

		// a key is {keysym, pressed}, a pointer event {x, y, buttons}
		QTest::newRow("key press and release")
			<< QList<QList<int>>{{0x61, 1}, {0x61, 0}}
			<< QStringList{RecordedInput::key(0x61, true), RecordedInput::key(0x61, false)};
		QTest::newRow("pointer move and click")
			<< QList<QList<int>>{{10, 20, 0}, {10, 20, 1}, {11, 21, 0}}
			<< QStringList{RecordedInput::pointer(10, 20, 0), RecordedInput::pointer(10, 20, 1),
						   RecordedInput::pointer(11, 21, 0)};
		QTest::newRow("keys and pointer interleaved")
			<< QList<QList<int>>{{0xffe1, 1}, {5, 6, 4}, {0x41, 1}, {0x41, 0}, {0xffe1, 0}}
			<< QStringList{RecordedInput::key(0xffe1, true), RecordedInput::pointer(5, 6, 4), RecordedInput::key(0x41, true),
						   RecordedInput::key(0x41, false), RecordedInput::key(0xffe1, false)};
	}

	void sendsInput()
	{
		QFETCH(QList<QList<int>>, events);
		QFETCH(QStringList, recorded);

		QTRY_VERIFY_WITH_TIMEOUT(m_connection->hasValidFramebuffer(), StateTimeout);

		RecordedInput input(m_recordFile);
		QStringList received;
		QVERIFY(input.record(m_connection.get(), [&]() {
			for (const auto& event : events)
			{
				if (event.size() == 2)
				{
					m_connection->keyEvent(unsigned(event[0]), event[1] != 0);
				}
				else
				{
					m_connection->mouseEvent(event[0], event[1], event[2]);
				}
			}
		}, &received));
		QCOMPARE(received, recorded);
	}

private:
	int m_port{0};
	QString m_recordFile;
	std::unique_ptr<VncConnection> m_connection;

};


QTEST_GUILESS_MAIN(tst_VncConnectionToLinux)
#include "tst_VncConnectionToLinux.moc"
