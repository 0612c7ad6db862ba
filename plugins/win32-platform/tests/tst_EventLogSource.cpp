// Registering an event-log source writes its key under HKEY_LOCAL_MACHINE, as reg.exe reads it, and opens
// the source; a refused key, a missing name or message leave nothing to report to. Wine keeps no entries,
// so what an entry carries (event id, user) goes unchecked here.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "EventLogSource.h"
#include "MessageRecorder.h"

namespace {

constexpr int RegTimeout = 60000;
const QString ApplicationKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\");
const QStringList TestSources{QStringLiteral("TalvoTest"), QStringLiteral("TalvoTest2"), QStringLiteral("TalvoTestFile")};

const wchar_t* wide(const QString& text)
{
	return reinterpret_cast<const wchar_t*>(text.utf16());
}

QString regQuery(const QString& key)
{
	QProcess reg;
	reg.start(QStringLiteral("reg"), {QStringLiteral("query"), QStringLiteral("HKLM\\") + key});
	if (reg.waitForFinished(RegTimeout) == false || reg.exitCode() != 0)
	{
		return {};
	}
	return QString::fromLocal8Bit(reg.readAll());
}

// a source whose key and event source go through the test: refused, or recorded on their way
class WatchedEventLogSource : public EventLogSource
{
public:
	WatchedEventLogSource() :
		EventLogSource(nullptr, nullptr)
	{
	}

	LSTATUS refusal{ERROR_SUCCESS};
	QStringList calls;

protected:
	LSTATUS createSourceKey(const wchar_t* keyPath, HKEY* key) override
	{
		calls.append(QStringLiteral("key %1").arg(QString::fromWCharArray(keyPath)));
		return refusal == ERROR_SUCCESS ? EventLogSource::createSourceKey(keyPath, key) : refusal;
	}

	HANDLE openEventSource(const wchar_t* sourceName) override
	{
		calls.append(QStringLiteral("open %1").arg(QString::fromWCharArray(sourceName)));
		return EventLogSource::openEventSource(sourceName);
	}

	void closeEventSource(HANDLE source) override
	{
		calls.append(QStringLiteral("close"));
		EventLogSource::closeEventSource(source);
	}
};

}


