// The integrated VNC server's log bridge: levels to Qt message types in the "UltraVNC" category, a set
// last error turning any message critical with its text, the cut at 1023 characters, arguments kept as
// text, and the host's filter rules. Natively and under Wine with a test seam; under Wine also with the
// thread's real last error and the system's message texts.
#include "IvncTestSystem.h"
#include "VNCLog.h"

#include <QLoggingCategory>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

class IvncLogBridgeTest : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void levels_data()
	{
		QTest::addColumn<int>("level");
		QTest::addColumn<int>("type");
		QTest::newRow("0 debug") << 0 << int(QtDebugMsg);
		QTest::newRow("1 info") << 1 << int(QtInfoMsg);
		QTest::newRow("2 info") << 2 << int(QtInfoMsg);
		QTest::newRow("3 warning") << 3 << int(QtWarningMsg);
		QTest::newRow("4 critical") << 4 << int(QtCriticalMsg);
		QTest::newRow("5 info") << 5 << int(QtInfoMsg);
		QTest::newRow("6 critical") << 6 << int(QtCriticalMsg);
		QTest::newRow("7 debug") << 7 << int(QtDebugMsg);
		QTest::newRow("8 debug") << 8 << int(QtDebugMsg);
		QTest::newRow("9 debug") << 9 << int(QtDebugMsg);
		QTest::newRow("10 debug") << 10 << int(QtDebugMsg);
		QTest::newRow("-1 debug") << -1 << int(QtDebugMsg);
	}

	void levels()
	{
		QFETCH(int, level);
		QFETCH(int, type);
		IvncTestSystem system;
		IvncLogRecorder recorder;
		vnclog.Print(level, VNCLOG_IN("VBool VSocket::Close4()", "closing socket %d\n"), 7);
		const auto lines = recorder.lines();
		QCOMPARE(lines.size(), 1);
		QCOMPARE(int(lines[0].type), type);
		QCOMPARE(lines[0].category, QStringLiteral("UltraVNC"));
		// unquoted, with its line break
		QCOMPARE(lines[0].text, QStringLiteral("VBool VSocket::Close4(): closing socket 7\n"));
	}

	void lastError_data()
	{
		QTest::addColumn<int>("level");
		QTest::addColumn<uint>("code");
		QTest::addColumn<QString>("systemText");
		QTest::addColumn<QString>("expected");
		QTest::newRow("system text, at level 9") << 9 << 5u << QStringLiteral("Access is denied.\r\n")
												 << QStringLiteral("started\n --Access is denied.\r\n");
		QTest::newRow("system text, at level 1") << 1 << 2u << QStringLiteral("File not found.")
												 << QStringLiteral("started\n --File not found.");
		QTest::newRow("no system text: the code in eight upper-case digits")
			<< 2 << 0xabcdu << QString() << QStringLiteral("started\n --error code 0x0000ABCD");
		QTest::newRow("no system text, top bit set") << 10 << 0xE000020Eu << QString()
													 << QStringLiteral("started\n --error code 0xE000020E");
	}

	void lastError()
	{
		QFETCH(int, level);
		QFETCH(uint, code);
		QFETCH(QString, systemText);
		QFETCH(QString, expected);
		IvncTestSystem system;
		system.error = code;
		if (systemText.isEmpty() == false) {
			system.texts[code] = systemText.toStdString();
		}
		IvncLogRecorder recorder;
		vnclog.Print(level, "%s\n", "started");
		vnclog.Print(level, "%s\n", "next");
		const auto lines = recorder.lines();
		QCOMPARE(lines.size(), 2);
		QCOMPARE(int(lines[0].type), int(QtCriticalMsg));
		QCOMPARE(lines[0].text, expected);
		// the bridge reset the error: the next message is what its level says
		QCOMPARE(system.error, 0u);
		QCOMPARE(int(lines[1].type), int(VNCLog::messageType(level)));
		QCOMPARE(lines[1].text, QStringLiteral("next\n"));
	}

	// a handler (Qt's own logging) that leaves an error behind does not make the next message critical
	void errorLeftWhileEmittingIsNotCarried()
	{
		IvncTestSystem system;
		s_leaving = &system;
		const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
			s_leftTypes.append(type);
			s_leftTexts.append(text);
			s_leaving->error = 3;
		});
		vnclog.Print(2, "%s\n", "first");
		vnclog.Print(2, "%s\n", "second");
		qInstallMessageHandler(previous);
		s_leaving = nullptr;
		QCOMPARE(s_leftTexts, QStringList({QStringLiteral("first\n"), QStringLiteral("second\n")}));
		QCOMPARE(s_leftTypes, QList<QtMsgType>({QtInfoMsg, QtInfoMsg}));
		QCOMPARE(system.error, 0u);
	}

	void longMessageIsCut()
	{
		IvncTestSystem system;
		IvncLogRecorder recorder;
		const QByteArray text(3000, 'x');
		vnclog.Print(2, "%s", text.constData());
		system.error = 0x1234;
		vnclog.Print(2, "%s", text.constData());
		const auto lines = recorder.lines();
		QCOMPARE(lines.size(), 2);
		QCOMPARE(lines[0].text, QString(VNCLog::MessageSize - 1, QLatin1Char('x')));
		// the error's text comes after the cut message
		QCOMPARE(lines[1].text, QString(VNCLog::MessageSize - 1, QLatin1Char('x')) + QStringLiteral(" --error code 0x00001234"));
	}

	void argumentsStayText()
	{
		IvncTestSystem system;
		IvncLogRecorder recorder;
		const char* peer = "%s%n%x";
		vnclog.Print(2, VNCLOG_IN("virtual void* vncSockConnectThread::run_undetached(void*)", "accepted connection from %s\n"),
					 peer);
		QCOMPARE(recorder.lines().value(0).text,
				 QStringLiteral("virtual void* vncSockConnectThread::run_undetached(void*): accepted connection from %s%n%x\n"));
	}

	void hostRulesSilenceDebugOnly()
	{
		IvncTestSystem system;
		IvncLogRecorder recorder;
		QLoggingCategory::setFilterRules(QStringLiteral("UltraVNC.debug=false"));
		for (const int level : {0, 8, 9, 10, -1, 1, 2, 3, 4, 5, 6}) {
			vnclog.Print(level, "level %d\n", level);
		}
		QLoggingCategory::setFilterRules(QString());
		QStringList texts;
		for (const auto& line : recorder.lines()) {
			texts.append(line.text.trimmed());
		}
		QCOMPARE(texts, QStringList({QStringLiteral("level 1"), QStringLiteral("level 2"), QStringLiteral("level 3"),
									 QStringLiteral("level 4"), QStringLiteral("level 5"), QStringLiteral("level 6")}));
	}

