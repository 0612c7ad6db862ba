// Settings storage and JSON files: typed round trips, stored forms, derived paths, failed writes, damaged files.
#include <QJsonDocument>
#include <QSettings>
#include <QTest>

#include <condition_variable>
#include <csignal>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "ConfigurationJsonStore.h"
#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"
#include "ConfigurationFiles.h"
#include "ConfigurationTestEnvironment.h"
#include "ConfigurationTypedProperty.h"
#include "FileSizeLimit.h"

using Configuration::JsonStore;
using Configuration::LocalStore;
using Configuration::Object;
using Configuration::Password;
using Configuration::Store;
using Configuration::TypedProperty;
using ConfigurationFiles::Layout;
using ConfigurationFiles::Unreadable;

namespace {

// What no store operation on an unreadable path may take; blocking on a FIFO takes for ever.
constexpr int BlockingBound = 5000;
// A load of five times the keys may take this many times as long: linear growth gives about five,
// a copy of the group per key twenty-five.
constexpr double LinearGrowthBound = 12;

enum class StoreKind {
	LocalUser,
	LocalSystem,
	Json
};

const QString Key = QStringLiteral("Key");
const QString ParentKey = QStringLiteral("Group/Sub");


// Runs the steps in this thread; should they not be done within the bound, they are taken to block on
// the FIFO at fifoPath, which is then opened from the other side again and again until they are done.
bool completesWithoutBlocking(const std::function<void()>& steps, const QString& fifoPath)
{
	std::mutex mutex;
	std::condition_variable done;
	bool finished = false;
	bool blocked = false;
	std::thread watchdog([&]() {
		std::unique_lock<std::mutex> lock(mutex);
		if (done.wait_for(lock, std::chrono::milliseconds(BlockingBound), [&]() { return finished; }))
		{
			return;
		}
		blocked = true;
		while (done.wait_for(lock, std::chrono::milliseconds(10), [&]() { return finished; }) == false)
		{
			ConfigurationFiles::releaseFifo(fifoPath);
		}
	});

	steps();

	{
		const std::lock_guard<std::mutex> lock(mutex);
		finished = true;
	}
	done.notify_all();
	watchdog.join();
	return blocked == false;
}



double threadCpuSeconds()
{
	timespec time{};
	::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
	return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}



QByteArray fileContent(const QString& path)
{
	QFile file(path);
	return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}



bool writeFile(const QString& path, const QByteArray& content)
{
	QDir().mkpath(QFileInfo(path).absolutePath());
	QFile file(path);
	return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(content) == content.size();
}



// Reads back what a typed property wrote, through the store; passwords compare by their encrypted text.
template<typename T>
QVariant writeAndReadBack(Store* store, const QVariant& value, const std::function<void()>& betweenWriteAndRead)
{
	Object writer;
	const auto* written = new TypedProperty<T>(&writer, Key, ParentKey, T());
	written->setValue(value.value<T>());
	if (store->flush(&writer) == false)
	{
		return QStringLiteral("flush failed");
	}

	betweenWriteAndRead();

	Object reader;
	if (store->load(&reader) == false)
	{
		return QStringLiteral("load failed");
	}
	const auto result = (new TypedProperty<T>(&reader, Key, ParentKey, T()))->value();
	if constexpr (std::is_same_v<T, Password>)
	{
		return result.encrypted();
	}
	else
	{
		return QVariant::fromValue(result);
	}
}

}

Q_DECLARE_METATYPE(StoreKind)


class tst_ConfigurationStores : public QObject
{
	Q_OBJECT
public:
	explicit tst_ConfigurationStores(ConfigurationTestEnvironment* environment) :
		m_environment(environment)
	{
	}

private Q_SLOTS:
	void init()
	{
		QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

		nextSettingsFiles();
	}

	void cleanupTestCase()
	{
		QVERIFY2(m_environment->realLocationsUntouched(), qPrintable(m_environment->realLocations().join(QLatin1Char(' '))));
	}

	void roundTrip_data()
	{
		QTest::addColumn<StoreKind>("kind");
		QTest::addColumn<QVariant>("value");

		const QList<QPair<const char*, QVariant>> values{
			{"bool true", true},
			{"bool false", false},
			{"int zero", 0},
			{"int negative", -11100},
			{"int maximum", std::numeric_limits<int>::max()},
			{"string empty", QString()},
			{"string plain", QStringLiteral("plain text")},
			{"string with comma", QStringLiteral("a, b")},
			{"string with at sign", QStringLiteral("@start")},
			{"string with line break", QStringLiteral("line 1\nline 2")},
			{"string with non-ASCII", QStringLiteral("Grüße € 日本")},
			{"string with placeholder", QStringLiteral("%APPDATA%/Config")},
			{"string with spaces", QStringLiteral("  padded  ")},
			{"string list empty", QStringList()},
			{"string list one", QStringList{QStringLiteral("one")}},
			{"string list one empty string", QStringList{QString()}},
			{"string list several", QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QString()}},
			{"uuid null", QUuid()},
			{"uuid", QUuid(QStringLiteral("a18e545b-1321-4d4e-ac34-adc421c6e9c8"))},
			{"colour", QColor(Qt::white)},
			{"colour with alpha", QColor(10, 20, 30, 40)},
			{"JSON array empty", QJsonArray()},
			{"JSON array", QJsonArray{QStringLiteral("x"), 1, true, QJsonObject{{QStringLiteral("k"), 2}}}},
			{"JSON object empty", QJsonObject()},
			{"JSON object", QJsonObject{{QStringLiteral("list"), QJsonArray{1, 2}}, {QStringLiteral("text"), QStringLiteral("t")}}},
			{"enumeration", QVariant::fromValue(TalvoCore::ApplicationVersion::Version_4_11)},
			{"enumeration negative", QVariant::fromValue(TalvoCore::ApplicationVersion::Unknown)},
			{"password", QVariant::fromValue(Password::fromEncrypted(QStringLiteral("00ff3a")))},
			{"password empty", QVariant::fromValue(Password())},
		};

