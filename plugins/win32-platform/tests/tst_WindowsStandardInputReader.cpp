// Lines of a real Windows process's standard input pipe reach the reader's thread; the end of input is
// logged once and ends the reading, and a reader deleted while nothing arrives ends it within a bound.
#include <QProcess>
#include <QTest>

#include "StandardInputReaderThread.h"

namespace {

constexpr int ProcessTimeout = 60000;

const QString EndOfInputMessage = QStringLiteral("failed to read from stdin or EOF reached");

QString echoProgram()
{
	return QCoreApplication::applicationDirPath() + QStringLiteral("/win32-platform-stdin-echo.exe");
}

struct Output
{
	QStringList lines;
	QStringList logs;
};

Output parse(const QByteArray& output)
{
	Output result;
	for (auto line : QString::fromUtf8(output).split(QLatin1Char('\n')))
	{
		if (line.endsWith(QLatin1Char('\r')))
		{
			line.chop(1);
		}
		if (line.startsWith(QStringLiteral("line:")))
		{
			result.lines.append(line.mid(5));
		}
		else if (line.startsWith(QStringLiteral("log:")))
		{
			result.logs.append(line.mid(4));
		}
	}
	return result;
}

}


class tst_WindowsStandardInputReader : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void linesUntilEndOfInput_data()
	{
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<QStringList>("lines");

		const auto longLine = QByteArray(3 * StandardInputReaderThread::ReadChunkSize + 7, 'x');

		QTest::newRow("one line") << QByteArray("abc\n") << QStringList{QStringLiteral("abc")};
		QTest::newRow("empty lines") << QByteArray("\n\n") << QStringList{QString(), QString()};
		QTest::newRow("invalid UTF-8") << QByteArray("\xc3\x28\n")
									   << QStringList{QString(QChar::ReplacementCharacter) + QStringLiteral("(")};
		QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f\n") << QStringList{QStringLiteral("grüß")};
		QTest::newRow("last line without line feed") << QByteArray("last") << QStringList{QStringLiteral("last")};
		QTest::newRow("lines ending in CR LF") << QByteArray("first\r\nsecond\r\n")
											   << QStringList{QStringLiteral("first"), QStringLiteral("second")};
		QTest::newRow("line spanning several reads") << longLine + "\nnext\n"
													 << QStringList{QString::fromLatin1(longLine), QStringLiteral("next")};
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
		QVERIFY(input.isEmpty() || process.waitForBytesWritten(ProcessTimeout));
		process.closeWriteChannel();

		// the reader ends at the end of input and deletes itself, which ends the program
		QVERIFY(process.waitForFinished(ProcessTimeout));
		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QCOMPARE(process.exitCode(), 0);

		const auto output = parse(process.readAllStandardOutput());
		QCOMPARE(output.lines, lines);
		QCOMPARE(output.logs, QStringList{EndOfInputMessage});
	}

	// the owner stops the reading while standard input stays open and silent: the program must not wait
	// for input, nor end in a thread destroyed while it runs
	void stoppingWhileNothingArrives_data()
	{
		QTest::addColumn<QString>("mode");
		QTest::addColumn<QByteArray>("input");
		QTest::addColumn<QStringList>("lines");

		QTest::newRow("reader deleted") << "--delete-reader" << QByteArray() << QStringList();
		QTest::newRow("parent deleted") << "--delete-parent" << QByteArray() << QStringList();
		QTest::newRow("reader deleted after the first line") << "--first-line" << QByteArray("token\n")
															 << QStringList{QStringLiteral("token")};
	}

	void stoppingWhileNothingArrives()
	{
		QFETCH(QString, mode);
		QFETCH(QByteArray, input);
		QFETCH(QStringList, lines);

		QProcess process;
		process.start(echoProgram(), {mode});
		QVERIFY2(process.waitForStarted(ProcessTimeout), qPrintable(process.errorString()));
		if (input.isEmpty() == false)
		{
			process.write(input);
			QVERIFY(process.waitForBytesWritten(ProcessTimeout));
		}

		// the pipe stays open all the while: a reader that waited for input would never end
		QVERIFY(process.waitForFinished(ProcessTimeout));

		QCOMPARE(process.exitStatus(), QProcess::NormalExit);
		QCOMPARE(process.exitCode(), 0);
		const auto output = parse(process.readAllStandardOutput());
		QCOMPARE(output.lines, lines);
		QCOMPARE(output.logs, QStringList());
	}

};


QTEST_GUILESS_MAIN(tst_WindowsStandardInputReader)
#include "tst_WindowsStandardInputReader.moc"
