// Service control through the real systemctl where systemd runs the machine: a service of the test's own,
// with a stand-in program, is registered, started, stopped and unregistered, and read back each time.
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "SandboxedTestMain.h"
#include "ServiceControl.h"
#include "TalvoCore.h"

namespace {

const auto UnitDirectory = QStringLiteral("/etc/systemd/system");
constexpr int ProcessTimeout = 30000;

bool systemdRunsTheMachine()
{
	QFile command(QStringLiteral("/proc/1/comm"));
	return command.open(QFile::ReadOnly) && command.readAll().trimmed() == "systemd";
}

// what the product's unit file looks like, so that the test can tell it was left alone
QString productUnitState()
{
	const QFileInfo unit(UnitDirectory + QStringLiteral("/talvo.service"));
	return unit.exists() ? unit.lastModified().toString(Qt::ISODateWithMs) + QString::number(unit.size())
						 : QStringLiteral("none");
}

}


class tst_ServiceControlWithSystemd : public QObject
{
	Q_OBJECT
private:
	QString m_name;
	QTemporaryDir m_programDirectory;

	QString unitFile() const
	{
		return UnitDirectory + QLatin1Char('/') + m_name + QStringLiteral(".service");
	}

private Q_SLOTS:
	void initTestCase()
	{
		if (systemdRunsTheMachine() == false)
		{
			QSKIP("PID 1 is not systemd here, so no service can be registered and started");
		}
		m_name = QStringLiteral("talvo-test-%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
		QVERIFY(m_programDirectory.isValid());
	}

	void cleanupTestCase()
	{
		// a failed run must not leave its unit behind
		if (m_name.isEmpty() == false && QFile::exists(unitFile()))
		{
			QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("stop"), QStringLiteral("--"), m_name});
			QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("disable"), QStringLiteral("--"), m_name});
			QFile::remove(unitFile());
			QProcess::execute(QStringLiteral("systemctl"), {QStringLiteral("daemon-reload")});
		}
	}

	void registerStartStopUnregister()
	{
		const auto program = m_programDirectory.filePath(QStringLiteral("stand-in"));
		{
			QFile script(program);
			QVERIFY(script.open(QFile::WriteOnly));
			script.write("#!/bin/sh\nexec sleep 100000\n");
		}
		QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		const auto productUnit = productUnitState();

		ServiceControl control(m_name, program, QStringLiteral("Talvo test service"), nullptr);
		QVERIFY(control.isServiceRegistered() == false);

		control.registerService();
		QVERIFY(control.isServiceRegistered());
		QVERIFY(control.isServiceRunning() == false);

		control.startService();
		QVERIFY(control.isServiceRunning());

		control.stopService();
		QVERIFY(control.isServiceRunning() == false);

		control.unregisterService();
		QVERIFY(control.isServiceRegistered() == false);
		QVERIFY(QFile::exists(unitFile()) == false);

		QCOMPARE(productUnitState(), productUnit);
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ServiceControlWithSystemd, QApplication>(argc, argv, TalvoCore::Component::CLI);
}

#include "tst_ServiceControlWithSystemd.moc"
