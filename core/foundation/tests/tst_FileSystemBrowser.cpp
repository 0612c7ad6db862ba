#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FileSystemBrowser.h"

namespace {

constexpr int DialogPollInterval = 10;

const auto AppDataPlaceholder = QStringLiteral("%APPDATA%");

QString s_appDataPath;

// Stand-ins for the core's placeholder handling, knowing just one placeholder.
QString expandTestPath(const QString& path)
{
	return QString(path).replace(AppDataPlaceholder, s_appDataPath);
}

QString shrinkTestPath(const QString& path)
{
	return path.startsWith(s_appDataPath) ? QString(path).replace(s_appDataPath, AppDataPlaceholder) : path;
}

// Answers the next file dialog: remembers where it opened, then picks a path or cancels.
class DialogDriver : public QObject
{
	Q_OBJECT
public:
	explicit DialogDriver(const QString& chosenPath) :
		m_chosenPath(chosenPath)
	{
		connect(&m_pollTimer, &QTimer::timeout, this, &DialogDriver::poll);
		m_pollTimer.start(DialogPollInterval);
	}

	bool sawDialog() const
	{
		return m_sawDialog;
	}

	const QString& startDirectory() const
	{
		return m_startDirectory;
	}

private:
	void poll()
	{
		QFileDialog* dialog = nullptr;
		for (auto* widget : QApplication::topLevelWidgets())
		{
			if (auto* fileDialog = qobject_cast<QFileDialog*>(widget); fileDialog && fileDialog->isVisible())
			{
				dialog = fileDialog;
			}
		}

		if (dialog == nullptr)
		{
			return;
		}

		m_pollTimer.stop();
		m_sawDialog = true;
		m_startDirectory = dialog->directory().absolutePath();

		// done() rather than accept(): accepting would check the choice and might ask questions of its own
		if (m_chosenPath.isEmpty())
		{
			dialog->reject();
		}
		else if (dialog->fileMode() == QFileDialog::Directory)
		{
			dialog->setDirectory(m_chosenPath);
			static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
		}
		else
		{
			const QFileInfo chosenFile(m_chosenPath);
			// the dialog leaves a name field alone while the user types in it
			if (auto* focusWidget = dialog->focusWidget())
			{
				focusWidget->clearFocus();
			}
			dialog->setDirectory(chosenFile.absolutePath());
			dialog->selectFile(chosenFile.fileName());
			static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
		}
	}

	QString m_chosenPath;
	QTimer m_pollTimer;
	bool m_sawDialog{false};
	QString m_startDirectory;

};

}


class tst_FileSystemBrowser : public QObject
{
	Q_OBJECT
private:
	QTemporaryDir m_dir;