class tst_EventLogSource : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		m_recorder = std::make_unique<MessageRecorder>(MessageRecorder::Forwarding::Keep);
	}

	void cleanup()
	{
		// the class is part of the logging path: it never logs
		QCOMPARE(m_recorder->all(), QString());
		m_recorder.reset();

		for (const auto& source : TestSources)
		{
			RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(ApplicationKey + source));
			RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(ApplicationKey + source));
		}
	}

	void registrationWritesTheKey()
	{
		EventLogSource source(L"TalvoTest", nullptr);
		QCOMPARE(QString::fromWCharArray(source.sourceName()), QStringLiteral("TalvoTest"));
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, L"an error"), true);
		QCOMPARE(source.report(EVENTLOG_WARNING_TYPE, L"a warning"), true);

		wchar_t executable[MAX_PATH]{};
		QVERIFY(GetModuleFileNameW(nullptr, executable, MAX_PATH) > 0);
		const auto executablePath = QString::fromWCharArray(executable);

		// as another program sees it
		const auto output = regQuery(ApplicationKey + QStringLiteral("TalvoTest"));
		QVERIFY2(output.contains(QRegularExpression(QStringLiteral("EventMessageFile\\s+REG_SZ\\s+") +
													QRegularExpression::escape(executablePath))),
				 qPrintable(output));
		QVERIFY2(output.contains(QRegularExpression(QStringLiteral("TypesSupported\\s+REG_DWORD\\s+0x1f\\b"))),
				 qPrintable(output));

		// the stored string ends in its NUL
		DWORD type = 0;
		DWORD size = 0;
		QCOMPARE(RegGetValueW(HKEY_LOCAL_MACHINE, wide(ApplicationKey + QStringLiteral("TalvoTest")),
							  L"EventMessageFile", RRF_RT_ANY, &type, nullptr, &size), LSTATUS(ERROR_SUCCESS));
		QCOMPARE(type, DWORD(REG_SZ));
		QCOMPARE(size, DWORD((executablePath.size() + 1) * sizeof(wchar_t)));
	}

	void givenMessageFile()
	{
		EventLogSource source(L"TalvoTestFile", L"C:\\talvo\\messages.dll");
		const auto output = regQuery(ApplicationKey + QStringLiteral("TalvoTestFile"));
		QVERIFY2(output.contains(QRegularExpression(QStringLiteral("EventMessageFile\\s+REG_SZ\\s+C:\\\\talvo\\\\messages\\.dll"))),
				 qPrintable(output));
	}

	void nothingToReportTo_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("nullName");

		QTest::newRow("null name") << QString() << true;
		QTest::newRow("empty name") << QString() << false;
	}

	void nothingToReportTo()
	{
		QFETCH(QString, name);
		QFETCH(bool, nullName);

		EventLogSource source(nullName ? nullptr : wide(name), nullptr);
		QCOMPARE(source.sourceName(), nullptr);
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, L"lost"), false);
		QCOMPARE(source.registerSource(nullName ? nullptr : wide(name), nullptr), false);
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, L"lost"), false);
	}

	void nullMessage()
	{
		EventLogSource source(L"TalvoTest", nullptr);
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, nullptr), false);
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, L"kept"), true);
	}

	void secondNameClosesTheFirstSource()
	{
		WatchedEventLogSource source;
		QVERIFY(source.registerSource(L"TalvoTest", nullptr));
		QVERIFY(source.registerSource(L"TalvoTest2", nullptr));
		QCOMPARE(source.calls, (QStringList{QStringLiteral("key ") + ApplicationKey + QStringLiteral("TalvoTest"),
											QStringLiteral("open TalvoTest"), QStringLiteral("close"),
											QStringLiteral("key ") + ApplicationKey + QStringLiteral("TalvoTest2"),
											QStringLiteral("open TalvoTest2")}));
		QCOMPARE(QString::fromWCharArray(source.sourceName()), QStringLiteral("TalvoTest2"));
		QVERIFY(regQuery(ApplicationKey + QStringLiteral("TalvoTest2")).contains(QStringLiteral("TypesSupported")));

		source.deregister();
		QCOMPARE(source.calls.last(), QStringLiteral("close"));
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, L"lost"), false);
	}

	// without rights to the key no source opens, and an open one is closed first
	void refusedKey()
	{
		WatchedEventLogSource source;
		QVERIFY(source.registerSource(L"TalvoTest", nullptr));
		source.refusal = ERROR_ACCESS_DENIED;
		source.calls.clear();

		QCOMPARE(source.registerSource(L"TalvoTest2", nullptr), false);
		QCOMPARE(source.calls, (QStringList{QStringLiteral("close"),
											QStringLiteral("key ") + ApplicationKey + QStringLiteral("TalvoTest2")}));
		QCOMPARE(source.report(EVENTLOG_ERROR_TYPE, L"lost"), false);
		QCOMPARE(regQuery(ApplicationKey + QStringLiteral("TalvoTest2")), QString());
	}

	void longNamesAreCut()
	{
		WatchedEventLogSource source;
		source.refusal = ERROR_ACCESS_DENIED;
		const auto name = QString(600, QLatin1Char('n'));
		QCOMPARE(source.registerSource(wide(name), nullptr), false);

		QCOMPARE(QString::fromWCharArray(source.sourceName()), name.left(EventLogSource::MaxNameLength));
		QCOMPARE(source.calls.size(), 1);
		const auto keyPath = source.calls.first().mid(4);
		QCOMPARE(keyPath.size(), EventLogSource::MaxKeyPathLength);
		QCOMPARE(keyPath, (ApplicationKey + name).left(EventLogSource::MaxKeyPathLength));
	}

private:
	std::unique_ptr<MessageRecorder> m_recorder;

};


QTEST_GUILESS_MAIN(tst_EventLogSource)
#include "tst_EventLogSource.moc"
