// The power plugin in process: its features, the console's questions, time dialog and refusals, and the
// worker's question and countdown, which power down through the Linux platform and a recording systemctl.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "ComputerControlInterface.h"
#include "FakeSystemctl.h"
#include "FeatureMessage.h"
#include "FeatureProviderInterface.h"
#include "ModalDialogAnswerer.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "TalvoWorkerInterface.h"
#include "TestMaster.h"

namespace {

const Feature::Uid RebootUid(QStringLiteral("4f7d98f0-395a-4fff-b968-e49b8d0f748c"));
const Feature::Uid PowerDownUid(QStringLiteral("6f5a27a0-0e2f-496e-afcc-7aae62eede10"));
const Feature::Uid PowerDownConfirmedUid(QStringLiteral("ea2406be-d5c7-42b8-9f04-53469d3cc34c"));
const Feature::Uid PowerDownDelayedUid(QStringLiteral("352de795-7fc4-4850-bc57-525bcb7033f5"));
const QString PowerOffCall = QStringLiteral("--no-ask-password --ignore-inhibitors poweroff");
constexpr int InspectDelay = 200;

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		Q_UNUSED(message)
		return false;
	}
};

QProgressDialog* countdownDialog()
{
	for (auto* widget : QApplication::topLevelWidgets())
	{
		if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
		{
			return dialog;
		}
	}
	return nullptr;
}

QString labelText(QProgressDialog* dialog)
{
	const auto labels = dialog->findChildren<QLabel*>();
	return labels.isEmpty() ? QString() : labels.first()->text();
}

ComputerControlInterfaceList unconnectedComputers(int count)
{
	ComputerControlInterfaceList computers;
	for (int i = 0; i < count; ++i)
	{
		computers.append(ComputerControlInterface::Pointer::create(Computer()));
	}
	return computers;
}

}


class tst_PowerSwitchFeaturePlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_plugin = qobject_cast<FeatureProviderInterface*>(PluginTestLoader::pluginObject(QStringLiteral("powerswitch")));
		QVERIFY(m_plugin);
		QVERIFY(m_systemctl.isValid());
	}

	void cleanup()
	{
		TalvoCore::config().setConfirmUnsafeActions(false);
	}

	void features()
	{
		const auto& features = m_plugin->featureList();
		QStringList names;
		for (const auto& feature : features)
		{
			names.append(feature.name());
			QCOMPARE(int(feature.flags()), 0x702);
			QCOMPARE(feature.parentUid().isNull(), feature.name() == QLatin1String("PowerOn") ||
													   feature.name() == QLatin1String("Reboot") ||
													   feature.name() == QLatin1String("PowerDown"));
		}
		QCOMPARE(names, (QStringList{QStringLiteral("PowerOn"), QStringLiteral("Reboot"), QStringLiteral("PowerDown"),
									 QStringLiteral("PowerDownNow"), QStringLiteral("InstallUpdatesAndPowerDown"),
									 QStringLiteral("PowerDownConfirmed"), QStringLiteral("PowerDownDelayed")}));
	}

	// what the console refuses to send: other operations and features, and a timeout that would skip the countdown
	void controlFeature_data()
	{
		QTest::addColumn<QUuid>("feature");
		QTest::addColumn<int>("operation");
		QTest::addColumn<QVariantMap>("arguments");
		QTest::addColumn<bool>("sent");

		const auto start = int(FeatureProviderInterface::Operation::Start);
		QTest::newRow("reboot") << QUuid(RebootUid) << start << QVariantMap() << true;
		QTest::newRow("stop") << QUuid(RebootUid) << int(FeatureProviderInterface::Operation::Stop) << QVariantMap() << false;
		QTest::newRow("initialize") << QUuid(PowerDownUid) << int(FeatureProviderInterface::Operation::Initialize)
									<< QVariantMap() << false;
		QTest::newRow("other plugin's feature") << QUuid::createUuid() << start << QVariantMap() << false;
		QTest::newRow("timeout absent") << QUuid(PowerDownDelayedUid) << start << QVariantMap() << true;
		QTest::newRow("timeout 3") << QUuid(PowerDownDelayedUid) << start << QVariantMap{{QStringLiteral("shutdownTimeout"), 3}}
								   << true;
		QTest::newRow("timeout as text") << QUuid(PowerDownDelayedUid) << start
										 << QVariantMap{{QStringLiteral("shutdownTimeout"), QStringLiteral("45")}} << true;
		QTest::newRow("timeout not a number") << QUuid(PowerDownDelayedUid) << start
											  << QVariantMap{{QStringLiteral("shutdownTimeout"), QStringLiteral("soon")}} << false;
		QTest::newRow("timeout 0") << QUuid(PowerDownDelayedUid) << start << QVariantMap{{QStringLiteral("shutdownTimeout"), 0}}
								   << false;
		QTest::newRow("timeout negative") << QUuid(PowerDownDelayedUid) << start
										  << QVariantMap{{QStringLiteral("shutdownTimeout"), -5}} << false;
	}

	void controlFeature()
	{
		QFETCH(QUuid, feature);
		QFETCH(int, operation);
		QFETCH(QVariantMap, arguments);
		QFETCH(bool, sent);

		QCOMPARE(m_plugin->controlFeature(Feature::Uid(feature), FeatureProviderInterface::Operation(operation), arguments,
										  unconnectedComputers(1)),
				 sent);
	}

	void confirmation_data()
	{
		QTest::addColumn<QUuid>("feature");
		QTest::addColumn<int>("chosen");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("text");

		QTest::newRow("reboot all") << QUuid(RebootUid) << 2 << "Confirm reboot"
									<< "Do you really want to reboot <b>ALL</b> computers?";
		QTest::newRow("reboot some") << QUuid(RebootUid) << 1 << "Confirm reboot"
									 << "Do you really want to reboot the selected computers?";
		QTest::newRow("power down all") << QUuid(PowerDownUid) << 2 << "Confirm power down"
										<< "Do you really want to power down <b>ALL</b> computers?";
		QTest::newRow("confirmed power down some") << QUuid(PowerDownConfirmedUid) << 1 << "Confirm power down"
												   << "Do you really want to power down the selected computers?";
	}

	// answered No: nothing is sent and the start fails
	void confirmation()
	{
		QFETCH(QUuid, feature);
		QFETCH(int, chosen);
		QFETCH(QString, title);
		QFETCH(QString, text);

		TalvoCore::config().setConfirmUnsafeActions(true);
		TestMaster master;
		const auto visible = unconnectedComputers(2);
		master.setComputers(visible);

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::No);
		QCOMPARE(m_plugin->startFeature(master, findFeature(Feature::Uid(feature)), visible.mid(0, chosen)), false);
		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.first().title, title);
		QCOMPARE(boxes.first().text, text);
		QCOMPARE(boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
		QCOMPARE(boxes.first().defaultButton, QMessageBox::NoButton);
	}

	void noQuestionWithoutTheSetting()
	{
		TestMaster master;
		ModalDialogAnswerer answerer;
		QVERIFY(m_plugin->startFeature(master, findFeature(RebootUid), unconnectedComputers(1)));
		QVERIFY(answerer.takeMessageBoxes().isEmpty());
		QCOMPARE(answerer.unexpectedDialogs(), 0);
	}

	void timeDialog_data()
	{
		QTest::addColumn<int>("minutes");
		QTest::addColumn<int>("seconds");
		QTest::addColumn<int>("total");
		QTest::addColumn<bool>("okEnabled");

		QTest::newRow("nothing set") << 0 << 0 << 0 << false;
		QTest::newRow("90 seconds") << 1 << 30 << 90 << true;
		QTest::newRow("seconds only") << 0 << 5 << 5 << true;
		QTest::newRow("largest") << 1440 << 59 << 86459 << true;
		QTest::newRow("beyond the range") << 5000 << 99 << 86459 << true;
	}

	void timeDialog()
	{
		QFETCH(int, minutes);
		QFETCH(int, seconds);
		QFETCH(int, total);
		QFETCH(bool, okEnabled);

		TestMaster master;
		bool okAtStart = true;
		bool okAfter = false;
		int totalShown = -1;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
			okAtStart = ok->isEnabled();
			dialog->findChild<QSpinBox*>(QStringLiteral("minutesSpinBox"))->setValue(minutes);
			dialog->findChild<QSpinBox*>(QStringLiteral("secondsSpinBox"))->setValue(seconds);
			okAfter = ok->isEnabled();
			totalShown = dialog->findChild<QSpinBox*>(QStringLiteral("minutesSpinBox"))->value() * 60 +
						 dialog->findChild<QSpinBox*>(QStringLiteral("secondsSpinBox"))->value();
			// cancelled: the start still succeeds, with nothing sent
			return false;
		});
		QVERIFY(m_plugin->startFeature(master, findFeature(PowerDownDelayedUid), unconnectedComputers(1)));
		const auto dialogs = answerer.takeDialogs();
		QCOMPARE(dialogs.size(), 1);
		QCOMPARE(dialogs.first().className, QStringLiteral("PowerDownTimeInputDialog"));
		QCOMPARE(dialogs.first().title, QStringLiteral("Power down"));
		QCOMPARE(okAtStart, false);
		QCOMPARE(okAfter, okEnabled);
		QCOMPARE(totalShown, total);
	}

	// the user is asked; Yes powers the computer down
	void workerAsksTheUser()
	{
		const auto callsBefore = m_systemctl.calls().size();
		TestWorker worker;
		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Yes);
		QVERIFY(m_plugin->handleFeatureMessage(worker, FeatureMessage(PowerDownConfirmedUid, 0)));

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), 1);
		QCOMPARE(boxes.first().title, QStringLiteral("Confirm power down"));
		QCOMPARE(boxes.first().text, QStringLiteral("The computer was remotely requested to power down. "
													"Do you want to power down the computer now?"));
		QCOMPARE(boxes.first().icon, QMessageBox::Question);
		QCOMPARE(m_systemctl.calls().mid(callsBefore), QStringList{PowerOffCall});
	}

	// the countdown cannot be closed and powers down when it ends; a worker given an unusable timeout
	// counts down the default minute
	void workerCountsDown_data()
	{
		QTest::addColumn<QVariant>("timeout");
		QTest::addColumn<QString>("firstText");

		QTest::newRow("2 seconds") << QVariant(2) << "00 minutes, 02 seconds";
		QTest::newRow("90 seconds") << QVariant(90) << "01 minutes, 30 seconds";
		QTest::newRow("zero") << QVariant(0) << "01 minutes, 00 seconds";
		QTest::newRow("negative") << QVariant(-7) << "01 minutes, 00 seconds";
		QTest::newRow("absent") << QVariant() << "01 minutes, 00 seconds";
	}

	void workerCountsDown()
	{
		QFETCH(QVariant, timeout);
		QFETCH(QString, firstText);

		const auto callsBefore = m_systemctl.calls().size();
		FeatureMessage message(PowerDownDelayedUid, 0);
		if (timeout.isValid())
		{
			message.addArgument(0, timeout);
		}

		QString shownText;
		bool closable = true;
		bool ticked = false;
		QTimer inspector;
		inspector.setSingleShot(true);
		connect(&inspector, &QTimer::timeout, this, [&]() {
			auto* dialog = countdownDialog();
			if (dialog == nullptr)
			{
				inspector.start(InspectDelay);
				return;
			}
			shownText = labelText(dialog);
			dialog->close();
			closable = dialog->isVisible() == false;
			// the next tick is the last one
			if (dialog->value() < dialog->maximum() - 1)
			{
				dialog->setValue(dialog->maximum() - 1);
			}
			ticked = true;
		});
		inspector.start(0);

		TestWorker worker;
		QVERIFY(m_plugin->handleFeatureMessage(worker, message));
		QVERIFY(ticked);
		QVERIFY2(shownText.contains(QStringLiteral("The computer will be powered down in %1.").arg(firstText)),
				 qPrintable(shownText));
		QVERIFY(shownText.endsWith(QStringLiteral("\n\nPlease save your work and close all programs.")));
		QCOMPARE(closable, false);
		QCOMPARE(m_systemctl.calls().mid(callsBefore), QStringList{PowerOffCall});
		QCOMPARE(countdownDialog(), nullptr);
	}

	void workerIgnoresOtherFeatures()
	{
		TestWorker worker;
		QCOMPARE(m_plugin->handleFeatureMessage(worker, FeatureMessage(RebootUid, 0)), false);
		QCOMPARE(m_plugin->handleFeatureMessage(worker, FeatureMessage(PowerDownUid, 0)), false);
	}

	// last: the worker ends after No, and with it this program's event loops
	void workerDeclined()
	{
		const auto callsBefore = m_systemctl.calls().size();
		TestWorker worker;
		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::No);
		QVERIFY(m_plugin->handleFeatureMessage(worker, FeatureMessage(PowerDownConfirmedUid, 0)));
		QCOMPARE(answerer.takeMessageBoxes().size(), 1);
		QCOMPARE(m_systemctl.calls().mid(callsBefore), QStringList());
	}

private:
	Feature findFeature(Feature::Uid uid) const
	{
		for (const auto& feature : m_plugin->featureList())
		{
			if (feature.uid() == uid)
			{
				return feature;
			}
		}
		return {};
	}

	FeatureProviderInterface* m_plugin{nullptr};
	FakeSystemctl m_systemctl;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_PowerSwitchFeaturePlugin, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_PowerSwitchFeaturePlugin.moc"