		const QList<QPair<const char*, StoreKind>> kinds{
			{"local user", StoreKind::LocalUser},
			{"local system", StoreKind::LocalSystem},
			{"JSON", StoreKind::Json},
		};

		for (const auto& kind : kinds)
		{
			for (const auto& value : values)
			{
				QTest::addRow("%s: %s", kind.first, value.first) << kind.second << value.second;
			}
		}
	}

	void roundTrip()
	{
		QFETCH(StoreKind, kind);
		QFETCH(QVariant, value);

		const auto store = createStore(kind);

		// the settings library keeps what it wrote in memory; reading a copy under a new name
		// shows what a later process reads from the file
		const auto readFromCopy = [this, kind]() {
			if (kind != StoreKind::Json)
			{
				const auto written = storeFile(kind);
				nextSettingsFiles();
				QDir().mkpath(QFileInfo(storeFile(kind)).absolutePath());
				QFile::copy(written, storeFile(kind));
			}
		};

		QVariant result;
		QVariant expected = value;
		switch (value.userType())
		{
		case QMetaType::Bool: result = writeAndReadBack<bool>(store.get(), value, readFromCopy); break;
		case QMetaType::Int: result = writeAndReadBack<int>(store.get(), value, readFromCopy); break;
		case QMetaType::QString: result = writeAndReadBack<QString>(store.get(), value, readFromCopy); break;
		case QMetaType::QStringList: result = writeAndReadBack<QStringList>(store.get(), value, readFromCopy); break;
		case QMetaType::QUuid: result = writeAndReadBack<QUuid>(store.get(), value, readFromCopy); break;
		case QMetaType::QColor: result = writeAndReadBack<QColor>(store.get(), value, readFromCopy); break;
		case QMetaType::QJsonArray: result = writeAndReadBack<QJsonArray>(store.get(), value, readFromCopy); break;
		case QMetaType::QJsonObject: result = writeAndReadBack<QJsonObject>(store.get(), value, readFromCopy); break;
		default:
			if (value.metaType() == QMetaType::fromType<TalvoCore::ApplicationVersion>())
			{
				result = writeAndReadBack<TalvoCore::ApplicationVersion>(store.get(), value, readFromCopy);
			}
			else if (value.metaType() == QMetaType::fromType<Password>())
			{
				result = writeAndReadBack<Password>(store.get(), value, readFromCopy);
				expected = value.value<Password>().encrypted();
			}
			else
			{
				QFAIL("no round trip for this type");
			}
			break;
		}

		QCOMPARE(result.metaType(), expected.metaType());
		QCOMPARE(result, expected);
		QCOMPARE(store->status(), Store::Status::NoError);
	}

	void serializeJsonValue_data()
	{
		QTest::addColumn<QJsonValue>("value");
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("known");

		QTest::newRow("array") << QJsonValue(QJsonArray{QStringLiteral("x")}) << "@JsonValue(eyJhIjpbIngiXX0=)" << true;
		QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("k"), 1}}) << "@JsonValue(eyJvIjp7ImsiOjF9fQ==)" << true;
		QTest::newRow("empty array") << QJsonValue(QJsonArray()) << "@JsonValue(eyJhIjpbXX0=)" << true;
		QTest::newRow("string") << QJsonValue(QStringLiteral("x")) << "@JsonValue(e30=)" << false;
		QTest::newRow("number") << QJsonValue(1) << "@JsonValue(e30=)" << false;
	}

	void serializeJsonValue()
	{
		QFETCH(QJsonValue, value);
		QFETCH(QString, text);
		QFETCH(bool, known);

		if (known == false)
		{
			QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("trying to save unknown JSON value type %1").arg(int(value.type()))));
		}
		QCOMPARE(Configuration::serializeJsonValue(value), text);
	}

	void localStoredForm()
	{
		Object object;
		object.setValue(QStringLiteral("Array"), QJsonArray{QStringLiteral("x")}, QStringLiteral("G/H"));
		object.setValue(QStringLiteral("Object"), QJsonObject{{QStringLiteral("k"), 1}}, QStringLiteral("G"));
		object.setValue(QStringLiteral("Version"), QVariant::fromValue(TalvoCore::ApplicationVersion::Version_4_11), QStringLiteral("G"));
		object.setValue(QStringLiteral("Port"), 11100, {});
		object.setValue(QStringLiteral("Empty"), 1, QStringLiteral("E"));
		object.removeValue(QStringLiteral("Empty"), QStringLiteral("E"));

		LocalStore store(Store::Scope::System);
		QVERIFY(store.flush(&object));

		const std::unique_ptr<QSettings> settings(store.createSettingsObject());
		QCOMPARE(settings->fileName(), systemSettingsFile());
		QVERIFY(QFile::exists(systemSettingsFile()));
		QVERIFY(QFile::exists(userSettingsFile()) == false);

		QCOMPARE(settings->childGroups(), QStringList{QStringLiteral("G")});
		QCOMPARE(settings->value(QStringLiteral("G/H/Array")).toString(), QStringLiteral("@JsonValue(eyJhIjpbIngiXX0=)"));
		QCOMPARE(settings->value(QStringLiteral("G/Object")).toString(), QStringLiteral("@JsonValue(eyJvIjp7ImsiOjF9fQ==)"));
		QCOMPARE(settings->value(QStringLiteral("G/Version")), QVariant(11));
		QCOMPARE(settings->value(QStringLiteral("Port")), QVariant(11100));

		// what a fresh reader of the file sees
		const auto copyFile = systemSettingsFile() + QStringLiteral(".copy");
		QVERIFY(QFile::copy(systemSettingsFile(), copyFile));
		const QSettings copy(copyFile, QSettings::IniFormat);
		QCOMPARE(copy.value(QStringLiteral("G/Version")).toString(), QStringLiteral("11"));
		QCOMPARE(copy.value(QStringLiteral("G/H/Array")).toString(), QStringLiteral("@JsonValue(eyJhIjpbIngiXX0=)"));

		Object loaded(&store);
		QCOMPARE(loaded.value(QStringLiteral("Array"), QStringLiteral("G/H")), QVariant(QJsonArray{QStringLiteral("x")}));
		QCOMPARE(loaded.value(QStringLiteral("Object"), QStringLiteral("G")), QVariant(QJsonObject{{QStringLiteral("k"), 1}}));
		// an empty group leaves nothing behind
		QCOMPARE(loaded.hasValue(QStringLiteral("E"), {}), false);
	}

	void localFlushReplacesAndLoadAdds()
	{
		LocalStore store(Store::Scope::User);

		// nothing to write, nowhere written yet
		const Object empty;
		QVERIFY(store.flush(&empty));
		QVERIFY(QFile::exists(userSettingsFile()) == false);

		Object first;
		first.setValue(QStringLiteral("old"), 1, QStringLiteral("G"));
		first.setValue(QStringLiteral("kept"), 1, {});
		QVERIFY(store.flush(&first));

		Object second;
		second.setValue(QStringLiteral("new"), 2, QStringLiteral("G"));
		second.setValue(QStringLiteral("kept"), 2, {});
		QVERIFY(store.flush(&second));

		Object target;
		target.setValue(QStringLiteral("mine"), 3, {});
		QVERIFY(store.load(&target));
		QCOMPARE(target.value(QStringLiteral("mine"), {}), QVariant(3));
		QCOMPARE(target.value(QStringLiteral("new"), QStringLiteral("G")).toInt(), 2);
		QCOMPARE(target.value(QStringLiteral("kept"), {}).toInt(), 2);
		QCOMPARE(target.hasValue(QStringLiteral("old"), QStringLiteral("G")), false);

		QVERIFY(store.clear());
		Object cleared(&store);
		QVERIFY(cleared.data().isEmpty());
	}

	void localLoadJsonValues_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<QVariant>("expected");
		QTest::addColumn<bool>("unknown");

		QTest::newRow("array") << "@JsonValue(eyJhIjpbIngiXX0=)" << QVariant(QJsonArray{QStringLiteral("x")}) << false;
		QTest::newRow("object") << "@JsonValue(eyJvIjp7ImsiOjF9fQ==)" << QVariant(QJsonObject{{QStringLiteral("k"), 1}}) << false;
		QTest::newRow("characters outside the alphabet are skipped") << "@JsonValue(eyJhIjpb In*giXX0=)"
																	 << QVariant(QJsonArray{QStringLiteral("x")}) << false;
		QTest::newRow("empty object") << "@JsonValue(e30=)" << QVariant() << true;
		QTest::newRow("not JSON") << "@JsonValue(bm90IGpzb24=)" << QVariant() << true;
		QTest::newRow("empty") << "@JsonValue()" << QVariant() << true;
		QTest::newRow("no closing parenthesis") << "@JsonValue(e30=" << QVariant(QStringLiteral("@JsonValue(e30=")) << false;
		QTest::newRow("text before") << "x@JsonValue(e30=)" << QVariant(QStringLiteral("x@JsonValue(e30=)")) << false;
	}

	void localLoadJsonValues()
	{
		QFETCH(QString, text);
		QFETCH(QVariant, expected);
		QFETCH(bool, unknown);

		{
			QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
							   QCoreApplication::applicationName());
			settings.setValue(QStringLiteral("G/value"), text);
			settings.setValue(QStringLiteral("G/other"), 1);
		}

		if (unknown)
		{
			QTest::ignoreMessage(QtCriticalMsg, "trying to load unknown JSON value type!");
		}
		LocalStore store(Store::Scope::User);
		Object object(&store);

		QCOMPARE(object.hasValue(QStringLiteral("value"), QStringLiteral("G")), unknown == false);
		QCOMPARE(object.value(QStringLiteral("value"), QStringLiteral("G")), expected);
		QVERIFY(object.hasValue(QStringLiteral("other"), QStringLiteral("G")));
	}

	void localDamagedFile()
	{
		QVERIFY(writeFile(userSettingsFile(), "[G\nk=1\n"));

		LocalStore store(Store::Scope::User);
		Object object;
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not read settings file .*Lumeno.conf.*FormatError")));
		QCOMPARE(store.load(&object), false);
		QCOMPARE(store.status(), Store::Status::FormatError);
	}

	// A damaged file holds settings nobody has seen: a save must not replace it with what was loaded.
	void localFlushKeepsDamagedFile()
	{
		const QByteArray damaged("[Network]\nTalvoServerPort=11111\n[G\nk=1\n");
		QVERIFY(writeFile(systemSettingsFile(), damaged));

		LocalStore store(Store::Scope::System);
		Object object;
		object.setValue(QStringLiteral("k"), 2, QStringLiteral("G"));
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot be read, status .*FormatError.* not replacing it")));
		QCOMPARE(store.flush(&object), false);
		QCOMPARE(store.status(), Store::Status::FormatError);
		QCOMPARE(fileContent(systemSettingsFile()), damaged);
	}

	// Anything but a regular file is refused at once, by every operation of both stores, and stays as it is.
	void unreadableFile_data()
	{
		QTest::addColumn<StoreKind>("kind");
		QTest::addColumn<Unreadable>("unreadable");

		const auto unreadables = ConfigurationFiles::unreadableKinds();
		for (const auto& unreadable : unreadables)
		{
			QTest::addRow("settings file: %s", unreadable.first) << StoreKind::LocalSystem << unreadable.second;
			QTest::addRow("JSON file: %s", unreadable.first) << StoreKind::Json << unreadable.second;
		}
	}

	void unreadableFile()
	{
		QFETCH(StoreKind, kind);
		QFETCH(Unreadable, unreadable);

		const auto path = storeFile(kind);
		QVERIFY(ConfigurationFiles::makeUnreadable(path, unreadable));
		const auto entryType = ConfigurationFiles::entryType(path);

		const auto store = createStore(kind);
		Object object;
		object.setValue(QStringLiteral("k"), 1, QStringLiteral("G"));

		const QRegularExpression refusal(
			QStringLiteral("^(settings file %1 cannot be read:|configuration file %1 cannot be read:|could not write to "
						   "configuration file %1 -) ").arg(QRegularExpression::escape(path)));
		bool loaded = true;
		bool flushed = true;
		bool cleared = true;
		bool writable = true;
		QVERIFY2(completesWithoutBlocking(
					 [&]() {
						 QTest::ignoreMessage(QtCriticalMsg, refusal);
						 loaded = store->load(&object);
						 writable = store->isWritable();
						 QTest::ignoreMessage(QtCriticalMsg, refusal);
						 flushed = store->flush(&object);
						 QTest::ignoreMessage(QtCriticalMsg, refusal);
						 cleared = store->clear();
					 },
					 path),
				 "blocked on the path");

		QCOMPARE(loaded, false);
		QCOMPARE(store->status(), Store::Status::AccessError);
		QCOMPARE(object.data(), (QVariantMap{{QStringLiteral("G"), QVariantMap{{QStringLiteral("k"), 1}}}}));
		QCOMPARE(writable, false);
		QCOMPARE(flushed, false);
		QCOMPARE(cleared, false);
		QCOMPARE(ConfigurationFiles::entryType(path), entryType);
		if (kind == StoreKind::LocalSystem)
		{
			QCOMPARE(static_cast<LocalStore*>(store.get())->unreadableFile(), path);
		}
	}

	// Links are followed, a few of them: the file they lead to is read and written, and they stay links.
	void linkedFile_data()
	{
		QTest::addColumn<StoreKind>("kind");

		QTest::newRow("settings file") << StoreKind::LocalSystem;
		QTest::newRow("JSON file") << StoreKind::Json;
	}

	void linkedFile()
	{
		QFETCH(StoreKind, kind);

		const auto path = storeFile(kind);
		const auto link = path + QStringLiteral(".link");
		const auto target = path + QStringLiteral(".target");
		QVERIFY(writeFile(target, kind == StoreKind::Json ? QByteArray(R"({"G": {"k": 1}})") : QByteArray("[G]\nk=1\n")));
		QVERIFY(QFile::link(target, link));
		QVERIFY(QFile::link(link, path));

		const auto store = createStore(kind);
		Object object;
		QVERIFY(store->load(&object));
		QCOMPARE(object.value(QStringLiteral("k"), QStringLiteral("G")), QVariant(1));

		object.setValue(QStringLiteral("k"), 2, QStringLiteral("G"));
		QVERIFY(store->flush(&object));
		QVERIFY(QFileInfo(path).isSymLink());
		QVERIFY(QFileInfo(link).isSymLink());
		const auto written = fileContent(target);
		QVERIFY2(written.contains("k=2") || written.contains("\"k\": 2"), written.constData());
	}

	// Every key costs the load the same, however many share its group: a load of five times the keys
	// takes about five times the processor time.
	void loadTakesLinearTime_data()
	{
		QTest::addColumn<StoreKind>("kind");
		QTest::addColumn<Layout>("layout");

		QTest::newRow("settings file, one group") << StoreKind::LocalSystem << Layout::OneGroup;
		QTest::newRow("settings file, top level") << StoreKind::LocalSystem << Layout::TopLevel;
		QTest::newRow("settings file, nested groups") << StoreKind::LocalSystem << Layout::NestedGroups;
		QTest::newRow("JSON file, one group") << StoreKind::Json << Layout::OneGroup;
	}

	void loadTakesLinearTime()
	{
		QFETCH(StoreKind, kind);
		QFETCH(Layout, layout);

		constexpr int SmallCount = 10000;
		constexpr int LargeCount = 50000;
		constexpr int LoadsPerSize = 3;

		QList<double> seconds;
		for (const auto count : {SmallCount, LargeCount})
		{
			nextSettingsFiles();
			const auto path = storeFile(kind);
			QVERIFY(writeFile(path, kind == StoreKind::Json ? ConfigurationFiles::jsonText(count, layout)
															 : ConfigurationFiles::settingsText(count, layout)));
			// the least of a few loads: other processes on the machine only ever add to a load's time
			double least = 0;
			for (int load = 0; load < LoadsPerSize; ++load)
			{
				const auto store = createStore(kind);
				Object object;

				const auto start = threadCpuSeconds();
				QVERIFY(store->load(&object));
				const auto elapsed = threadCpuSeconds() - start;
				least = load == 0 ? elapsed : qMin(least, elapsed);

				for (const auto index : {0, count / 2, count - 1})
				{
					QCOMPARE(object.value(ConfigurationFiles::keyName(index), ConfigurationFiles::parentKeyOf(layout, index)),
							 QVariant(ConfigurationFiles::valueOf(index)));
				}
			}
			seconds.append(least);
		}

		const auto growth = seconds[1] / qMax(seconds[0], 1e-3);
		QVERIFY2(growth < LinearGrowthBound,
				 qPrintable(QStringLiteral("%1 keys took %2 s, %3 keys %4 s").arg(SmallCount).arg(seconds[0])
								.arg(LargeCount).arg(seconds[1])));
	}

	void jsonFileForm()
	{
		const auto path = m_environment->path() + QStringLiteral("/form.json");
		Object object;
		object.setValue(QStringLiteral("Array"), QJsonArray{1, 2}, QStringLiteral("G"));
		object.setValue(QStringLiteral("Object"), QJsonObject{{QStringLiteral("k"), 1}}, QStringLiteral("G"));
		object.setValue(QStringLiteral("Version"), QVariant::fromValue(TalvoCore::ApplicationVersion::Version_4_2), QStringLiteral("G"));
		object.setValue(QStringLiteral("List"), QStringList{QStringLiteral("a")}, {});
		object.setValue(QStringLiteral("Flag"), true, {});
		object.setValue(QStringLiteral("Text"), QStringLiteral("t"), QStringLiteral("G/H"));
		object.setValue(QStringLiteral("x"), 1, QStringLiteral("E"));
		object.removeValue(QStringLiteral("x"), QStringLiteral("E"));

		JsonStore store(Store::Scope::User, path);
		QVERIFY(store.flush(&object));

		const auto content = fileContent(path);
		QVERIFY(content.contains("\n    \"G\": {\n"));
		const auto expected = QJsonObject{
			{QStringLiteral("E"), QJsonObject()},
			{QStringLiteral("Flag"), true},
			{QStringLiteral("G"), QJsonObject{
				{QStringLiteral("Array"), QJsonObject{{QStringLiteral("JsonStoreArray"), QJsonArray{1, 2}}}},
				{QStringLiteral("H"), QJsonObject{{QStringLiteral("Text"), QStringLiteral("t")}}},
				{QStringLiteral("Object"), QJsonObject{{QStringLiteral("JsonStoreObject"), QJsonObject{{QStringLiteral("k"), 1}}}}},
				{QStringLiteral("Version"), 2}}},
			{QStringLiteral("List"), QJsonArray{QStringLiteral("a")}}};
		QCOMPARE(QJsonDocument::fromJson(content).object(), expected);
		QCOMPARE(QJsonDocument(expected).toJson(QJsonDocument::Indented), content);

		Object loaded(&store);
		QCOMPARE(loaded.hasValue(QStringLiteral("E"), {}), false);
		QCOMPARE(loaded.value(QStringLiteral("Array"), QStringLiteral("G")), QVariant(QJsonArray{1, 2}));

		// replacing the file keeps the permissions someone gave it
		const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
		QVERIFY(QFile::setPermissions(path, ownerOnly));
		QVERIFY(store.flush(&loaded));
		QCOMPARE(QFile::permissions(path) & (ownerOnly | QFile::ReadGroup | QFile::ReadOther), ownerOnly);
	}

	void jsonLoad_data()
	{
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<QVariantMap>("expected");

		QTest::newRow("array wrapper is a value") << QByteArray(R"({"G": {"JsonStoreArray": [1, 2]}})")
												  << QVariantMap{{"G", QJsonArray{1, 2}}};
		QTest::newRow("object wrapper is a value") << QByteArray(R"({"A": {"G": {"JsonStoreObject": {"k": true}}}})")
												   << QVariantMap{{"A", QVariantMap{{"G", QJsonObject{{"k", true}}}}}};
		QTest::newRow("empty object loads nothing") << QByteArray(R"({"G": {}, "t": 1})") << QVariantMap{{"t", 1}};
		QTest::newRow("nested groups") << QByteArray(R"({"A": {"B": {"x": "y"}}})")
									   << QVariantMap{{"A", QVariantMap{{"B", QVariantMap{{"x", "y"}}}}}};
		QTest::newRow("plain array") << QByteArray(R"({"L": ["a", "b"]})") << QVariantMap{{"L", QVariantList{"a", "b"}}};
		QTest::newRow("empty group name below the top") << QByteArray(R"({"a": {"": {"b": {"k": 1}}}})")
														<< QVariantMap{{"a", QVariantMap{{"", QVariantMap{{"b", QVariantMap{{"k", 1}}}}}}}};
		QTest::newRow("empty file") << QByteArray() << QVariantMap();
		QTest::newRow("blank file") << QByteArray(" \n") << QVariantMap();
	}

	void jsonLoad()
	{
		QFETCH(QByteArray, content);
		QFETCH(QVariantMap, expected);

		const auto path = m_environment->path() + QStringLiteral("/load.json");
		QVERIFY(writeFile(path, content));

		JsonStore store(Store::Scope::System, path);
		Object object;
		QVERIFY(store.load(&object));
		QCOMPARE(store.status(), Store::Status::NoError);
		QCOMPARE(object.data(), expected);
	}

	void jsonDerivedPaths_data()
	{
		QTest::addColumn<Store::Scope>("scope");
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("file");

		QTest::newRow("system, unnamed") << Store::Scope::System << QString()
										 << m_environment->systemDataPath() + QStringLiteral("/SystemConfig.json");
		QTest::newRow("user, unnamed") << Store::Scope::User << QString()
									   << m_environment->userDataPath() + QStringLiteral("/UserConfig.json");
		QTest::newRow("user, named") << Store::Scope::User << QStringLiteral("Export")
									 << m_environment->userDataPath() + QStringLiteral("/Export.json");
	}

	void jsonDerivedPaths()
	{
		QFETCH(Store::Scope, scope);
		QFETCH(QString, name);
		QFETCH(QString, file);

		QDir(QFileInfo(file).absolutePath()).removeRecursively();

		JsonStore store(scope);
		store.setName(name);
		QCOMPARE(store.configurationFilePath(), file);
		// the directory is created on asking
		QVERIFY(QFileInfo(QFileInfo(file).absolutePath()).isDir());

		Object object;
		object.setValue(QStringLiteral("k"), 1, {});
		QVERIFY(store.flush(&object));
		QVERIFY(QFile::exists(file));
	}

	void jsonIsWritable()
	{
		const auto missing = m_environment->path() + QStringLiteral("/writable/missing.json");
		QVERIFY(QDir().mkpath(QFileInfo(missing).absolutePath()));
		QFile::remove(missing);
		QVERIFY(JsonStore(Store::Scope::User, missing).isWritable());
		QVERIFY(QFile::exists(missing));
		QCOMPARE(QFileInfo(missing).size(), 0);

		const auto existing = m_environment->path() + QStringLiteral("/writable/existing.json");
		QVERIFY(writeFile(existing, "{}"));
		QVERIFY(JsonStore(Store::Scope::User, existing).isWritable());
		QCOMPARE(fileContent(existing), QByteArray("{}"));

		QCOMPARE(JsonStore(Store::Scope::User, m_environment->path() + QStringLiteral("/no/such/dir/x.json")).isWritable(), false);
		QCOMPARE(JsonStore(Store::Scope::User, m_environment->path()).isWritable(), false);
	}

	// Per-user files are the user's alone even under a permissive umask; machine-wide ones follow it.
	void jsonCreatedFileMode_data()
	{
		QTest::addColumn<Store::Scope>("scope");
		QTest::addColumn<QString>("creator");
		QTest::addColumn<int>("mode");

		for (const auto& creator : {QStringLiteral("isWritable"), QStringLiteral("flush"), QStringLiteral("clear")})
		{
			QTest::newRow(qPrintable(QStringLiteral("user file by ") + creator)) << Store::Scope::User << creator << 0600;
			QTest::newRow(qPrintable(QStringLiteral("system file by ") + creator)) << Store::Scope::System << creator << 0666;
		}
	}

	void jsonCreatedFileMode()
	{
		QFETCH(Store::Scope, scope);
		QFETCH(QString, creator);
		QFETCH(int, mode);

		const auto path = m_environment->path() + QStringLiteral("/mode/%1-%2.json").arg(int(scope)).arg(creator);
		QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
		QFile::remove(path);

		JsonStore store(scope, path);
		Object object;
		object.setValue(QStringLiteral("k"), 1, {});

		const auto previousMask = ::umask(0);
		bool done = false;
		if (creator == QLatin1String("isWritable"))
		{
			done = store.isWritable();
		}
		else if (creator == QLatin1String("flush"))
		{
			done = store.flush(&object);
		}
		else
		{
			done = store.clear();
		}
		::umask(previousMask);
		QVERIFY(done);

		struct stat status{};
		QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
		QCOMPARE(int(status.st_mode & 07777), mode);

		// a later save keeps the mode
		QVERIFY(store.flush(&object));
		QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
		QCOMPARE(int(status.st_mode & 07777), mode);
	}

	void jsonLoadMissingFile()
	{
		const auto path = m_environment->path() + QStringLiteral("/missing.json");
		JsonStore store(Store::Scope::User, path);
		Object object;
		object.setValue(QStringLiteral("k"), 1, {});

		QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not open \"%1\"").arg(QRegularExpression::escape(path))));
		QCOMPARE(store.load(&object), false);
		QCOMPARE(store.status(), Store::Status::AccessError);
		QCOMPARE(object.value(QStringLiteral("k"), {}), QVariant(1));
	}

	void jsonClear()
	{
		const auto path = m_environment->path() + QStringLiteral("/clear.json");
		QVERIFY(writeFile(path, R"({"k": 1})"));

		JsonStore store(Store::Scope::User, path);
		QVERIFY(store.clear());
		QCOMPARE(QFileInfo(path).size(), 0);

		Object object(&store);
		QCOMPARE(store.status(), Store::Status::NoError);
		QVERIFY(object.data().isEmpty());

		JsonStore unwritable(Store::Scope::User, m_environment->path() + QStringLiteral("/no/such/dir/x.json"));
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not write to configuration file")));
		QCOMPARE(unwritable.clear(), false);
	}

	// A damaged file must not pass for an empty configuration: an import of it fails.
	void jsonDamagedFile_data()
	{
		QTest::addColumn<QByteArray>("content");
		QTest::addColumn<QString>("message");

		QTest::newRow("cut short") << QByteArray(R"({"G": {"k": 1})") << "could not parse configuration file";
		QTest::newRow("not JSON") << QByteArray("k=1\n") << "could not parse configuration file";
		QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3) << "could not parse configuration file";
		QTest::newRow("array at the top") << QByteArray("[1, 2]") << "configuration file";
		QTest::newRow("text at the top") << QByteArray("\"x\"") << "could not parse configuration file";
	}

	void jsonDamagedFile()
	{
		QFETCH(QByteArray, content);
		QFETCH(QString, message);

		const auto path = m_environment->path() + QStringLiteral("/damaged.json");
		QVERIFY(writeFile(path, content));
		const auto pattern = QRegularExpression(QStringLiteral("^%1 \"%2\"").arg(message, QRegularExpression::escape(path)));

		JsonStore store(Store::Scope::System, path);
		Object object;
		object.setValue(QStringLiteral("k"), 1, {});
		QTest::ignoreMessage(QtCriticalMsg, pattern);
		QCOMPARE(store.load(&object), false);
		QCOMPARE(store.status(), Store::Status::FormatError);
		QCOMPARE(object.data(), (QVariantMap{{QStringLiteral("k"), 1}}));

		// the import path: an object built over the store
		JsonStore importStore(Store::Scope::System, path);
		QTest::ignoreMessage(QtCriticalMsg, pattern);
		const Object imported(&importStore);
		QCOMPARE(importStore.status(), Store::Status::FormatError);
		QVERIFY(imported.data().isEmpty());
		QCOMPARE(fileContent(path), content);
	}

	void jsonOversizedFile()
	{
		const auto path = m_environment->path() + QStringLiteral("/huge.json");
		QFile file(path);
		QVERIFY(file.open(QFile::WriteOnly | QFile::Truncate));
		QVERIFY(file.resize(JsonStore::MaximumFileSize + 1));
		file.close();

		JsonStore store(Store::Scope::System, path);
		Object object;
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("is too large")));
		QCOMPARE(store.load(&object), false);
		QCOMPARE(store.status(), Store::Status::FormatError);
		QFile::remove(path);
	}

	// Saving must not claim success when nothing could be written.
	void unwritableLocation_data()
	{
		QTest::addColumn<StoreKind>("kind");
		QTest::addColumn<QString>("message");

		QTest::newRow("local user") << StoreKind::LocalUser << "settings file .* is not writable";
		QTest::newRow("local system") << StoreKind::LocalSystem << "settings file .* is not writable";
		QTest::newRow("JSON") << StoreKind::Json << "could not write to configuration file";
	}

	void unwritableLocation()
	{
		QFETCH(StoreKind, kind);
		QFETCH(QString, message);

		// a plain file where the folder of the settings or JSON file has to be: even root cannot write there
		const auto blocker = kind == StoreKind::LocalUser ? QFileInfo(userSettingsFile()).absolutePath()
						   : kind == StoreKind::LocalSystem ? QFileInfo(systemSettingsFile()).absolutePath()
															: m_environment->path() + QStringLiteral("/blocked");
		QVERIFY(writeFile(blocker, "not a folder"));

		const auto store = kind == StoreKind::Json
							   ? std::unique_ptr<Store>(new JsonStore(Store::Scope::User, blocker + QStringLiteral("/x.json")))
							   : createStore(kind);
		QCOMPARE(store->isWritable(), false);

		Object object;
		object.setValue(QStringLiteral("k"), 1, {});
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
		QCOMPARE(store->flush(&object), false);
		QCOMPARE(store->status(), Store::Status::AccessError);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
		QCOMPARE(store->clear(), false);

		QCOMPARE(fileContent(blocker), QByteArray("not a folder"));
		QVERIFY(QFile::remove(blocker));
	}

	// A write that runs out of space must leave the previous configuration in place.
	void interruptedWriteKeepsPrevious_data()
	{
		QTest::addColumn<StoreKind>("kind");
		QTest::addColumn<QString>("message");

		QTest::newRow("local user") << StoreKind::LocalUser << "was written incompletely; restored its previous content";
		QTest::newRow("local system") << StoreKind::LocalSystem << "was written incompletely; restored its previous content";
		QTest::newRow("JSON") << StoreKind::Json << "could not write to configuration file";
	}

	void interruptedWriteKeepsPrevious()
	{
		QFETCH(StoreKind, kind);
		QFETCH(QString, message);

		const auto store = createStore(kind);
		const auto file = storeFile(kind);

		Object previous;
		previous.setValue(QStringLiteral("k"), QStringLiteral("previous"), QStringLiteral("G"));
		previous.setValue(QStringLiteral("n"), 7, {});
		QVERIFY(store->flush(&previous));
		const auto previousContent = fileContent(file);
		QVERIFY(previousContent.isEmpty() == false);

		Object next;
		next.setValue(QStringLiteral("k"), QStringLiteral("next"), QStringLiteral("G"));
		next.setValue(QStringLiteral("big"), QString(int(FileSizeLimit::Limit) * 3, QLatin1Char('x')), QStringLiteral("G"));
		{
			const FileSizeLimit limit;
			if (limit.isActive() == false)
			{
				QSKIP("cannot limit the file size of this process");
			}
			QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(message));
			QCOMPARE(store->flush(&next), false);
		}
		QCOMPARE(store->status(), Store::Status::AccessError);
		QCOMPARE(fileContent(file), previousContent);

		Object reloaded;
		QVERIFY(store->load(&reloaded));
		QCOMPARE(reloaded.value(QStringLiteral("k"), QStringLiteral("G")).toString(), QStringLiteral("previous"));
		QCOMPARE(reloaded.value(QStringLiteral("n"), {}).toInt(), 7);
		QCOMPARE(reloaded.hasValue(QStringLiteral("big"), QStringLiteral("G")), false);

		// with room again the same save goes through
		QVERIFY(store->flush(&next));
		Object saved;
		QVERIFY(store->load(&saved));
		QCOMPARE(saved.value(QStringLiteral("k"), QStringLiteral("G")).toString(), QStringLiteral("next"));
	}

