// talvo-cli's feature start and stop against a real talvo-server: what arrives there, the host given by name,
// and what the command refuses before it connects.
#include <QCoreApplication>
#include <QTest>

#include "FeatureCommandRun.h"
#include "StandInResolver.h"

Q_DECLARE_METATYPE(StandInResolver::Answer)

using namespace FeatureCommandRun;

class tst_FeatureCommands : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_recordDirectory.isValid());
		m_record = m_recordDirectory.filePath(QStringLiteral("record"));
		QVERIFY(prepare(m_server, m_cli, m_record));
		QVERIFY(m_server.start());
		m_host = QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());

		// the computers of a room of the local directory
		const auto port = QString::number(m_server.serverPort());
		const auto room = QStringLiteral("Room 1");
		const auto add = [this](const QStringList& arguments) {
			return m_cli.run(QStringList{QStringLiteral("networkobjects"), QStringLiteral("add")} + arguments).exitCode == 0;
		};
		QVERIFY(add({QStringLiteral("location"), room}));
		for (const auto& computer : QList<QStringList>{{QStringLiteral("PC-02"), QStringLiteral("127.0.0.1:") + port},
													   {QStringLiteral("PC-07"), QStringLiteral("lab-pc.invalid")},
													   {QStringLiteral("PC-08"), QStringLiteral("127.0.0.1")},
													   {QStringLiteral("Teacher PC"), QStringLiteral("127.0.0.1:") + port},
													   {QStringLiteral("PC-09"), QStringLiteral("127.0.0.1:") + port},
													   {QStringLiteral("PC-09"), QStringLiteral("127.0.0.2:") + port}})
		{
			QVERIFY(add({QStringLiteral("computer"), computer[0], computer[1], QString(), room}));
		}
	}

	void startAndStop_data()
	{
		QTest::addColumn<QStringList>("arguments");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");
		// the line the server records, empty when nothing must arrive
		QTest::addColumn<QString>("recorded");

		const auto command = [](const char* operation, const QString& feature, const QString& arguments = {}) {
			QStringList list{QStringLiteral("feature"), QLatin1String(operation), QStringLiteral("%HOST%"), feature};
			if (arguments.isNull() == false)
			{
				list.append(arguments);
			}
			return list;
		};
		const auto refused = QStringLiteral("[ERROR] Invalid feature name or UID specified\n[ERROR] Invalid arguments given\n");

		QTest::newRow("start by name with arguments")
			<< command("start", QStringLiteral("TestFeature"), QStringLiteral("{\"text\": \"hello world\", \"n\": 2}"))
			<< QStringLiteral("[OK]\n") << QString() << 0 << QStringLiteral("1 {\"n\":2,\"text\":\"hello world\"}");
		QTest::newRow("stop by name") << command("stop", QStringLiteral("TestFeature"))
									  << QStringLiteral("[OK]\n") << QString() << 0 << QStringLiteral("2 {}");
		QTest::newRow("start by braced uid") << command("start", QLatin1Char('{') + TestFeatureUid + QLatin1Char('}'))
											 << QStringLiteral("[OK]\n") << QString() << 0 << QStringLiteral("1 {}");
		QTest::newRow("stop by unbraced uid with empty arguments") << command("stop", TestFeatureUid, QString(""))
			<< QStringLiteral("[OK]\n") << QString() << 0 << QStringLiteral("2 {}");
		QTest::newRow("a JSON array sends no arguments") << command("start", QStringLiteral("TestFeature"), QStringLiteral("[1,2]"))
			<< QStringLiteral("[OK]\n") << QString() << 0 << QStringLiteral("1 {}");
		QTest::newRow("bad JSON") << command("start", QStringLiteral("TestFeature"), QStringLiteral("{\"text\":"))
			<< QString() << QStringLiteral("[ERROR] Error parsing the JSON-encoded arguments: unterminated object\n"
										   "[ERROR] Invalid arguments given\n") << 255 << QString();
		QTest::newRow("unknown name") << command("start", QStringLiteral("NoSuchFeature")) << QString() << refused << 255
									  << QString();
		QTest::newRow("name in lower case") << command("start", QStringLiteral("testfeature")) << QString() << refused
											<< 255 << QString();
		QTest::newRow("uid no provider lists") << command("start", QStringLiteral("0c6b0d5e-95b1-4b8e-8d9c-1e2f3a4b5c6d"))
											   << QString() << refused << 255 << QString();
	}

	void startAndStop()
	{
		QFETCH(QStringList, arguments);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);
		QFETCH(QString, recorded);

		arguments.replaceInStrings(QStringLiteral("%HOST%"), m_host);
		const auto recordsBefore = recordedLines(m_record).size();

		const auto result = m_cli.run(arguments);
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.output), output);
		QCOMPARE(QString::fromUtf8(result.error), error);
		QCOMPARE(result.exitCode, exitCode);

		if (recorded.isEmpty() == false)
		{
			const auto lines = waitForRecord(m_record, recordsBefore + 1);
			QCOMPARE(lines.size(), recordsBefore + 1);
			QCOMPARE(lines.last(), recorded);
		}
		else
		{
			QCOMPARE(recordedLines(m_record).size(), recordsBefore);
		}
	}

	// The host given by name: a computer's name in the directory, a name the resolver knows and one it does not
	// know, through a resolver of the test's own; what fails reaches no server.
	void hostNames_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<StandInResolver::Answer>("answer");
		QTest::addColumn<QString>("output");
		QTest::addColumn<QString>("error");
		QTest::addColumn<int>("exitCode");
		// whether the name went to the DNS server
		QTest::addColumn<bool>("asked");

		using Answer = StandInResolver::Answer;
		const auto ok = QStringLiteral("[OK]\n");
		const auto fail = QStringLiteral("[FAIL]\n");
		const auto row = [&](const char* name, const char* host, Answer answer, const QString& output, const QString& error,
							 int exitCode, bool asked) {
			QTest::newRow(name) << QString::fromLatin1(host) << answer << output << error << exitCode << asked;
		};

		row("computer name from the directory", "PC-02", Answer::NoSuchName, ok, {}, 0, false);
		row("computer name in other letter case", "pc-02", Answer::NoSuchName, ok, {}, 0, false);
		row("computer name with a port of its own", "PC-08:%PORT%", Answer::NoSuchName, ok, {}, 0, false);
		row("computer name with a blank", "Teacher PC", Answer::NoSuchName, ok, {}, 0, false);
		row("name in the hosts file", "pc-03.school.test:%PORT%", Answer::NoSuchName, ok, {}, 0, false);
		row("name the resolver does not know", "pc-99.invalid:%PORT%", Answer::NoSuchName, fail,
			QStringLiteral("[ERROR] Could not resolve host name pc-99.invalid: Name or service not known\n"), 255, true);
		row("computer whose address does not resolve", "PC-07", Answer::NoSuchName, fail,
			QStringLiteral("[ERROR] Could not resolve host name lab-pc.invalid of computer PC-07: Name or service not known\n"),
			255, true);
		row("name of two computers", "PC-09", Answer::NoSuchName, {},
			QStringLiteral("[ERROR] Several computers named PC-09 with different addresses are in the directory "
						   "(127.0.0.1:%PORT%, 127.0.0.2:%PORT%): please specify one of the addresses\n"
						   "[ERROR] Invalid arguments given\n"), 255, false);
		row("no host", ":%PORT%", Answer::NoSuchName, {},
			QStringLiteral("[ERROR] Invalid host address :%PORT%\n[ERROR] Invalid arguments given\n"), 255, false);
	}

	void hostNames()
	{
		QFETCH(QString, host);
		QFETCH(StandInResolver::Answer, answer);
		QFETCH(QString, output);
		QFETCH(QString, error);
		QFETCH(int, exitCode);
		QFETCH(bool, asked);

		const StandInResolver resolver(answer, {QStringLiteral("127.0.0.1 pc-03.school.test")});
		if (resolver.isValid() == false)
		{
			QSKIP("a resolver of the test's own needs root");
		}

		const auto port = QString::number(m_server.serverPort());
		host.replace(QStringLiteral("%PORT%"), port);
		error.replace(QStringLiteral("%PORT%"), port);
		const auto recordsBefore = recordedLines(m_record).size();

		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), host, QStringLiteral("TestFeature")},
									  {}, resolver.prefix());
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.output), output);
		QCOMPARE(QString::fromUtf8(result.error), error);
		QCOMPARE(result.exitCode, exitCode);
		QCOMPARE(resolver.queries() > 0, asked);

		if (exitCode == 0)
		{
			const auto lines = waitForRecord(m_record, recordsBefore + 1);
			QCOMPARE(lines.size(), recordsBefore + 1);
			QCOMPARE(lines.last(), QStringLiteral("1 {}"));
		}
		else
		{
			QCOMPARE(recordedLines(m_record).size(), recordsBefore);
		}
	}

	// Every "[OK]" is a message that arrived: the command waits until it is written out before it closes.
	void everyRunArrives()
	{
		constexpr int Runs = 20;
		for (int run = 0; run < Runs; ++run)
		{
			const auto recordsBefore = recordedLines(m_record).size();
			const auto argumentsText = QStringLiteral("{\"run\":%1}").arg(run);
			const auto result = m_cli.run({QStringLiteral("feature"), run % 2 ? QStringLiteral("stop") : QStringLiteral("start"),
										   m_host, QStringLiteral("TestFeature"), argumentsText});
			QVERIFY(result.finished);
			QCOMPARE(result.output, QByteArray("[OK]\n"));
			QCOMPARE(result.exitCode, 0);

			const auto lines = waitForRecord(m_record, recordsBefore + 1);
			QCOMPARE(lines.size(), recordsBefore + 1);
			QCOMPARE(lines.last(), QStringLiteral("%1 %2").arg(run % 2 ? 2 : 1).arg(argumentsText));
		}
	}

private:
	ServerTest::ServerRun m_server;
	CliSandbox m_cli{{QStringLiteral("linux-platform"), QStringLiteral("test-feature"), QStringLiteral("localdirectory")}};
	QTemporaryDir m_recordDirectory;
	QString m_record;
	QString m_host;

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_FeatureCommands test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_FeatureCommands.moc"
