// The library's messages as the servers log them: formatted, trimmed, and cut at the message length
// whatever the library hands over.
#include <QTest>

#include "LibVncServerGlue.h"

namespace {

QString formatted(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const auto message = LibVncServerGlue::formatLogMessage(format, args);
	va_end(args);
	return message;
}

}


class tst_LibVncServerGlue : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void formatLogMessage_data()
	{
		QTest::addColumn<QByteArray>("argument");
		QTest::addColumn<QString>("message");

		const auto longest = QByteArray(LibVncServerGlue::LogMessageLength - 2, 'x');
		QTest::newRow("line end trimmed") << QByteArray("client gone") << QStringLiteral("> client gone");
		QTest::newRow("empty") << QByteArray() << QStringLiteral(">");
		QTest::newRow("longest kept") << longest << QStringLiteral("> ") + QString::fromLatin1(longest);
		QTest::newRow("longer cut") << longest + "yyyy" << QStringLiteral("> ") + QString::fromLatin1(longest);
	}

	void formatLogMessage()
	{
		QFETCH(QByteArray, argument);
		QFETCH(QString, message);

		QCOMPARE(formatted("> %s\n", argument.constData()), message);
	}
};


QTEST_GUILESS_MAIN(tst_LibVncServerGlue)

#include "tst_LibVncServerGlue.moc"
