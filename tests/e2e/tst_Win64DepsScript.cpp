// scripts/win64-deps.sh decides between a packed prefix beside the checkout and a build from Debian's
// sources: a pack whose sum holds and whose versions are the script's is unpacked, a changed one is
// refused, one that lacks components is unpacked and the rest built, packs of other versions are passed
// over, and what a prefix holds already is not done again.
// Building from source takes long (Qt alone an hour on two cores): those rows ask the script for its plan
// (--plan), which decides the same way and does nothing; packs are small fixtures.
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int ScriptTimeout = 120000;
const QString PackName = QStringLiteral("talvo-win64-deps-20990101.tar.xz");
const QString RecordFile = QStringLiteral("share/talvo-win64-deps/VERSIONS");
// a file only the fixture pack has, to tell an unpacked prefix
const QString MarkerFile = QStringLiteral("bin/fixture-marker.txt");
// a file put into a prefix after it was unpacked: unpacking again would remove it
const QString SentinelFile = QStringLiteral("bin/left-by-the-test.txt");

struct Run
{
	int exitCode{-1};
	QString output;
};

enum class Pack {
	None,
	Matching,
	// one byte of the pack differs from what its sum was made of
	ChangedByte,
	OtherVersions,
	// all components but the last, as a pack made before the last one came
	WithoutLast,
	WithoutSum
};

enum class Prefix {
	Absent,
	// from an earlier run of the same row: the pack unpacked before
	Unpacked,
	// the first components built, the rest not yet
	Partial,
	// every component but the last: what the pack without the last one unpacked
	AllButLast,
	OtherVersions
};

}

Q_DECLARE_METATYPE(Pack)
Q_DECLARE_METATYPE(Prefix)


