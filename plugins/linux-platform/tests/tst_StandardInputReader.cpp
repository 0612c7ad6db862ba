// Lines of a real process's standard input reach the reader's thread, and the reading ends cleanly.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "StandardInputReaderThread.h"

namespace {

constexpr int ProcessTimeout = 20000;
// far more than a reader needs to notice the end, far less than a hang
constexpr qint64 EndingBound = 5000;

const QByteArray EndOfInputMessage("failed to read from stdin or EOF reached");

QString echoProgram()
{
	return QCoreApplication::applicationDirPath() + QStringLiteral("/linux-platform-stdin-echo");
}

QStringList receivedLines(QProcess& process)
{
	QStringList lines;
	const auto output = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
	for (const auto& line : output)
	{
		if (line.startsWith(QStringLiteral("line:")))
		{
			lines.append(line.mid(5));
		}
	}
	return lines;
}

}


class tst_StandardInputReader : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void linesUntilEndOfInput_data()
	{
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<QStringList>("lines");

		const auto longLine = QByteArray(100000, 'x');
		const auto overLongLine = QByteArray(StandardInputReaderThread::MaxLineLength + 1, 'y');

		QTest::newRow("one line") << QByteArray("abc\n") << QStringList{QStringLiteral("abc")};
		QTest::newRow("last line without line feed") << QByteArray("first\nlast")
													 << QStringList{QStringLiteral("first"), QStringLiteral("last")};
		QTest::newRow("empty lines") << QByteArray("\n\nthird\n")
									 << QStringList{QString(), QString(), QStringLiteral("third")};
		QTest::newRow("invalid UTF-8") << QByteArray("\xff" "ok\n")
									   << QStringList{QString(QChar::ReplacementCharacter) + QStringLiteral("ok")};
		QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f\n") << QStringList{QStringLiteral("grüß")};
		QTest::newRow("line spanning many reads") << longLine + "\nnext\n"
												  << QStringList{QString::fromLatin1(longLine), QStringLiteral("next")};
		QTest::newRow("over-long line dropped") << overLongLine + "\nnext\n" << QStringList{QStringLiteral("next")};
		QTest::newRow("no input") << QByteArray() << QStringList();
	}

	void linesUntilEndOfInput()
	{
		QFETCH(QByteArray, input);
		QFETCH(QStringList, lines);

		QProcess process;
		process.start(echoProgram(), {});
		QVERIFY2(process.waitForStarted(ProcessTimeout), qPrintable(process.errorString()));

		process.write(input);
		process.closeWriteChannel();

		QVERIFY(process.waitForFinished(ProcessTimeout));
		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QCOMPARE(process.exitCode(), 0);
		QCOMPARE(receivedLines(process), lines);

		const auto errors = process.readAllStandardError();
		QCOMPARE(errors.count(EndOfInputMessage), 1);
		QCOMPARE(errors.contains("discarding stdin line longer than"), input.size() > StandardInputReaderThread::MaxLineLength);
	}

	// the owner stops reading while standard input stays open: the program must not hang in a read
	void deletingTheReaderEndsTheReading()
	{
		QProcess process;
		process.start(echoProgram(), {QStringLiteral("--first-line")});
		QVERIFY2(process.waitForStarted(ProcessTimeout), qPrintable(process.errorString()));

		process.write("token\n");
		QVERIFY(process.waitForBytesWritten(ProcessTimeout));

		QElapsedTimer timer;
		timer.start();
		QVERIFY(process.waitForFinished(ProcessTimeout));
		QVERIFY2(timer.elapsed() < EndingBound, qPrintable(QString::number(timer.elapsed())));

		QCOMPARE(process.state(), QProcess::NotRunning);
		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QCOMPARE(process.exitCode(), 0);
		QCOMPARE(receivedLines(process), QStringList{QStringLiteral("token")});
		QCOMPARE(process.readAllStandardError().contains(EndOfInputMessage), false);
	}
};


QTEST_GUILESS_MAIN(tst_StandardInputReader)
#include "tst_StandardInputReader.moc"