private:
	// Settings file names that the settings library has not cached yet, so reads come from disk.
	void nextSettingsFiles()
	{
		++m_round;
		QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
						   m_environment->userSettingsPath() + QString::number(m_round));
		QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
						   m_environment->systemSettingsPath() + QString::number(m_round));
	}

	std::unique_ptr<Store> createStore(StoreKind kind) const
	{
		switch (kind)
		{
		case StoreKind::LocalUser: return std::make_unique<LocalStore>(Store::Scope::User);
		case StoreKind::LocalSystem: return std::make_unique<LocalStore>(Store::Scope::System);
		case StoreKind::Json: return std::make_unique<JsonStore>(Store::Scope::System, storeFile(kind));
		}
		return {};
	}

	QString storeFile(StoreKind kind) const
	{
		switch (kind)
		{
		case StoreKind::LocalUser: return userSettingsFile();
		case StoreKind::LocalSystem: return systemSettingsFile();
		case StoreKind::Json: return m_environment->path() + QStringLiteral("/round%1.json").arg(m_round);
		}
		return {};
	}

	QString userSettingsFile() const
	{
		return m_environment->userSettingsPath() + QString::number(m_round) + QStringLiteral("/Quessa Ixo/Lumeno.conf");
	}

	QString systemSettingsFile() const
	{
		return m_environment->systemSettingsPath() + QString::number(m_round) + QStringLiteral("/Quessa Ixo/Lumeno.conf");
	}

	ConfigurationTestEnvironment* m_environment;
	int m_round{0};

};


int main(int argc, char* argv[])
{
	ConfigurationTestEnvironment environment;
	QCoreApplication application(argc, argv);
	environment.setUp();

	if (environment.isValid() == false)
	{
		qCritical("could not create the temporary test folder");
		return 1;
	}

	tst_ConfigurationStores test(&environment);
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ConfigurationStores.moc"