class tst_Win64DepsScript : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		// the script's own components: its plan for an empty place builds every one of them
		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto run = runScript(directory.path(), {QStringLiteral("--plan")});
		QCOMPARE(run.exitCode, 0);
		static const QRegularExpression planned(QStringLiteral("^win64-deps: would build (.+) from source$"),
												QRegularExpression::MultilineOption);
		for (auto match = planned.globalMatch(run.output); match.hasNext();)
		{
			m_components.append(match.next().captured(1));
		}
		QVERIFY2(m_components.size() >= 5, qPrintable(run.output));
		// a list's look-up by expression matches whole entries
		QVERIFY2(m_components.indexOf(QRegularExpression(QStringLiteral("qt 6\\..*"))) >= 0, qPrintable(run.output));
	}

	void decides_data()
	{
		QTest::addColumn<Pack>("pack");
		QTest::addColumn<Prefix>("prefix");
		QTest::addColumn<bool>("plan");
		QTest::addColumn<int>("exitCode");
		QTest::addColumn<QString>("expectedLine");
		// how many components the run builds (or would build) from source
		QTest::addColumn<int>("builds");
		QTest::addColumn<bool>("unpackedAfter");

		QTest::newRow("no prefix, no pack: built from source")
			<< Pack::None << Prefix::Absent << true << 0 << QString() << -1 << false;
		QTest::newRow("pack and sum beside the checkout: unpacked")
			<< Pack::Matching << Prefix::Absent << false << 0
			<< QStringLiteral("win64-deps: unpacked %1 into ").arg(PackName) << 0 << true;
		QTest::newRow("prefix complete: nothing done again")
			<< Pack::Matching << Prefix::Unpacked << false << 0 << QStringLiteral(" is up to date (") << 0 << true;
		QTest::newRow("one byte of the pack changed: refused")
			<< Pack::ChangedByte << Prefix::Absent << false << 1 << QStringLiteral("win64-deps: refusing ") << 0 << false;
		QTest::newRow("one byte changed, plan only: refused too")
			<< Pack::ChangedByte << Prefix::Absent << true << 1 << QStringLiteral("win64-deps: refusing ") << 0 << false;
		QTest::newRow("pack of other versions: built from source")
			<< Pack::OtherVersions << Prefix::Absent << true << 0
			<< QStringLiteral("win64-deps: passing over %1: its versions").arg(PackName) << -1 << false;
		QTest::newRow("pack without the last component: unpacked, the last built")
			<< Pack::WithoutLast << Prefix::Absent << true << 0
			<< QStringLiteral("win64-deps: would unpack %1 into ").arg(PackName) << -2 << false;
		QTest::newRow("pack without the last component over that prefix: only the last built")
			<< Pack::WithoutLast << Prefix::AllButLast << true << 0 << QString() << -2 << false;
		QTest::newRow("pack without the last component over a smaller prefix: unpacked")
			<< Pack::WithoutLast << Prefix::Partial << true << 0
			<< QStringLiteral("win64-deps: would unpack %1 into ").arg(PackName) << -2 << false;
		QTest::newRow("pack without its sum: built from source")
			<< Pack::WithoutSum << Prefix::Absent << true << 0
			<< QStringLiteral("win64-deps: passing over %1: there is no %1.sha256").arg(PackName) << -1 << false;
		QTest::newRow("prefix built in part: the rest is built")
			<< Pack::None << Prefix::Partial << true << 0 << QString() << -3 << false;
		QTest::newRow("prefix built in part, pack beside the checkout: unpacked")
			<< Pack::Matching << Prefix::Partial << false << 0
			<< QStringLiteral("win64-deps: unpacked %1 into ").arg(PackName) << 0 << true;
		QTest::newRow("prefix of other versions: replaced by the pack")
			<< Pack::Matching << Prefix::OtherVersions << true << 0
			<< QStringLiteral("win64-deps: would unpack %1 into ").arg(PackName) << 0 << false;
		QTest::newRow("prefix of other versions, no pack: built anew")
			<< Pack::None << Prefix::OtherVersions << true << 0
			<< QStringLiteral("win64-deps: would remove ") << -1 << false;
	}

	void decides()
	{
		QFETCH(Pack, pack);
		QFETCH(Prefix, prefix);
		QFETCH(bool, plan);
		QFETCH(int, exitCode);
		QFETCH(QString, expectedLine);
		QFETCH(int, builds);
		QFETCH(bool, unpackedAfter);

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		QVERIFY(makePack(directory.path() + QStringLiteral("/packs"), pack));

		const auto prefixPath = directory.path() + QStringLiteral("/prefix");
		const auto sentinel = prefixPath + QLatin1Char('/') + SentinelFile;
		switch (prefix)
		{
		case Prefix::Absent:
			break;
		case Prefix::Unpacked:
		{
			const auto first = runScript(directory.path(), {});
			QVERIFY2(first.exitCode == 0 && QFile::exists(prefixPath + QLatin1Char('/') + MarkerFile), qPrintable(first.output));
			QVERIFY(writeFile(sentinel, {QStringLiteral("kept")}));
			break;
		}
		case Prefix::Partial:
			QVERIFY(writeFile(prefixPath + QLatin1Char('/') + RecordFile, m_components.mid(0, 3)));
			break;
		case Prefix::AllButLast:
			QVERIFY(writeFile(prefixPath + QLatin1Char('/') + RecordFile, m_components.mid(0, m_components.size() - 1)));
			break;
		case Prefix::OtherVersions:
			QVERIFY(writeFile(prefixPath + QLatin1Char('/') + RecordFile, otherVersions()));
			break;
		}

		const auto run = runScript(directory.path(), plan ? QStringList{QStringLiteral("--plan")} : QStringList{});
		QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
		QVERIFY2(run.output.contains(expectedLine), qPrintable(run.output));

		// -1: every component, -3: all but the three built before, -2: the last one only
		const auto expectedBuilds = builds == -1   ? m_components
									: builds == -3 ? m_components.mid(3)
									: builds == -2 ? m_components.mid(m_components.size() - 1)
												   : QStringList{};
		QCOMPARE(plannedBuilds(run.output), expectedBuilds);

		const auto marker = prefixPath + QLatin1Char('/') + MarkerFile;
		QCOMPARE(QFile::exists(marker), unpackedAfter);
		if (pack == Pack::WithoutLast && prefix == Prefix::AllButLast)
		{
			QVERIFY2(run.output.contains(QStringLiteral("unpack")) == false, qPrintable(run.output));
		}
		if (prefix == Prefix::Unpacked)
		{
			QVERIFY(QFile::exists(sentinel));
			QVERIFY2(run.output.contains(QStringLiteral("unpacked")) == false, qPrintable(run.output));
		}
		if (exitCode != 0)
		{
			// nothing of a refused pack lands anywhere
			QVERIFY(QFileInfo::exists(prefixPath) == false);
			QVERIFY(QFileInfo::exists(prefixPath + QStringLiteral(".unpacking")) == false);
		}
		if (unpackedAfter)
		{
			QCOMPARE(readLines(prefixPath + QLatin1Char('/') + RecordFile), sorted(m_components));
		}
	}

