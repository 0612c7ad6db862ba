// Command line output: tagged messages on the right stream, tables and help blocks.
#include <QTest>

#include "CommandLineIO.h"
#include "OutputCapture.h"


class tst_CommandLineIO : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void messages()
	{
		const auto output = captureOutput([] {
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

		const auto output = captureOutput([&] { CommandLineIO::printTable({header, rows}); });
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

		const auto output = captureOutput([&] {
			CommandLineIO::printUsage(QStringLiteral("mod"), QStringLiteral("cmd"), mandatory, optional);
		});
		QCOMPARE(output.out, QByteArray("\nUSAGE\n\n") + line + "\n");
	}

	void descriptionAndExamples()
	{
		const auto output = captureOutput([] {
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
