// The tray icon feature's worker side: the icon and its overlay, and the message box where no icon is shown.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "FeatureMessage.h"
#include "SandboxedTestMain.h"
#include "ShortTimeout.h"
#include "SystemTrayIcon.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoWorkerInterface.h"

namespace {

const auto ResourceOverlay = QStringLiteral(":/test/overlay.png");
const QColor OverlayColor(0, 255, 0);

// the box closes itself after the balloon's time
constexpr int ShortMessageBoxLifetime = 1500;
constexpr int MessageBoxSlack = 10000;

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		m_replies.append(message);
		return true;
	}

	QList<FeatureMessage> m_replies;
};

QColor iconCenterColor(const QIcon& icon, int size)
{
	const auto image = icon.pixmap(size, size).toImage();
	return image.pixelColor(image.width() / 2, image.height() / 2);
}

}


class tst_SystemTrayIcon : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		// an overlay picture that exists as a file outside the program
		QVERIFY(QFile::copy(ResourceOverlay, m_directory.filePath(QStringLiteral("overlay.png"))));
		QVERIFY(QDir::setCurrent(m_directory.path()));
		QVERIFY(QPixmap(QStringLiteral(":/core/icon16.png")).isNull() == false);
	}

	void overlay_data()
	{
		QTest::addColumn<QStringList>("overlays");
		QTest::addColumn<bool>("overlaid");

		QTest::newRow("overlay from the resources") << QStringList{ResourceOverlay} << true;
		QTest::newRow("empty overlay restores the plain icon") << QStringList{ResourceOverlay, QString()} << false;
		QTest::newRow("missing resource") << QStringList{QStringLiteral(":/test/missing.png")} << false;
		QTest::newRow("absolute file path is refused")
			<< QStringList{m_directory.filePath(QStringLiteral("overlay.png"))} << false;
		QTest::newRow("relative file path is refused") << QStringList{QStringLiteral("overlay.png")} << false;
		QTest::newRow("refused path after an overlay gives the plain icon")
			<< QStringList{ResourceOverlay, m_directory.filePath(QStringLiteral("overlay.png"))} << false;
	}

	// The overlay message is the first one, so it also creates the icon.
	void overlay()
	{
		QFETCH(QStringList, overlays);
		QFETCH(bool, overlaid);

		TalvoCore::config().setTrayIconHidden(false);
		SystemTrayIcon provider;
		TestWorker worker;

		QVERIFY(provider.findChild<QSystemTrayIcon*>() == nullptr);

		for (const auto& overlay : std::as_const(overlays))
		{
			QVERIFY(provider.handleFeatureMessage(
				worker, FeatureMessage(provider.systemTrayIconFeature().uid(), SystemTrayIcon::OverlayIconCommand)
							.addArgument(SystemTrayIcon::Argument::OverlayIconUrl, overlay)));
		}

		const auto* trayIcon = provider.findChild<QSystemTrayIcon*>();
		QVERIFY(trayIcon != nullptr);
		QVERIFY(trayIcon->isVisible());

		QIcon plainIcon;
		for (const auto size : {16, 22, 32, 64})
		{
			plainIcon.addPixmap(QPixmap(QStringLiteral(":/core/icon%1.png").arg(size)));
		}
		for (const auto size : {16, 22, 32, 64})
		{
			QCOMPARE(iconCenterColor(trayIcon->icon(), size) == OverlayColor, overlaid);
			if (overlaid == false)
			{
				QCOMPARE(trayIcon->icon().pixmap(size, size).toImage(), plainIcon.pixmap(size, size).toImage());
			}
		}
		QVERIFY(worker.m_replies.isEmpty());
	}

	void messages_data()
	{
		QTest::addColumn<bool>("ownFeature");
		QTest::addColumn<int>("command");
		QTest::addColumn<bool>("handled");

		QTest::newRow("tool tip") << true << int(SystemTrayIcon::ToolTipCommand) << true;
		QTest::newRow("unknown command") << true << 7 << false;
		QTest::newRow("other feature") << false << int(SystemTrayIcon::ToolTipCommand) << false;
	}

	void messages()
	{
		QFETCH(bool, ownFeature);
		QFETCH(int, command);
		QFETCH(bool, handled);

		TalvoCore::config().setTrayIconHidden(false);
		SystemTrayIcon provider;
		TestWorker worker;

		const auto featureUid = ownFeature ? provider.systemTrayIconFeature().uid() : QUuid::createUuid();
		QCOMPARE(provider.handleFeatureMessage(
					 worker, FeatureMessage(featureUid, command)
								 .addArgument(SystemTrayIcon::Argument::ToolTipText, QStringLiteral("Room 12"))),
				 handled);

		// any message of the feature brings up the icon, even one it does not know
		const auto* trayIcon = provider.findChild<QSystemTrayIcon*>();
		QCOMPARE(trayIcon != nullptr, ownFeature);
		if (trayIcon)
		{
			QCOMPARE(trayIcon->toolTip(), handled ? QStringLiteral("Room 12") : QString());
		}
	}

	// Where the icon is hidden, a balloon becomes a message box whose end ends the worker's event loop.
	// Last of all: the event loop's end stays recorded for the rest of the process.
	void balloonWithoutIconIsMessageBoxEndingTheWorker()
	{
		const ShortTimeout lifetime(SystemTrayIcon::BalloonDurationName, ShortMessageBoxLifetime,
									SystemTrayIcon::BalloonDuration);
		TalvoCore::config().setTrayIconHidden(true);
		SystemTrayIcon provider;
		TestWorker worker;

		QVERIFY(provider.handleFeatureMessage(
			worker, FeatureMessage(provider.systemTrayIconFeature().uid(), SystemTrayIcon::ToolTipCommand)
						.addArgument(SystemTrayIcon::Argument::ToolTipText, QStringLiteral("Room 12"))));
		QVERIFY(provider.findChild<QSystemTrayIcon*>() == nullptr);

		QVERIFY(provider.handleFeatureMessage(
			worker, FeatureMessage(provider.systemTrayIconFeature().uid(), SystemTrayIcon::BalloonCommand)
						.addArgument(SystemTrayIcon::Argument::MessageTitle, QStringLiteral("File received"))
						.addArgument(SystemTrayIcon::Argument::MessageText, QStringLiteral("report.pdf"))));
		QVERIFY(provider.findChild<QSystemTrayIcon*>() == nullptr);

		QPointer<QMessageBox> messageBox;
		const auto topLevelWidgets = QApplication::topLevelWidgets();
		for (auto* widget : topLevelWidgets)
		{
			if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
			{
				messageBox = box;
			}
		}
		QVERIFY(messageBox);
		QCOMPARE(messageBox->windowTitle(), QStringLiteral("File received"));
		QCOMPARE(messageBox->text(), QStringLiteral("report.pdf"));
		QCOMPARE(messageBox->icon(), QMessageBox::Information);
		// no buttons of ours: the box's own OK button at most
		QVERIFY(messageBox->buttons().size() <= 1);
		QVERIFY(messageBox->isModal() == false);
		QVERIFY(messageBox->testAttribute(Qt::WA_DeleteOnClose));
		QVERIFY(messageBox->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

		// the box closes itself and, going away, ends the event loop as it would end the worker
		QTimer::singleShot(lifetime.milliseconds() + MessageBoxSlack, QCoreApplication::instance(),
						   []() { QCoreApplication::exit(1); });
		QElapsedTimer elapsed;
		elapsed.start();
		QCOMPARE(QCoreApplication::exec(), 0);
		QVERIFY(messageBox.isNull());
		QVERIFY(elapsed.elapsed() >= lifetime.milliseconds() - lifetime.earliness());
	}

private:
	QTemporaryDir m_directory;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_SystemTrayIcon, QApplication>(argc, argv);
}

#include "tst_SystemTrayIcon.moc"
