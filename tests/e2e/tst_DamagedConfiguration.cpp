// talvo-server and talvo-service with a damaged system configuration: a damage they can read around
// is skipped with a critical line, one they cannot read ends them with a non-zero exit code and a
// critical line naming the file; never a signal.
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include "ServerTestSupport.h"
#include "ServiceRun.h"

namespace {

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
};

QTEST_GUILESS_MAIN(tst_DamagedConfiguration)
#include "tst_DamagedConfiguration.moc"
