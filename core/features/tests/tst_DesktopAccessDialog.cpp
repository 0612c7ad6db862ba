// The desktop access question: the server side with the worker it starts and the answers it takes, and the box.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "DesktopAccessDialog.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace FeatureTestSupport;

class tst_DesktopAccessDialog : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		qputenv("TALVO_TEST_WORKER_MODE", "silent");
		TalvoCore::config().setFeatureWorkerManagerPort(freeLoopbackPort());
		m_workerManager = std::make_unique<FeatureWorkerManager>(m_server, TalvoCore::featureManager(),
																 testWorkerProgram());
		m_server.setFeatureWorkerManager(m_workerManager.get());
		qputenv("TALVO_TEST_WORKER_PORT", QByteArray::number(m_workerManager->port()));
	}

	void cleanup()
	{
		m_workerManager.reset();
	}

	void answers_data()
	{
		QTest::addColumn<int>("command");
		QTest::addColumn<QVariant>("answer");
		QTest::addColumn<bool>("consumed");
		QTest::addColumn<int>("choice");

		QTest::newRow("yes") << 1 << QVariant(1) << true << int(DesktopAccessDialog::ChoiceYes);
		QTest::newRow("no") << 1 << QVariant(2) << true << int(DesktopAccessDialog::ChoiceNo);
		QTest::newRow("always") << 1 << QVariant(3) << true << int(DesktopAccessDialog::ChoiceAlways);
		QTest::newRow("never") << 1 << QVariant(4) << true << int(DesktopAccessDialog::ChoiceNever);
		QTest::newRow("missing choice") << 1 << QVariant() << true << int(DesktopAccessDialog::ChoiceNone);
		QTest::newRow("not a number") << 1 << QVariant(QStringLiteral("yes")) << true << int(DesktopAccessDialog::ChoiceNone);
		QTest::newRow("the count is no choice") << 1 << QVariant(5) << true << int(DesktopAccessDialog::ChoiceNone);
		QTest::newRow("out of range") << 1 << QVariant(42) << true << int(DesktopAccessDialog::ChoiceNone);
		QTest::newRow("negative") << 1 << QVariant(-1) << true << int(DesktopAccessDialog::ChoiceNone);
		QTest::newRow("question instead of answer") << 0 << QVariant(1) << false << int(DesktopAccessDialog::ChoiceNone);
	}

	void answers()
	{
		QFETCH(int, command);
		QFETCH(QVariant, answer);
		QFETCH(bool, consumed);
		QFETCH(int, choice);

		DesktopAccessDialog dialog;
		QSignalSpy finished(&dialog, &DesktopAccessDialog::finished);

		// asked twice: the second question replaces the first, with one time-out handler
		dialog.exec(m_workerManager.get(), QStringLiteral("teacher"), QStringLiteral("127.0.0.1"));
		dialog.exec(m_workerManager.get(), QStringLiteral("teacher"), QStringLiteral("127.0.0.1"));
		QVERIFY(dialog.isBusy(m_workerManager.get()));

		FeatureMessage message(dialog.desktopAccessDialogFeature().uid(), command);
		if (answer.isValid())
		{
			message.addArgument(DesktopAccessDialog::Argument::Choice, answer);
		}

		QCOMPARE(dialog.handleFeatureMessageFromWorker(m_server, message), consumed);
		QCOMPARE(int(dialog.choice()), choice);
		QCOMPARE(finished.size(), consumed ? 1 : 0);
		QCOMPARE(dialog.isBusy(m_workerManager.get()), consumed == false);
	}

	void otherFeaturesAreNotConsumed()
	{
		DesktopAccessDialog dialog;
		const auto message = FeatureMessage(QUuid::createUuid(), DesktopAccessDialog::UserAnswerCommand)
								 .addArgument(DesktopAccessDialog::Argument::Choice, 1);
		QVERIFY(dialog.handleFeatureMessageFromWorker(m_server, message) == false);
		QCOMPARE(dialog.choice(), DesktopAccessDialog::ChoiceNone);
	}

	void abortEndsTheQuestion()
	{
		DesktopAccessDialog dialog;
		QSignalSpy finished(&dialog, &DesktopAccessDialog::finished);

		dialog.exec(m_workerManager.get(), QStringLiteral("teacher"), QStringLiteral("127.0.0.1"));
		dialog.abort(m_workerManager.get());

		QCOMPARE(finished.size(), 1);
		QCOMPARE(dialog.choice(), DesktopAccessDialog::ChoiceNone);
		QVERIFY(dialog.isBusy(m_workerManager.get()) == false);
	}

	// The question box itself; each button through a real worker is the worker tests' business.
	void questionBox_data()
	{
		QTest::addColumn<QString>("host");
		QTest::addColumn<QString>("action");
		QTest::addColumn<int>("choice");

		QTest::newRow("closing the box") << QStringLiteral("192.0.2.1") << QStringLiteral("close")
										 << int(DesktopAccessDialog::ChoiceNo);
		QTest::newRow("default button") << QStringLiteral("192.0.2.1") << QStringLiteral("default")
										 << int(DesktopAccessDialog::ChoiceNever);
		QTest::newRow("escape button") << QStringLiteral("192.0.2.1") << QStringLiteral("escape")
									   << int(DesktopAccessDialog::ChoiceNo);
		QTest::newRow("unresolvable name shown as given") << QStringLiteral("no-such-host.invalid")
														  << QStringLiteral("close") << int(DesktopAccessDialog::ChoiceNo);
	}

	void questionBox()
	{
		QFETCH(QString, host);
		QFETCH(QString, action);
		QFETCH(int, choice);

		QString text;
		QStringList buttons;
		QString defaultButton;
		QString escapeButton;
		bool stayOnTop = false;

		QTimer::singleShot(0, this, [&]() {
			auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
			if (box == nullptr)
			{
				return;
			}
			text = box->text();
			stayOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
			const auto boxButtons = box->buttons();
			for (auto* button : boxButtons)
			{
				buttons.append(button->text().remove(QLatin1Char('&')));
			}
			defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
			escapeButton = box->escapeButton() ? box->escapeButton()->text().remove(QLatin1Char('&')) : QString();

			if (action == QLatin1String("default"))
			{
				QTest::keyClick(box, Qt::Key_Return);
			}
			else if (action == QLatin1String("escape"))
			{
				QTest::keyClick(box, Qt::Key_Escape);
			}
			else
			{
				box->close();
			}
		});

		QCOMPARE(int(DesktopAccessDialog::requestDesktopAccess(QStringLiteral("teacher"), host)), choice);

		QCOMPARE(text, QStringLiteral("The user teacher at computer %1 wants to access your desktop. "
									  "Do you want to grant access?").arg(host));
		QCOMPARE(buttons.size(), 4);
		for (const auto& button : {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Never for this session"),
								   QStringLiteral("Always for this session")})
		{
			QVERIFY2(buttons.contains(button), qPrintable(button));
		}
		QCOMPARE(defaultButton, QStringLiteral("Never for this session"));
		QCOMPARE(escapeButton, QStringLiteral("No"));
		QVERIFY(stayOnTop);
		QVERIFY(QGuiApplication::quitOnLastWindowClosed() == false);
	}

private:
	TestServer m_server;
	std::unique_ptr<FeatureWorkerManager> m_workerManager;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_DesktopAccessDialog, QApplication>(argc, argv);
}

#include "tst_DesktopAccessDialog.moc"
