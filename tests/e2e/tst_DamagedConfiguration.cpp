// talvo-server and talvo-service with a damaged system configuration: a damage they can read around
// is skipped with a critical line, one they cannot read ends them with a non-zero exit code and a
// critical line naming the file; never a signal. A configuration path that leads to anything but a
// regular file cannot be read, by them and by talvo-cli, at once and without touching what is there.
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include "CliSandbox.h"
#include "ConfigurationFiles.h"
#include "ServerTestSupport.h"
#include "ServiceRun.h"

using ConfigurationFiles::Unreadable;

namespace {

enum class Reader {
	Server,
	Service,
	// its start-up, for any command
	Cli,
	CliImport
};

constexpr int ExitTimeout = 30000;
// just beyond what the store reads
constexpr qint64 OversizedAppendix = 17 * 1024 * 1024;

bool appendTo(const QString& fileName, const QByteArray& data)
{
	QFile file(fileName);
	return file.open(QFile::Append) && file.write(data) == data.size();
}

QByteArray randomBytes(qint64 size)
{
	QByteArray data(size, Qt::Uninitialized);
	QRandomGenerator generator(17);
	generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / qint64(sizeof(quint32)));
	return data;
}

QByteArray deeplyNestedKey(int depth)
{
	QByteArray key;
	for (int i = 0; i < depth; ++i)
	{
		key += "level/";
	}
	return key + "value=1\n";
}

}

Q_DECLARE_METATYPE(Reader)


