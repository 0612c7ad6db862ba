// The about box: its title and version from the program's name, and the web site button.
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include "AboutDialog.h"

namespace {

// stands in for the desktop's browser
class UrlRecorder : public QObject
{
	Q_OBJECT
public:
	QList<QUrl> urls;

public Q_SLOTS:
	void open(const QUrl& url)
	{
		urls.append(url);
	}
};

}


class tst_AboutDialog : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QCoreApplication::setApplicationName(QStringLiteral("Lumeno"));
		QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
	}

	void cleanupTestCase()
	{
		QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
	}

	void titleNamesTheProgram_data()
	{
		QTest::addColumn<QString>("displayName");
		QTest::addColumn<QString>("program");

		QTest::newRow("display name") << "Lumeno Master" << "Lumeno Master";
		QTest::newRow("no display name: the application name") << "" << "Lumeno";
	}

	void titleNamesTheProgram()
	{
		QFETCH(QString, displayName);
		QFETCH(QString, program);

		QGuiApplication::setApplicationDisplayName(displayName);
		AboutDialog dialog(nullptr);

		QCOMPARE(dialog.windowTitle(), QStringLiteral("About %1 1.0").arg(program));
		QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label_2"))->text(), QStringLiteral("About %1").arg(program));
		QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), QStringLiteral("1.0"));
		QCOMPARE(dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count(), 3);
		QVERIFY(dialog.isModal());
	}

	void websiteButtonOpensTheAddress()
	{
		AboutDialog dialog(nullptr);
		dialog.show();
		QVERIFY(QTest::qWaitForWindowExposed(&dialog));

		m_browser.urls.clear();
		QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("companyWebsiteButton")), Qt::LeftButton);
		QCOMPARE(m_browser.urls, QList<QUrl>{QUrl(QLatin1String(AboutDialog::CompanyWebsite))});
	}

private:
	UrlRecorder m_browser;

};


QTEST_MAIN(tst_AboutDialog)
#include "tst_AboutDialog.moc"
