// Where a toast's parts go: lone texts in the middle, limits of the notification area, wrapping and the close button.
#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include "ToastLayout.h"

namespace {

ToastLayout::Input defaultInput(const QString& title, const QString& text)
{
	ToastLayout::Input input;
	input.title = title;
	input.text = text;
	input.titleFont = QApplication::font();
	input.titleFont.setWeight(QFont::Bold);
	input.textFont = QApplication::font();
	input.iconSize = QSize(18, 18);
	input.iconSeparatorWidth = 2;
	input.closeButtonSize = QSize(24, 24);
	input.durationBarHeight = 4;
	input.margins = QMargins(20, 18, 10, 18);
	input.iconMargins = QMargins(0, 0, 15, 0);
	input.iconSectionMargins = QMargins(0, 0, 15, 0);
	input.textSectionMargins = QMargins(0, 0, 15, 0);
	input.closeButtonMargins = QMargins(0, -8, 0, -8);
	input.textSectionSpacing = 8;
	input.minimumSize = QSize(0, 0);
	input.maximumSize = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
	return input;
}

const auto LongText = QStringLiteral("The service could not be restarted because another restart is still running on this computer");

}


class tst_ToastLayout : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void loneTextSitsInTheMiddle_data()
	{
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("durationBar");

		QTest::newRow("title only") << "Service control" << "" << true;
		QTest::newRow("text only") << "" << "Restarting the service" << true;
		QTest::newRow("title only, no duration bar") << "Service control" << "" << false;
		QTest::newRow("title only, tall notification") << "Service control" << "" << true;
	}

	void loneTextSitsInTheMiddle()
	{
		QFETCH(QString, title);
		QFETCH(QString, text);
		QFETCH(bool, durationBar);

		auto input = defaultInput(title, text);
		input.showDurationBar = durationBar;
		if (QByteArray(QTest::currentDataTag()).contains("tall"))
		{
			input.minimumSize = QSize(0, 200);
		}
		const auto layout = ToastLayout::compute(input);

		const auto label = title.isEmpty() ? layout.text : layout.title;
		QVERIFY(label.height() > 0);
		// the same room above the label as between it and the duration bar (or the bottom), give or take rounding
		const auto below = layout.durationBarTop - label.bottom() - 1;
		QVERIFY2(qAbs(label.top() - below) <= 1, qPrintable(QStringLiteral("%1 above, %2 below").arg(label.top()).arg(below)));
		QCOMPARE(layout.durationBarTop, layout.area.height() - (durationBar ? 4 : 0));
	}

	void titleAboveText()
	{
		const auto layout = ToastLayout::compute(defaultInput(QStringLiteral("Service control"), QStringLiteral("Restarting")));
		QCOMPARE(layout.text.top(), layout.title.bottom() + 1 + 8);
		QCOMPARE(layout.title.left(), layout.text.left());
		QCOMPARE(layout.title.left(), 20);
		// the close button sits in the top right corner, its own margins pulling it up
		QCOMPARE(layout.closeButton, QPoint(layout.area.width() - 24 - 10, 10));
		QVERIFY(layout.wordWrap == false);
	}

	void limits_data()
	{
		QTest::addColumn<QSize>("minimum");
		QTest::addColumn<QSize>("maximum");
		QTest::addColumn<bool>("wraps");

		const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
		QTest::newRow("too wide: the text wraps into the maximum width") << QSize(0, 0) << QSize(250, QWIDGETSIZE_MAX) << true;
		QTest::newRow("too low: the text wraps to fill the minimum height") << QSize(0, 150) << unlimited << true;
		QTest::newRow("too narrow: the area widens") << QSize(1500, 0) << unlimited << false;
		QTest::newRow("too high: the area is cut") << QSize(0, 0) << QSize(QWIDGETSIZE_MAX, 30) << false;
		QTest::newRow("fixed size") << QSize(300, 80) << QSize(300, 80) << true;
	}

	void limits()
	{
		QFETCH(QSize, minimum);
		QFETCH(QSize, maximum);
		QFETCH(bool, wraps);

		auto input = defaultInput(QStringLiteral("Service control"), LongText);
		input.showIcon = true;
		input.minimumSize = minimum;
		input.maximumSize = maximum;
		const auto layout = ToastLayout::compute(input);

		QVERIFY(layout.area.width() >= minimum.width() && layout.area.width() <= maximum.width());
		QVERIFY(layout.area.height() >= minimum.height() && layout.area.height() <= maximum.height());
		QCOMPARE(layout.wordWrap, wraps);

		// wrapped or not, the text column holds the text at the height the layout gave it
		const QFontMetrics metrics(input.textFont);
		const auto needed = metrics.boundingRect(QRect(0, 0, layout.text.width(), 0), Qt::TextWordWrap, LongText).height();
		QCOMPARE(layout.text.height(), wraps ? needed : metrics.boundingRect(LongText).height());
		if (wraps)
		{
			QVERIFY(layout.text.height() > metrics.height());
		}
		// the text column ends before the close button
		QVERIFY(layout.text.right() < layout.closeButton.x());
	}

};


QTEST_MAIN(tst_ToastLayout)
#include "tst_ToastLayout.moc"