#ifdef Q_OS_WIN
	// the thread's own last error and the system's texts, no seam
	void windowsLastError()
	{
		IvncLogRecorder recorder;
		char systemText[1024] = {};
		FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
					   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), systemText, sizeof(systemText), nullptr);
		QVERIFY(systemText[0] != 0);
		SetLastError(ERROR_ACCESS_DENIED);
		vnclog.Print(9, "%s\n", "denied");
		QCOMPARE(GetLastError(), DWORD(0));
		vnclog.Print(9, "%s\n", "after");
		// a code without a text
		SetLastError(0x2000ABCD);
		vnclog.Print(1, "%s\n", "unknown");
		const auto lines = recorder.lines();
		QCOMPARE(lines.size(), 3);
		QCOMPARE(int(lines[0].type), int(QtCriticalMsg));
		QCOMPARE(lines[0].text, QStringLiteral("denied\n --") + QString::fromLocal8Bit(systemText));
		QCOMPARE(int(lines[1].type), int(QtDebugMsg));
		QCOMPARE(lines[1].text, QStringLiteral("after\n"));
		QCOMPARE(int(lines[2].type), int(QtCriticalMsg));
		QCOMPARE(lines[2].text, QStringLiteral("unknown\n --error code 0x2000ABCD"));
	}
#endif

private:
	static inline IvncTestSystem* s_leaving = nullptr;
	static inline QList<QtMsgType> s_leftTypes;
	static inline QStringList s_leftTexts;
};

QTEST_GUILESS_MAIN(IvncLogBridgeTest)
#include "tst_IvncLogBridge.moc"
