// The desktop access question end to end: the worker manager starts talvo-worker, which asks on a real
// X display; keys typed there answer, and the answer comes back to the server's dialog provider.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "BuiltinFeatures.h"
#include "DesktopAccessDialog.h"
#include "FeatureTestSupport.h"
#include "FeatureWorkerManager.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VirtualDisplay.h"
#include "WorkerTestSupport.h"

using namespace FeatureTestSupport;
using namespace WorkerTestSupport;

namespace {

const auto QuestionTitle = QStringLiteral("Confirm desktop access");

// the worker starts a whole core object and loads every plugin before it asks
constexpr int QuestionTimeout = 20000;
constexpr int AnswerTimeout = 10000;

}


class tst_DesktopAccessWorker : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(QFileInfo(workerProgram()).isExecutable());
		QVERIFY(m_logDirectory.isValid());

		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}

		// the workers inherit these from the manager's process
		qputenv("DISPLAY", m_display->name().toLatin1());
		qputenv("QT_QPA_PLATFORM", "xcb");
	}

	void init()
	{
		const auto port = freeLoopbackPort();
		QVERIFY(port != 0);
		clearWorkerConfiguration();
		setWorkerConfiguration({{QStringLiteral("Network/FeatureWorkerManagerPort"), port},
								{QStringLiteral("Logging/LogFileDirectory"), m_logDirectory.path()},
								{QStringLiteral("Logging/LogToStdErr"), false}});

		TalvoCore::config().setFeatureWorkerManagerPort(port);
		m_workerManager = std::make_unique<FeatureWorkerManager>(m_server, TalvoCore::featureManager(), workerProgram());
		m_server.setFeatureWorkerManager(m_workerManager.get());
	}

	void cleanup()
	{
		m_workerManager.reset();
		if (m_display && m_display->isValid())
		{
			QVERIFY(m_display->waitForWindowGone(QuestionTitle, AnswerTimeout));
		}
	}

	void answers_data()
	{
		QTest::addColumn<QStringList>("keys");
		QTest::addColumn<int>("choice");

		// the box lays its buttons out as Yes, "Always for this session", No, "Never for this session"
		// and starts with the focus on its default button, "Never for this session"
		QTest::newRow("Enter takes the default button") << QStringList{QStringLiteral("Return")}
														<< int(DesktopAccessDialog::ChoiceNever);
		QTest::newRow("Escape") << QStringList{QStringLiteral("Escape")} << int(DesktopAccessDialog::ChoiceNo);
		QTest::newRow("Yes") << QStringList{QStringLiteral("Alt_L+y")} << int(DesktopAccessDialog::ChoiceYes);
		QTest::newRow("No") << QStringList{QStringLiteral("Alt_L+n")} << int(DesktopAccessDialog::ChoiceNo);
		QTest::newRow("Never for this session") << QStringList{QStringLiteral("space")}
												<< int(DesktopAccessDialog::ChoiceNever);
		QTest::newRow("Always for this session")
			<< QStringList{QStringLiteral("Shift_L+Tab"), QStringLiteral("Shift_L+Tab"), QStringLiteral("space")}
			<< int(DesktopAccessDialog::ChoiceAlways);
	}

	void answers()
	{
		QFETCH(QStringList, keys);
		QFETCH(int, choice);

		auto& dialog = TalvoCore::builtinFeatures().desktopAccessDialog();
		QSignalSpy finished(&dialog, &DesktopAccessDialog::finished);

		dialog.exec(m_workerManager.get(), QStringLiteral("teacher"), QStringLiteral("192.0.2.1"));
		QVERIFY(dialog.isBusy(m_workerManager.get()));

		const auto window = m_display->waitForWindow(QuestionTitle, QuestionTimeout);
		QVERIFY2(window != 0, "the worker did not show the question");

		m_display->typeKeys(window, keys);

		QVERIFY(finished.wait(AnswerTimeout));
		QCOMPARE(finished.size(), 1);
		QCOMPARE(int(dialog.choice()), choice);

		// the answer ends the question: the worker is stopped and its window goes
		QVERIFY(dialog.isBusy(m_workerManager.get()) == false);
		QVERIFY(m_display->waitForWindowGone(QuestionTitle, AnswerTimeout));
	}

private:
	std::unique_ptr<VirtualDisplay> m_display;
	QTemporaryDir m_logDirectory;
	TestServer m_server;
	std::unique_ptr<FeatureWorkerManager> m_workerManager;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_DesktopAccessWorker>(argc, argv, TalvoCore::Component::CLI, ChildLogLevel::Configured);
}

#include "tst_DesktopAccessWorker.moc"
