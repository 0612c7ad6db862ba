// talvo-cli's feature start and stop against a real talvo-server: what arrives there, and what the command
// refuses before it connects.
#include <QCoreApplication>
#include <QTest>

#include "FeatureCommandRun.h"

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
	CliSandbox m_cli;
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
