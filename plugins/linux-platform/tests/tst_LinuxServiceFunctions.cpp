// Service names reach systemctl only when systemd would accept them; queries of missing services say no.
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "LinuxServiceFunctions.h"

class tst_LinuxServiceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void isValidServiceName_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("valid");

		QTest::newRow("product service") << QStringLiteral("talvo") << true;
		QTest::newRow("with suffix") << QStringLiteral("talvo.service") << true;
		QTest::newRow("template instance") << QStringLiteral("getty@tty1.service") << true;
		QTest::newRow("escaped") << QStringLiteral("dev-disk-by\\x2dlabel.device") << true;
		QTest::newRow("empty") << QString() << false;
		QTest::newRow("option") << QStringLiteral("--help") << false;
		QTest::newRow("blank") << QStringLiteral("talvo service") << false;
		QTest::newRow("shell characters") << QStringLiteral("talvo;reboot") << false;
		QTest::newRow("path") << QStringLiteral("../talvo") << false;
		QTest::newRow("non-ASCII") << QStringLiteral("tälvo") << false;
		QTest::newRow("too long") << QString(LinuxServiceFunctions::MaxServiceNameLength + 1, QLatin1Char('a')) << false;
	}

	void isValidServiceName()
	{
		QFETCH(QString, name);
		QFETCH(bool, valid);

		if (valid == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^invalid service name")));
		}
		QCOMPARE(LinuxServiceFunctions::isValidServiceName(name), valid);
	}

	void missingService_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("warning");

		QTest::newRow("unknown unit") << QStringLiteral("talvo-no-such-unit-4711.service") << QString();
		QTest::newRow("option") << QStringLiteral("--version") << QStringLiteral("^invalid service name");
	}

	void missingService()
	{
		QFETCH(QString, name);
		QFETCH(QString, warning);

		const auto haveSystemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty() == false;
		if (haveSystemctl == false)
		{
			warning = QStringLiteral("^systemctl not found");
		}

		if (warning.isEmpty() == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
		}
		QCOMPARE(m_functions.isServiceInstalled(name), false);

		if (warning.isEmpty() == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
		}
		QCOMPARE(m_functions.isServiceActive(name), false);
	}

private:
	LinuxServiceFunctions m_functions;

};


QTEST_GUILESS_MAIN(tst_LinuxServiceFunctions)
#include "tst_LinuxServiceFunctions.moc"
