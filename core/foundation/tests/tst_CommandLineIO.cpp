// Command line output: tagged messages on the right stream, tables and help blocks.
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

#include "CommandLineIO.h"

namespace {

// Runs output code with standard output and standard error redirected into files.
struct CapturedOutput
{
	QByteArray out;
	QByteArray err;
};

template<typename F>
CapturedOutput capture(F&& print)
{
	QTemporaryFile outFile;
	QTemporaryFile errFile;
	if (outFile.open() == false || errFile.open() == false)
	{
		return {};
	}

	fflush(stdout);
	fflush(stderr);
	const int savedOut = dup(STDOUT_FILENO);
	const int savedErr = dup(STDERR_FILENO);
	dup2(outFile.handle(), STDOUT_FILENO);
	dup2(errFile.handle(), STDERR_FILENO);

	print();

	fflush(stdout);
	fflush(stderr);
	dup2(savedOut, STDOUT_FILENO);
	dup2(savedErr, STDERR_FILENO);
	close(savedOut);
	close(savedErr);

	outFile.seek(0);
	errFile.seek(0);
	return {outFile.readAll(), errFile.readAll()};
}

}


class tst_CommandLineIO : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void messages()
	{
		const auto output = capture([] {
			CommandLineIO::print(QStringLiteral("plain"));
			CommandLineIO::info(QStringLiteral("informed"));
			CommandLineIO::warning(QStringLiteral("careful"));
			CommandLineIO::error(QStringLiteral("broken"));
			CommandLineIO::newline();
		});

		QCOMPARE(output.out, QByteArray("plain\n[INFO] informed\n\n"));
		QCOMPARE(output.err, QByteArray("[WARNING] careful\n[ERROR] broken\n"));
	}

	void tables_data()
	{
		QTest::addColumn<QStringList>("header");
		QTest::addColumn<QList<QStringList>>("rows");
		QTest::addColumn<QByteArray>("expected");

		QTest::newRow("name and value")
			<< QStringList{QStringLiteral("Name"), QStringLiteral("Value")}
			<< QList<QStringList>{{QStringLiteral("a"), QStringLiteral("1")}}
			<< QByteArray("+------+-------+\n"
						  "| Name | Value |\n"
						  "+------+-------+\n"
						  "| a    | 1     |\n"
						  "+------+-------+\n");
		QTest::newRow("short row is padded")
			<< QStringList{QStringLiteral("A"), QStringLiteral("B")}
			<< QList<QStringList>{{QStringLiteral("x")}}
			<< QByteArray("+---+---+\n"
						  "| A | B |\n"
						  "+---+---+\n"
						  "| x |   |\n"
						  "+---+---+\n");
		QTest::newRow("long row widens the table")
			<< QStringList{QStringLiteral("A")}
			<< QList<QStringList>{{QStringLiteral("x"), QStringLiteral("yz")}}
			<< QByteArray("+---+----+\n"
						  "| A |    |\n"
						  "+---+----+\n"
						  "| x | yz |\n"
						  "+---+----+\n");
		QTest::newRow("width counts characters, not bytes")
			<< QStringList{QStringLiteral("Ä")}
			<< QList<QStringList>{}
			<< QByteArray("+---+\n"
						  "| \xc3\x84 |\n"
						  "+---+\n"
						  "+---+\n");
	}

	void tables()
	{
		QFETCH(QStringList, header);
		QFETCH(QList<QStringList>, rows);
		QFETCH(QByteArray, expected);

		const auto output = capture([&] { CommandLineIO::printTable({header, rows}); });
		QCOMPARE(output.out, expected);
	}

	void usage_data()
	{
		QTest::addColumn<CommandLineIO::Arguments>("mandatory");
		QTest::addColumn<CommandLineIO::Arguments>("optional");
		QTest::addColumn<QByteArray>("line");

		QTest::newRow("all kinds") << CommandLineIO::Arguments{{QStringLiteral("HOST"), {}},
															   {QStringLiteral("VALUE"), QStringLiteral("--x")}}
								   << CommandLineIO::Arguments{{QStringLiteral("ARGS"), {}},
															   {QStringLiteral("N"), QStringLiteral("-n")}}
								   << QByteArray("    mod cmd <HOST> --x <VALUE> [<ARGS>] [-n <N>]\n");
		QTest::newRow("no arguments") << CommandLineIO::Arguments{} << CommandLineIO::Arguments{}
									  << QByteArray("    mod cmd \n");
	}

	void usage()
	{
		QFETCH(CommandLineIO::Arguments, mandatory);
		QFETCH(CommandLineIO::Arguments, optional);
		QFETCH(QByteArray, line);

		const auto output = capture([&] {
			CommandLineIO::printUsage(QStringLiteral("mod"), QStringLiteral("cmd"), mandatory, optional);
		});
		QCOMPARE(output.out, QByteArray("\nUSAGE\n\n") + line + "\n");
	}

	void descriptionAndExamples()
	{
		const auto output = capture([] {
			CommandLineIO::printDescription(QStringLiteral("Does things."));
			CommandLineIO::printExamples(QStringLiteral("mod"), QStringLiteral("cmd"),
										 {{QStringLiteral("Do it"), {QStringLiteral("a"), QStringLiteral("b")}}});
		});
		QCOMPARE(output.out, QByteArray("DESCRIPTION\n\n    Does things.\n\n"
										"EXAMPLES\n\n    * Do it:\n\n        mod cmd a b\n\n"));
	}

};

QTEST_GUILESS_MAIN(tst_CommandLineIO)
#include "tst_CommandLineIO.moc"