private:
	static QStringList sorted(QStringList lines)
	{
		lines.sort();
		return lines;
	}

	static QStringList plannedBuilds(const QString& output)
	{
		static const QRegularExpression planned(QStringLiteral("^win64-deps: would build (.+) from source$"),
												QRegularExpression::MultilineOption);
		QStringList builds;
		for (auto match = planned.globalMatch(output); match.hasNext();)
		{
			builds.append(match.next().captured(1));
		}
		return builds;
	}

	static bool writeFile(const QString& path, const QStringList& lines)
	{
		QDir().mkpath(QFileInfo(path).absolutePath());
		QFile file(path);
		const auto content = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
		return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(content) == content.size();
	}

	static QStringList readLines(const QString& path)
	{
		QFile file(path);
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		auto lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
		lines.sort();
		return lines;
	}

	QStringList otherVersions() const
	{
		auto versions = m_components;
		for (auto& line : versions)
		{
			if (line.startsWith(QLatin1String("qt ")))
			{
				line = QStringLiteral("qt 6.99.0");
			}
		}
		return versions;
	}

	bool makePack(const QString& packs, Pack kind) const
	{
		if (QDir().mkpath(packs) == false)
		{
			return false;
		}
		if (kind == Pack::None)
		{
			return true;
		}

		QTemporaryDir content;
		if (content.isValid() == false ||
			writeFile(content.filePath(RecordFile), kind == Pack::OtherVersions ? otherVersions()
													: kind == Pack::WithoutLast ? m_components.mid(0, m_components.size() - 1)
																				: m_components) == false ||
			writeFile(content.filePath(MarkerFile), {QStringLiteral("fixture")}) == false)
		{
			return false;
		}

		const auto packFile = packs + QLatin1Char('/') + PackName;
		QProcess tar;
		tar.start(QStringLiteral("tar"), {QStringLiteral("-C"), content.path(), QStringLiteral("-cJf"), packFile, QStringLiteral(".")});
		if (tar.waitForFinished(ScriptTimeout) == false || tar.exitCode() != 0)
		{
			return false;
		}

		QFile file(packFile);
		if (file.open(QFile::ReadWrite) == false)
		{
			return false;
		}
		const auto bytes = file.readAll();
		const auto sum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
		if (kind == Pack::ChangedByte)
		{
			// within xz's data, past its header
			const auto offset = bytes.size() / 2;
			file.seek(offset);
			file.write(QByteArray(1, char(bytes.at(offset) ^ 0x01)));
		}
		file.close();

		if (kind == Pack::WithoutSum)
		{
			return true;
		}
		return writeFile(packFile + QStringLiteral(".sha256"), {QStringLiteral("%1  %2").arg(QString::fromLatin1(sum), PackName)});
	}

	static Run runScript(const QString& directory, const QStringList& arguments)
	{
		QProcess script;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("TALVO_WIN64_DEPS_PREFIX"), directory + QStringLiteral("/prefix"));
		environment.insert(QStringLiteral("TALVO_WIN64_DEPS_PACKS"), directory + QStringLiteral("/packs"));
		script.setProcessEnvironment(environment);
		script.setProcessChannelMode(QProcess::MergedChannels);
		script.start(QStringLiteral(TALVO_SOURCE_DIRECTORY "/scripts/win64-deps.sh"), arguments);
		if (script.waitForFinished(ScriptTimeout) == false)
		{
			script.kill();
			script.waitForFinished();
			return {-1, QStringLiteral("the script did not finish")};
		}
		return {script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1, QString::fromUtf8(script.readAll())};
	}

	QStringList m_components;

};


QTEST_GUILESS_MAIN(tst_Win64DepsScript)
#include "tst_Win64DepsScript.moc"
