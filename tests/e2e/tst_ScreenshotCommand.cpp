// talvo-cli's screenshot of a real talvo-server with the offscreen VNC server: one PNG file in the caller's
// screenshot directory, and a directory that cannot be made told on standard error.
#include <QCoreApplication>
#include <QDirIterator>
#include <QImage>
#include <QTest>

#include "FeatureCommandRun.h"

using namespace FeatureCommandRun;

class tst_ScreenshotCommand : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_recordDirectory.isValid());
		QVERIFY(prepare(m_server, m_cli, m_recordDirectory.filePath(QStringLiteral("record"))));
		QVERIFY(m_server.start());
		m_host = QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
	}

	void writesOneFile()
	{
		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), m_host, QStringLiteral("Screenshot")});
		QVERIFY(result.finished);
		QCOMPARE(QString::fromUtf8(result.error), QString());
		QCOMPARE(result.output, QByteArray("[OK]\n"));
		QCOMPARE(result.exitCode, 0);

		// the default directory lies in the caller's home
		const auto files = pictures(m_cli.filePath(QStringLiteral("home")));
		QCOMPARE(files.size(), 1);
		QCOMPARE(QFileInfo(files.first()).absolutePath().endsWith(QLatin1String("/Screenshots")), true);
		const QImage image(files.first());
		QCOMPARE(image.isNull(), false);
		QCOMPARE(image.text(QStringLiteral("Host")), m_host);
	}

	void unmakeableDirectory()
	{
		// not even root makes a directory below a plain file
		const auto blocker = m_cli.filePath(QStringLiteral("blocker"));
		QFile file(blocker);
		QVERIFY(file.open(QFile::WriteOnly));
		file.close();
		m_cli.setValue(QStringLiteral("Directories/Screenshots"), blocker + QStringLiteral("/Screenshots"));

		const auto result = m_cli.run({QStringLiteral("feature"), QStringLiteral("start"), m_host, QStringLiteral("Screenshot")});
		QVERIFY(result.finished);
		QVERIFY2(result.error.contains("[ERROR] Could not take a screenshot as directory"), result.error.constData());
		QCOMPARE(pictures(m_cli.path()).size(), 1);
	}

private:
	static QStringList pictures(const QString& directory)
	{
		QStringList files;
		QDirIterator iterator(directory, {QStringLiteral("*.png")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
		while (iterator.hasNext())
		{
			files.append(iterator.next());
		}
		return files;
	}

	ServerTest::ServerRun m_server;
	CliSandbox m_cli{{QStringLiteral("linux-platform"), QStringLiteral("screenshot")}};
	QTemporaryDir m_recordDirectory;
	QString m_host;

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_ScreenshotCommand test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ScreenshotCommand.moc"
