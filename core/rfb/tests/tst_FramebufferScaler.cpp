// Thumbnails made in the calling thread: averages of the screen pixels each thumbnail pixel covers,
// close to Qt's smooth scaling, and a rescale of a changed rectangle that gives the whole thumbnail anew.
#include <QRandomGenerator>
#include <QTest>

#include "FramebufferScaler.h"

namespace {

enum class Pattern {
	Solid,
	Checkers,
	Gradient,
	Noise
};

QImage screen(QSize size, Pattern pattern, quint32 seed = 1)
{
	QImage image(size, QImage::Format_RGB32);
	QRandomGenerator random(seed);
	for (int y = 0; y < size.height(); ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
		for (int x = 0; x < size.width(); ++x)
		{
			switch (pattern)
			{
			case Pattern::Solid: line[x] = qRgb(0x19, 0x8c, 0xb3); break;
			case Pattern::Checkers: line[x] = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); break;
			case Pattern::Gradient: line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128); break;
			case Pattern::Noise: line[x] = random.generate() | 0xff000000; break;
			}
		}
	}
	return image;
}

int largestDifference(const QImage& a, const QImage& b)
{
	int largest = 0;
	for (int y = 0; y < a.height(); ++y)
	{
		for (int x = 0; x < a.width(); ++x)
		{
			const auto p = a.pixel(x, y);
			const auto q = b.pixel(x, y);
			largest = std::max({largest, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
		}
	}
	return largest;
}

}

class tst_FramebufferScaler : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void scaled_data()
	{
		QTest::addColumn<QSize>("source");
		QTest::addColumn<QSize>("size");
		QTest::addColumn<Pattern>("pattern");
		QTest::addColumn<int>("tolerance");

		QTest::newRow("solid, a quarter") << QSize(640, 480) << QSize(160, 120) << Pattern::Solid << 0;
		QTest::newRow("solid, uneven") << QSize(1366, 768) << QSize(160, 90) << Pattern::Solid << 0;
		QTest::newRow("checkers average to grey") << QSize(640, 480) << QSize(160, 120) << Pattern::Checkers << 1;
		QTest::newRow("gradient, a quarter") << QSize(640, 480) << QSize(160, 120) << Pattern::Gradient << 2;
		QTest::newRow("gradient, uneven") << QSize(1920, 1080) << QSize(173, 97) << Pattern::Gradient << 3;
		QTest::newRow("same size") << QSize(64, 48) << QSize(64, 48) << Pattern::Noise << 0;
		QTest::newRow("one pixel") << QSize(64, 48) << QSize(1, 1) << Pattern::Gradient << 2;
		// more rows to a thumbnail row than 16-bit column sums hold, and more pixels to one than 32-bit sums
		QTest::newRow("tall reduction") << QSize(64, 1200) << QSize(16, 4) << Pattern::Gradient << 2;
		QTest::newRow("solid, one pixel of a huge screen") << QSize(4200, 4200) << QSize(1, 1) << Pattern::Solid << 0;
	}

	// as Qt's smooth scaling gives it
	void scaled()
	{
		QFETCH(QSize, source);
		QFETCH(QSize, size);
		QFETCH(Pattern, pattern);
		QFETCH(int, tolerance);

		const auto image = screen(source, pattern);
		QVERIFY(FramebufferScaler::canScale(image, size));
		const auto thumbnail = FramebufferScaler::scaled(image, size);
		QCOMPARE(thumbnail.size(), size);
		QCOMPARE(thumbnail.format(), image.format());
		const auto reference = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
		QVERIFY2(largestDifference(thumbnail, reference) <= tolerance,
				 qPrintable(QString::number(largestDifference(thumbnail, reference))));
		if (pattern == Pattern::Checkers)
		{
			QCOMPARE(qRed(thumbnail.pixel(3, 3)), 128);
		}
	}

	void others_data()
	{
		QTest::addColumn<QImage>("source");
		QTest::addColumn<QSize>("size");

		QTest::newRow("larger") << screen(QSize(160, 120), Pattern::Gradient) << QSize(320, 240);
		QTest::newRow("wider only") << screen(QSize(160, 120), Pattern::Gradient) << QSize(200, 60);
		QTest::newRow("not premultiplied")
			<< screen(QSize(160, 120), Pattern::Gradient).convertToFormat(QImage::Format_ARGB32) << QSize(80, 60);
		QTest::newRow("16 bits") << screen(QSize(160, 120), Pattern::Gradient).convertToFormat(QImage::Format_RGB16)
								 << QSize(80, 60);
	}

	// left to Qt
	void others()
	{
		QFETCH(QImage, source);
		QFETCH(QSize, size);

		QVERIFY(FramebufferScaler::canScale(source, size) == false);
		QCOMPARE(FramebufferScaler::scaled(source, size), source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
		QVERIFY(FramebufferScaler::canScale(source, QSize(0, 10)) == false);
	}

	void rescale_data()
	{
		QTest::addColumn<QSize>("size");
		QTest::addColumn<QRect>("changed");

		QTest::newRow("one pixel") << QSize(160, 120) << QRect(321, 200, 1, 1);
		QTest::newRow("the first pixel") << QSize(160, 120) << QRect(0, 0, 1, 1);
		QTest::newRow("the last pixel") << QSize(160, 120) << QRect(639, 479, 1, 1);
		QTest::newRow("a band of rows") << QSize(160, 120) << QRect(0, 96, 640, 16);
		QTest::newRow("uneven spans") << QSize(173, 97) << QRect(101, 37, 55, 91);
		QTest::newRow("on span edges") << QSize(3, 7) << QRect(213, 68, 214, 69);
		QTest::newRow("everything") << QSize(160, 120) << QRect(0, 0, 640, 480);
		QTest::newRow("reaching outside") << QSize(173, 97) << QRect(600, 400, 200, 200);
	}

	// the changed part, scaled again in place, gives what scaling the whole new screen gives
	void rescale()
	{
		QFETCH(QSize, size);
		QFETCH(QRect, changed);

		auto image = screen(QSize(640, 480), Pattern::Noise);
		auto thumbnail = FramebufferScaler::scaled(image, size);

		const auto patch = screen(changed.size(), Pattern::Noise, 2);
		for (int y = 0; y < patch.height(); ++y)
		{
			for (int x = 0; x < patch.width(); ++x)
			{
				if (image.rect().contains(changed.x() + x, changed.y() + y))
				{
					image.setPixel(changed.x() + x, changed.y() + y, patch.pixel(x, y));
				}
			}
		}
		QVERIFY(thumbnail != FramebufferScaler::scaled(image, size));

		FramebufferScaler::rescale(image, thumbnail, changed);
		QCOMPARE(thumbnail, FramebufferScaler::scaled(image, size));
	}

	// a thumbnail that does not belong to the screen is left as it is
	void rescaleRefusesOtherThumbnails()
	{
		const auto image = screen(QSize(64, 48), Pattern::Noise);
		auto thumbnail = screen(QSize(16, 12), Pattern::Solid).convertToFormat(QImage::Format_ARGB32);
		const auto before = thumbnail;
		FramebufferScaler::rescale(image, thumbnail, image.rect());
		QCOMPARE(thumbnail, before);

		auto empty = FramebufferScaler::scaled(image, QSize(16, 12));
		const auto unchanged = empty;
		FramebufferScaler::rescale(image, empty, QRect(100, 100, 5, 5));
		QCOMPARE(empty, unchanged);
	}

};

QTEST_GUILESS_MAIN(tst_FramebufferScaler)

#include "tst_FramebufferScaler.moc"