class tst_DamagedConfiguration : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void damage_data()
	{
		QTest::addColumn<QByteArray>("damage");
		QTest::addColumn<bool>("serves");
		QTest::addColumn<QByteArray>("criticalLine");

		const QByteArray emptyGroup = "skipping a settings group with an empty name";
		QTest::newRow("group [/]") << QByteArray("[/]\nx=1\n") << true << emptyGroup;
		QTest::newRow("group []") << QByteArray("[]\nx=1\n") << true << emptyGroup;
		QTest::newRow("group [%2F]") << QByteArray("[%2F]\nx=1\n") << true << emptyGroup;
		QTest::newRow("key a//b") << QByteArray("a//b=1\n") << true << emptyGroup;
		QTest::newRow("key nested 1000 deep") << deeplyNestedKey(1000) << true << QByteArray("levels");
		QTest::newRow("unterminated group") << QByteArray("[Network\nx=1\n") << false
											<< QByteArray("cannot be read");
		QTest::newRow("17 MiB of random bytes appended") << randomBytes(OversizedAppendix) << false
														 << QByteArray("is too large");
	}

	void damage()
	{
		QFETCH(QByteArray, damage);
		QFETCH(bool, serves);
		QFETCH(QByteArray, criticalLine);

		ServerTest::ServerRun server;
		server.setMethod(ServerTest::Method::KeyFile);
		QVERIFY(appendTo(server.configurationFile(), "\n" + damage));
		server.setProcessChannelMode(QProcess::SeparateChannels);

		QCOMPARE(server.start(), serves);
		auto& process = server.process();
		if (serves)
		{
			// it listens on both ports and keeps running until it is stopped
			QCOMPARE(process.state(), QProcess::Running);
			server.stop();
		}
		else
		{
			QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(ExitTimeout));
			QVERIFY(process.exitStatus() == QProcess::NormalExit);
			QVERIFY(process.exitCode() != 0);
		}
		const auto errors = process.readAllStandardError();
		QVERIFY2(errors.contains(criticalLine), errors.constData());
		if (serves == false)
		{
			QVERIFY2(errors.contains(server.configurationFile().toUtf8()), errors.constData());
		}

		ServiceRun service;
		QVERIFY(service.isValid());
		QVERIFY(appendTo(service.configurationFile(), "\n" + damage));
		QVERIFY(service.start());
		if (serves)
		{
			QTRY_VERIFY_WITH_TIMEOUT(service.records(QStringLiteral("started")).isEmpty() == false, ExitTimeout);
			QVERIFY2(service.stop(SIGTERM), service.output().constData());
		}
		else
		{
			QVERIFY(service.process().state() == QProcess::NotRunning || service.process().waitForFinished(ExitTimeout));
			QVERIFY(service.process().exitStatus() == QProcess::NormalExit);
			QVERIFY(service.process().exitCode() != 0);
			QVERIFY(service.records(QStringLiteral("started")).isEmpty());
			QVERIFY2(service.output().contains(service.configurationFile().toUtf8()), service.output().constData());
		}
		QVERIFY2(service.output().contains(criticalLine), service.output().constData());
	}

	void unreadableFile_data()
	{
		QTest::addColumn<Reader>("reader");
		QTest::addColumn<Unreadable>("unreadable");

		const QList<QPair<const char*, Reader>> readers{
			{"talvo-server", Reader::Server},
			{"talvo-service", Reader::Service},
			{"talvo-cli", Reader::Cli},
			{"talvo-cli config import", Reader::CliImport},
		};
		const auto unreadables = ConfigurationFiles::unreadableKinds();
		for (const auto& reader : readers)
		{
			for (const auto& unreadable : unreadables)
			{
				QTest::addRow("%s: %s", reader.first, unreadable.first) << reader.second << unreadable.second;
			}
		}
	}

	void unreadableFile()
	{
		QFETCH(Reader, reader);
		QFETCH(Unreadable, unreadable);

		QString path;
		QProcess::ExitStatus exitStatus = QProcess::CrashExit;
		int exitCode = 0;
		QByteArray errors;
		mode_t typeBefore = 0;
		mode_t typeAfter = 0;
		// a reader blocked on a FIFO would stay blocked: the time-outs end the run
		switch (reader)
		{
		case Reader::Server:
		{
			ServerTest::ServerRun server;
			server.setProcessChannelMode(QProcess::SeparateChannels);
			path = server.configurationFile();
			QVERIFY(ConfigurationFiles::makeUnreadable(path, unreadable));
			typeBefore = ConfigurationFiles::entryType(path);
			QCOMPARE(server.start(), false);
			QVERIFY(server.process().state() == QProcess::NotRunning || server.process().waitForFinished(ExitTimeout));
			exitStatus = server.process().exitStatus();
			exitCode = server.process().exitCode();
			errors = server.process().readAllStandardError();
			typeAfter = ConfigurationFiles::entryType(path);
			break;
		}
		case Reader::Service:
		{
			ServiceRun service;
			QVERIFY(service.isValid());
			path = service.configurationFile();
			QVERIFY(ConfigurationFiles::makeUnreadable(path, unreadable));
			typeBefore = ConfigurationFiles::entryType(path);
			QVERIFY(service.start());
			QVERIFY(service.process().waitForFinished(ExitTimeout));
			exitStatus = service.process().exitStatus();
			exitCode = service.process().exitCode();
			errors = service.output();
			QVERIFY(service.records(QStringLiteral("started")).isEmpty());
			typeAfter = ConfigurationFiles::entryType(path);
			break;
		}
		case Reader::Cli:
		case Reader::CliImport:
		{
			CliSandbox cli({QStringLiteral("linux-platform")});
			QVERIFY(cli.isValid());
			path = reader == Reader::Cli ? cli.systemSettingsFile() : cli.filePath(QStringLiteral("import.json"));
			QVERIFY(ConfigurationFiles::makeUnreadable(path, unreadable));
			typeBefore = ConfigurationFiles::entryType(path);
			const auto arguments = reader == Reader::Cli
									   ? QStringList{QStringLiteral("config"), QStringLiteral("get"), QStringLiteral("Network/TalvoServerPort")}
									   : QStringList{QStringLiteral("config"), QStringLiteral("import"), path};
			const auto result = cli.run(arguments, {}, {}, ExitTimeout);
			QVERIFY(result.finished);
			typeAfter = ConfigurationFiles::entryType(path);
			exitStatus = result.exitCode >= 0 ? QProcess::NormalExit : QProcess::CrashExit;
			exitCode = result.exitCode;
			errors = result.error;
			if (reader == Reader::CliImport)
			{
				QCOMPARE(result.output, QByteArray("[FAIL]\n"));
				QCOMPARE(errors, QByteArray("[ERROR] Configuration file is not readable!\n"));
			}
			else
			{
				QCOMPARE(result.output, QByteArray());
			}
			break;
		}
		}

		QCOMPARE(exitStatus, QProcess::NormalExit);
		QVERIFY(exitCode != 0);
		QCOMPARE(typeAfter, typeBefore);
		if (reader != Reader::CliImport)
		{
			QCOMPARE(exitCode, TalvoCore::UnreadableConfigurationExitCode);
			QVERIFY2(errors.contains("the system configuration " + path.toUtf8() + " cannot be read"), errors.constData());
		}
	}
};

QTEST_GUILESS_MAIN(tst_DamagedConfiguration)
#include "tst_DamagedConfiguration.moc"
