// The server side of the desktop access question: the worker it starts and the answers it takes.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "../../foundation/tests/ConfigurationTestEnvironment.h"
#include "DesktopAccessDialog.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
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

private:
	TestServer m_server;
	std::unique_ptr<FeatureWorkerManager> m_workerManager;

};


int main(int argc, char* argv[])
{
	ConfigurationTestEnvironment environment;
	qputenv("TALVO_LOG_LEVEL", "crit");
	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	environment.setUp();

	TalvoCore core(&application, TalvoCore::Component::CLI, QStringLiteral("Test"));
	TalvoCore::config().setLogToStdErr(false);

	tst_DesktopAccessDialog test;
	return QTest::qExec(&test, argc, argv);
}

#include "moc_FeatureTestSupport.cpp"
#include "tst_DesktopAccessDialog.moc"
