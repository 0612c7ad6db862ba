// What the build delivers holds no test plugin: every plugin file beside the programs in build/bin is built
// from a folder of its name under plugins/, so that no program of the product offers a test's feature,
// directory or VNC server; the programs that the tests run see the same plugins and the tests' own.
#include <QDir>
#include <QFileInfo>
#include <QTest>

class tst_ProductPlugins : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void productPluginsOnly()
	{
		const QDir build(qEnvironmentVariable("TALVO_BUILD_DIR"));
		const QDir sources(QStringLiteral(TALVO_SOURCE_DIRECTORY "/plugins"));
		const auto product = QDir(build.filePath(QStringLiteral("bin/plugins"))).entryList({QStringLiteral("*.so")}, QDir::Files);
		QVERIFY(product.contains(QStringLiteral("linux-platform.so")));
		for (const auto& file : product)
		{
			QVERIFY2(sources.exists(QFileInfo(file).completeBaseName()),
					 qPrintable(QStringLiteral("build/bin/plugins/%1 is no plugin of the product").arg(file)));
		}

		const QDir tests(build.filePath(QStringLiteral("tests/bin/plugins")));
		const auto seenByTests = tests.entryList({QStringLiteral("*.so")}, QDir::Files);
		for (const auto& file : product)
		{
			QVERIFY2(seenByTests.contains(file), qPrintable(file));
			QCOMPARE(QFileInfo(tests.filePath(file)).canonicalFilePath(),
					 QFileInfo(build.filePath(QStringLiteral("bin/plugins/") + file)).canonicalFilePath());
		}
		QVERIFY(seenByTests.contains(QStringLiteral("test-feature.so")));
	}
};


QTEST_GUILESS_MAIN(tst_ProductPlugins)
#include "tst_ProductPlugins.moc"
