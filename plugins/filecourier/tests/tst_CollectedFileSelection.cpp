// Which files a collection takes: the wildcard words as the configuration and the dialog give them, and the
// listing of a source tree with sub-directories, an excluded file, hidden files and symbolic links that point
// inside, outside, nowhere and back up into the tree.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "CollectedFileSelection.h"
#include "SandboxedTestMain.h"

class tst_CollectedFileSelection : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void matching_data()
	{
		QTest::addColumn<QString>("pattern");
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("matched");

		QTest::newRow("*.pdf keeps a pdf") << "*.pdf" << "report.pdf" << true;
		QTest::newRow("*.pdf, found anywhere in the name") << "*.pdf" << "report.pdf.bak" << true;
		QTest::newRow("*.pdf, the dot is any character") << "*.pdf" << "notapdf" << true;
		QTest::newRow("*.pdf leaves a text") << "*.pdf" << "report.txt" << false;
		QTest::newRow("without regard to case") << "*.PDF" << "report.pdf" << true;
		QTest::newRow("*.* keeps a name without a dot") << "*.*" << "README" << true;
		QTest::newRow("default exclusions drop a link") << "*.lnk;*.desktop" << "x.lnk" << true;
		QTest::newRow("default exclusions drop a desktop entry") << "*.lnk;*.desktop" << "editor.desktop" << true;
		QTest::newRow("default exclusions drop catalnk.txt") << "*.lnk;*.desktop" << "catalnk.txt" << true;
		QTest::newRow("default exclusions keep a text") << "*.lnk;*.desktop" << "a.txt" << false;
		QTest::newRow("commas and blanks separate too") << "*.doc, *.odt" << "essay.odt" << true;
		QTest::newRow("an invalid word matches literally") << "[" << "a[b.txt" << true;
		QTest::newRow("an invalid word does not match everything") << "[" << "ab.txt" << false;
		QTest::newRow("an invalid word keeps its wildcard") << "(*.txt" << "(draft).txt" << true;
		QTest::newRow("an invalid word's wildcard is no wider") << "(*.txt" << "draft.txt" << false;
	}

	void matching()
	{
		QFETCH(QString, pattern);
		QFETCH(QString, name);
		QFETCH(bool, matched);

		const auto expressions = wildcardExpressions(pattern);
		QVERIFY(expressions.isEmpty() == false);
		const auto found = std::any_of(expressions.cbegin(), expressions.cend(),
									   [&](const QRegularExpression& expression) { return expression.match(name).hasMatch(); });
		QCOMPARE(found, matched);
	}

	void words_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<int>("count");

		QTest::newRow("empty") << "" << 0;
		QTest::newRow("separators only") << " ;, ;;" << 0;
		QTest::newRow("default exclusions") << "*.lnk;*.desktop" << 2;
		QTest::newRow("mixed separators, empty words dropped") << "a ;b,, c;" << 3;
	}

	void words()
	{
		QFETCH(QString, text);
		QFETCH(int, count);

		QCOMPARE(wildcardExpressions(text).size(), count);
	}

	// source/a.txt, source/x.lnk, source/.hidden, source/sub/b.txt, source/sub/deeper/c.txt, and links:
	// inside.txt -> a.txt, outside.txt -> a file beside the source, dangling.txt -> nothing, loop -> the source
	// itself, away -> the folder beside the source
	void listing_data()
	{
		QTest::addColumn<bool>("recursive");
		QTest::addColumn<QStringList>("exclusions");
		QTest::addColumn<QList<QStringList>>("levels");

		QTest::newRow("this folder only")
			<< false << QStringList{} << QList<QStringList>{{"a.txt", "inside.txt", "x.lnk"}};
		QTest::newRow("this folder, default exclusions")
			<< false << QStringList{"*.lnk;*.desktop"} << QList<QStringList>{{"a.txt", "inside.txt"}};
		QTest::newRow("recursive, each folder before its sub-folders")
			<< true << QStringList{"*.lnk;*.desktop"}
			<< QList<QStringList>{{"a.txt", "inside.txt"}, {"sub/b.txt"}, {"sub/deeper/c.txt"}};
		QTest::newRow("exclusions apply to file names, not folder names")
			<< true << QStringList{"sub", "*.lnk"}
			<< QList<QStringList>{{"a.txt", "inside.txt"}, {"sub/b.txt"}, {"sub/deeper/c.txt"}};
	}

	void listing()
	{
		QFETCH(bool, recursive);
		QFETCH(QStringList, exclusions);
		QFETCH(QList<QStringList>, levels);

		QTemporaryDir root;
		QVERIFY(root.isValid());
		const QDir top(root.path());
		QVERIFY(top.mkpath(QStringLiteral("source/sub/deeper")) && top.mkpath(QStringLiteral("beside")));
		for (const auto& name : {"source/a.txt", "source/x.lnk", "source/.hidden", "source/sub/b.txt",
								 "source/sub/deeper/c.txt", "beside/secret.txt"})
		{
			QFile file(top.filePath(QString::fromLatin1(name)));
			QVERIFY(file.open(QFile::WriteOnly));
			file.write(name);
		}
		const auto source = top.filePath(QStringLiteral("source"));
		QVERIFY(QFile::link(QStringLiteral("a.txt"), source + QStringLiteral("/inside.txt")));
		QVERIFY(QFile::link(top.filePath(QStringLiteral("beside/secret.txt")), source + QStringLiteral("/outside.txt")));
		QVERIFY(QFile::link(top.filePath(QStringLiteral("nowhere.txt")), source + QStringLiteral("/dangling.txt")));
		QVERIFY(QFile::link(source, source + QStringLiteral("/sub/loop")));
		QVERIFY(QFile::link(top.filePath(QStringLiteral("beside")), source + QStringLiteral("/away")));

		QList<QRegularExpression> excludes;
		for (const auto& text : exclusions)
		{
			excludes.append(wildcardExpressions(text));
		}
		const auto files = listFilesInDirectory(source, excludes, recursive);

		// within a folder the order is the file system's; a folder's files come before its sub-folders'
		QStringList relative;
		for (const auto& file : files)
		{
			QVERIFY2(QDir::isAbsolutePath(file), qPrintable(file));
			relative.append(QDir(source).relativeFilePath(QDir::fromNativeSeparators(file)));
		}
		qsizetype position = 0;
		for (const auto& level : levels)
		{
			auto found = relative.mid(position, level.size());
			found.sort();
			QCOMPARE(found, level);
			position += level.size();
		}
		QCOMPARE(position, relative.size());
	}

	void missingDirectory()
	{
		QCOMPARE(listFilesInDirectory(QStringLiteral("/nonexistent/talvo-source"), {}, true), QStringList{});
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_CollectedFileSelection, QCoreApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_CollectedFileSelection.moc"
