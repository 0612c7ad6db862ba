// The service page against the service manager: the state row following the service, start and stop, the
// restart offer after Apply, the session mode and the VNC server plugin's widget.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>

#include "FakeSystemctl.h"
#include "ModalDialogAnswerer.h"
#include "SandboxedTestMain.h"
#include "ServiceConfigurationPage.h"

namespace {

template<class T>
T* child(const QObject* parent, const char* name)
{
	return parent->findChild<T*>(QString::fromLatin1(name));
}

// The calls that start or stop something; queries are left out.
QStringList controlCalls(const FakeSystemctl& systemctl)
{
	QStringList calls;
	const auto all = systemctl.calls();
	for (const auto& call : all)
	{
		if (call.startsWith(QLatin1String("start")) || call.startsWith(QLatin1String("stop")))
		{
			calls.append(call);
		}
	}
	return calls;
}

}


class tst_ServiceConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_systemctl->isValid());
	}

	void init()
	{
		// one at a time: each puts back the search path it found
		m_systemctl.reset();
		m_systemctl = std::make_unique<FakeSystemctl>();
		setServiceRunning(false);
		auto& config = TalvoCore::config();
		config.setActiveSessionModeEnabled(false);
		config.setMultiSessionModeEnabled(false);
		config.removeValue(QStringLiteral("Plugin"), QStringLiteral("VncServer"));
	}

	void cleanup()
	{
		m_systemctl.reset();
	}

	// The page asks again every 2 s, also when another program changed the service.
	void stateFollowsService()
	{
		setServiceRunning(true);
		ServiceConfigurationPage page;
		auto* state = child<QLabel>(&page, "serviceState");
		QCOMPARE(state->text(), QStringLiteral("Running"));
		QVERIFY(child<QPushButton>(&page, "startService")->isEnabled() == false);
		QVERIFY(child<QPushButton>(&page, "stopService")->isEnabled());
		QVERIFY(state->font().bold());

		setServiceRunning(false);
		QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Stopped"), 3 * ServiceConfigurationPage::ServiceStatePollingInterval);
		QVERIFY(child<QPushButton>(&page, "startService")->isEnabled());
		QVERIFY(child<QPushButton>(&page, "stopService")->isEnabled() == false);

		setServiceRunning(true);
		QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("Running"), 3 * ServiceConfigurationPage::ServiceStatePollingInterval);
	}

	void startAndStop()
	{
		ServiceConfigurationPage page;
		QCOMPARE(child<QLabel>(&page, "serviceState")->text(), QStringLiteral("Stopped"));

		// the fake service manager starts nothing, so the state row shows what the next query says
		setServiceRunning(true);
		child<QPushButton>(&page, "startService")->click();
		QCOMPARE(controlCalls(*m_systemctl), QStringList{QStringLiteral("start -- talvo")});
		QCOMPARE(child<QLabel>(&page, "serviceState")->text(), QStringLiteral("Running"));

		setServiceRunning(false);
		child<QPushButton>(&page, "stopService")->click();
		QCOMPARE(controlCalls(*m_systemctl), (QStringList{QStringLiteral("start -- talvo"), QStringLiteral("stop -- talvo")}));
		QCOMPARE(child<QLabel>(&page, "serviceState")->text(), QStringLiteral("Stopped"));
	}

	void restartOffer_data()
	{
		QTest::addColumn<bool>("running");
		QTest::addColumn<QMessageBox::StandardButton>("answer");
		QTest::addColumn<QStringList>("calls");

		QTest::newRow("stopped") << false << QMessageBox::NoButton << QStringList{};
		QTest::newRow("running, restart") << true << QMessageBox::Yes
										  << QStringList{QStringLiteral("stop -- talvo"), QStringLiteral("start -- talvo")};
		QTest::newRow("running, keep") << true << QMessageBox::No << QStringList{};
	}

	void restartOffer()
	{
		QFETCH(bool, running);
		QFETCH(QMessageBox::StandardButton, answer);
		QFETCH(QStringList, calls);

		setServiceRunning(running);
		ServiceConfigurationPage page;

		ModalDialogAnswerer answerer;
		if (answer != QMessageBox::NoButton)
		{
			answerer.answerMessageBox(answer);
		}
		page.applySettings();

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), running ? 1 : 0);
		if (running)
		{
			QCOMPARE(boxes[0].title, QStringLiteral("Restart Lumeno Service"));
			QCOMPARE(boxes[0].text, QStringLiteral("All settings were saved successfully. In order to take effect the Lumeno "
												   "service needs to be restarted. Restart it now?"));
			QCOMPARE(boxes[0].icon, QMessageBox::Question);
			QCOMPARE(boxes[0].defaultButton, QMessageBox::Yes);
		}
		QCOMPARE(controlCalls(*m_systemctl), calls);
		QCOMPARE(answerer.unexpectedDialogs(), 0);
	}

	void sessionMode_data()
	{
		QTest::addColumn<bool>("active");
		QTest::addColumn<bool>("multi");
		QTest::addColumn<QString>("checked");

		QTest::newRow("local") << false << false << QStringLiteral("localSessionModeEnabled");
		QTest::newRow("active") << true << false << QStringLiteral("activeSessionModeEnabled");
		QTest::newRow("multi") << false << true << QStringLiteral("multiSessionModeEnabled");
	}

	void sessionMode()
	{
		QFETCH(bool, active);
		QFETCH(bool, multi);
		QFETCH(QString, checked);

		ServiceConfigurationPage page;
		page.bindWidgetsToProperties();
		// shown from another state first, as after an edit
		child<QRadioButton>(&page, multi ? "activeSessionModeEnabled" : "multiSessionModeEnabled")->click();

		auto& config = TalvoCore::config();
		config.setActiveSessionModeEnabled(active);
		config.setMultiSessionModeEnabled(multi);
		page.initWidgetsFromProperties();

		QVERIFY(page.findChild<QRadioButton*>(checked)->isChecked());
		QCOMPARE(child<QSpinBox>(&page, "maximumSessionCount")->isEnabled(), multi);
		QCOMPARE(config.activeSessionModeEnabled(), active);
		QCOMPARE(config.multiSessionModeEnabled(), multi);

		// picking a mode writes both keys
		child<QRadioButton>(&page, "localSessionModeEnabled")->click();
		QVERIFY(config.activeSessionModeEnabled() == false && config.multiSessionModeEnabled() == false);
		QVERIFY(child<QSpinBox>(&page, "maximumSessionCount")->isEnabled() == false);
	}

	// A configured plugin that is not there selects nothing and writes nothing back.
	void unknownVncServerPlugin()
	{
		const QUuid unknown(QStringLiteral("{0badc0de-0000-4000-8000-000000000000}"));
		TalvoCore::config().setVncServerPlugin(unknown);

		ServiceConfigurationPage page;
		QSignalSpy widgetsChanged(&page, &ConfigurationPage::widgetsChanged);
		page.initWidgetsFromProperties();
		page.bindWidgetsToProperties();

		auto* plugins = child<QComboBox>(&page, "vncServerPlugin");
		QVERIFY(plugins->count() >= 2);
		QCOMPARE(plugins->currentIndex(), -1);
		QVERIFY(page.findChild<QWidget*>(QStringLiteral("ForeignVncServerConfigurationWidget")) == nullptr);
		QCOMPARE(TalvoCore::config().vncServerPlugin(), unknown);
		QCOMPARE(widgetsChanged.count(), 1);

		plugins->setCurrentIndex(plugins->findText(QStringLiteral("Foreign VNC server")));
		QVERIFY(page.findChild<QWidget*>(QStringLiteral("ForeignVncServerConfigurationWidget")));
		QCOMPARE(TalvoCore::config().vncServerPlugin(), QUuid(QStringLiteral("{67dfc1c1-8f37-4539-a298-16e74e34fd8b}")));
		QCOMPARE(widgetsChanged.count(), 2);
	}

private:
	void setServiceRunning(bool running)
	{
		m_systemctl->setExitCode(QStringLiteral("is-active"), running ? 0 : 3);
	}

	std::unique_ptr<FakeSystemctl> m_systemctl{std::make_unique<FakeSystemctl>()};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ServiceConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_ServiceConfigurationPage.moc"
