// When a connection's encoded image may answer a framebuffer request: only an encoding of the very frame
// the request sees, with the same parameters. An image of an older frame is never handed out, however
// young, and one of the frame still shown is handed out however old.
#include <QTest>

#include "WebgateConnection.h"

using Parameters = WebgateConnection::EncoderParameters;
using Result = WebgateConnection::EncodingResult;

Q_DECLARE_METATYPE(WebgateConnection::EncoderParameters)

class tst_WebgateConnection : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void reuse_data()
	{
		QTest::addColumn<Parameters>("requested");
		QTest::addColumn<qint64>("resultFrame");
		QTest::addColumn<qint64>("requestFrame");
		QTest::addColumn<qint64>("age");
		QTest::addColumn<bool>("failed");
		QTest::addColumn<bool>("reusable");

		const Parameters png{{-1, -1}, "png", 0, 0};
		const auto age = WebgateConnection::MaximumResultAge;
		QTest::newRow("the frame shown, young") << png << qint64(7) << qint64(7) << qint64(10) << false << true;
		QTest::newRow("the frame shown, long ago") << png << qint64(7) << qint64(7) << age * 60 << false << true;
		QTest::newRow("a newer frame shown") << png << qint64(7) << qint64(8) << qint64(10) << false << false;
		QTest::newRow("frames no longer told apart") << png << qint64(7) << qint64(0) << qint64(10) << false << false;
		QTest::newRow("another size") << Parameters{{640, 360}, "png", 0, 0} << qint64(7) << qint64(7) << qint64(10) << false << false;
		QTest::newRow("another format") << Parameters{{-1, -1}, "jpeg", 0, 0} << qint64(7) << qint64(7) << qint64(10) << false << false;
		QTest::newRow("another compression") << Parameters{{-1, -1}, "png", 9, 0} << qint64(7) << qint64(7) << qint64(10) << false << false;
		QTest::newRow("another quality") << Parameters{{-1, -1}, "png", 0, 50} << qint64(7) << qint64(7) << qint64(10) << false << false;
		QTest::newRow("a failed encoding") << png << qint64(7) << qint64(7) << qint64(10) << true << false;
		QTest::newRow("no frame keys, young") << png << qint64(0) << qint64(0) << age << false << true;
		QTest::newRow("no frame keys, too old") << png << qint64(0) << qint64(0) << age + 1 << false << false;
		QTest::newRow("a frame told apart now") << png << qint64(0) << qint64(7) << qint64(10) << false << false;
	}

	void reuse()
	{
		QFETCH(Parameters, requested);
		QFETCH(qint64, resultFrame);
		QFETCH(qint64, requestFrame);
		QFETCH(qint64, age);
		QFETCH(bool, failed);
		QFETCH(bool, reusable);

		constexpr qint64 now = 1700000000000;
		Result result;
		result.imageData = failed ? QByteArray() : QByteArrayLiteral("\x89PNG");
		result.timestamp = now - age;
		result.frameKey = resultFrame;
		const Parameters encoded{{-1, -1}, "png", 0, 0};

		QCOMPARE(WebgateConnection::isReusable(result, encoded, requested, requestFrame, now), reusable);
	}
};


QTEST_GUILESS_MAIN(tst_WebgateConnection)

#include "tst_WebgateConnection.moc"