	QString path(const QString& relativePath) const
	{
		return m_dir.filePath(relativePath);
	}

private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_dir.isValid());

		// the dialogs remember the last directory in the user's settings: keep them in the sandbox
		qputenv("HOME", path(QStringLiteral("home")).toUtf8());
		qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
		QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("config")));

		s_appDataPath = path(QStringLiteral("appdata"));

		for (const auto& directory : {QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("docs"),
									  QStringLiteral("appdata/keys"), QStringLiteral("appdata/other")})
		{
			QVERIFY(QDir().mkpath(path(directory)));
		}
		for (const auto& file : {QStringLiteral("docs/report.txt"), QStringLiteral("appdata/keys/key.pem")})
		{
			QFile f(path(file));
			QVERIFY(f.open(QFile::WriteOnly));
		}

		FileSystemBrowser::setPathFunctions(&expandTestPath, &shrinkTestPath);
	}

	void cleanupTestCase()
	{
		FileSystemBrowser::setPathFunctions(nullptr, nullptr);
	}

	void exec_data()
	{
		QTest::addColumn<int>("mode");
		QTest::addColumn<QString>("fieldText");
		QTest::addColumn<QString>("startDirectory");
		QTest::addColumn<QString>("chosenPath");
		QTest::addColumn<QString>("result");

		const auto home = path(QStringLiteral("home"));
		const auto docs = path(QStringLiteral("docs"));
		const auto report = path(QStringLiteral("docs/report.txt"));

		QTest::newRow("directory mode opens at directory")
			<< int(FileSystemBrowser::ExistingDirectory) << docs << docs << home << home;
		QTest::newRow("directory mode with file opens at home")
			<< int(FileSystemBrowser::ExistingDirectory) << report << home << QString() << report;
		QTest::newRow("file mode opens at the file's directory")
			<< int(FileSystemBrowser::ExistingFile) << report << docs << report << report;
		QTest::newRow("file mode with directory opens at home")
			<< int(FileSystemBrowser::ExistingFile) << docs << home << QString() << docs;
		QTest::newRow("save mode with missing file opens at home")
			<< int(FileSystemBrowser::SaveFile) << path(QStringLiteral("docs/new.txt")) << home
			<< path(QStringLiteral("docs/new.txt")) << path(QStringLiteral("docs/new.txt"));
		QTest::newRow("save mode opens at the file's directory")
			<< int(FileSystemBrowser::SaveFile) << report << docs << QString() << report;

		QTest::newRow("placeholders expanded, choice shrunk")
			<< int(FileSystemBrowser::ExistingDirectory) << QStringLiteral("%APPDATA%/keys")
			<< path(QStringLiteral("appdata/keys")) << path(QStringLiteral("appdata/other"))
			<< QStringLiteral("%APPDATA%/other");
		QTest::newRow("file below placeholder")
			<< int(FileSystemBrowser::ExistingFile) << QStringLiteral("%APPDATA%/keys/key.pem")
			<< path(QStringLiteral("appdata/keys")) << path(QStringLiteral("appdata/keys/key.pem"))
			<< QStringLiteral("%APPDATA%/keys/key.pem");
		QTest::newRow("cancel keeps field with placeholders")
			<< int(FileSystemBrowser::ExistingDirectory) << QStringLiteral("%APPDATA%//keys ")
			<< home << QString() << QStringLiteral("%APPDATA%//keys ");
		QTest::newRow("empty field opens at home")
			<< int(FileSystemBrowser::ExistingFile) << QString() << home << QString() << QString();
	}

	void exec()
	{
		QFETCH(int, mode);
		QFETCH(QString, fieldText);
		QFETCH(QString, startDirectory);
		QFETCH(QString, chosenPath);
		QFETCH(QString, result);

		QLineEdit lineEdit(fieldText);
		DialogDriver driver(chosenPath);

		FileSystemBrowser(FileSystemBrowser::BrowseMode(mode), &lineEdit).exec(&lineEdit, QStringLiteral("Title"),
																			   QStringLiteral("Text (*.txt)"));

		QVERIFY(driver.sawDialog());
		QCOMPARE(driver.startDirectory(), QDir(startDirectory).absolutePath());
		QCOMPARE(lineEdit.text(), result);
	}

	void placeholderFlags_data()
	{
		QTest::addColumn<bool>("expand");
		QTest::addColumn<bool>("shrink");
		QTest::addColumn<QString>("startDirectory");
		QTest::addColumn<QString>("result");

		QTest::newRow("neither") << false << false << path(QStringLiteral("home")) << path(QStringLiteral("appdata/other"));
		QTest::newRow("expand only") << true << false << path(QStringLiteral("appdata/keys"))
									 << path(QStringLiteral("appdata/other"));
		QTest::newRow("shrink only") << false << true << path(QStringLiteral("home")) << QStringLiteral("%APPDATA%/other");
	}

	void placeholderFlags()
	{
		QFETCH(bool, expand);
		QFETCH(bool, shrink);
		QFETCH(QString, startDirectory);
		QFETCH(QString, result);

		DialogDriver driver(path(QStringLiteral("appdata/other")));

		FileSystemBrowser browser(FileSystemBrowser::ExistingDirectory);
		browser.setExpandPath(expand);
		browser.setShrinkPath(shrink);

		QCOMPARE(browser.exec(QStringLiteral("%APPDATA%/keys")), result);
		QVERIFY(driver.sawDialog());
		QCOMPARE(driver.startDirectory(), startDirectory);
	}

	void unknownModeShowsNoDialog()
	{
		DialogDriver driver(path(QStringLiteral("docs")));

		QCOMPARE(FileSystemBrowser(FileSystemBrowser::BrowseMode(7)).exec(QStringLiteral("%APPDATA%/keys")),
				 QStringLiteral("%APPDATA%/keys"));

		// the driver runs only within a dialog's event loop, so it must not have met one
		QCOMPARE(driver.sawDialog(), false);
	}
};


QTEST_MAIN(tst_FileSystemBrowser)
#include "tst_FileSystemBrowser.moc"
