// talvo-server's question to the user left unanswered: its own time limit refuses the console.
#include <QCoreApplication>
#include <QTest>

#include <memory>

#include "AskUserTestSupport.h"

using namespace AskUserTest;

namespace {

// the question's own limit is 30 s; the refusal comes some time after
constexpr int UnansweredRefusalTimeout = 45000;

}


class tst_ServerAskUserTimeout : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		const auto missing = missingProgram();
		QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" has not been built")));

		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
	}

	void unansweredQuestion()
	{
		AskingServer server(*m_display);
		QVERIFY(server.start());
		QString error;

		Console console;
		QVERIFY(authenticate(console, server, Teacher));
		QVERIFY(m_display->waitForWindow(QuestionTitle, QuestionTimeout) != 0);

		// nobody answers: the console is refused as after a no, and the box goes away
		QVERIFY2(isRefused(console, DeniedDetails, error, UnansweredRefusalTimeout), qPrintable(error));
		QVERIFY(m_display->waitForWindowGone(QuestionTitle, AnswerTimeout));
		QVERIFY(console.waitForClose(RefusalCloseTimeout));

		// no answer is not remembered: the next console is asked again
		Console next;
		QVERIFY(authenticate(next, server, Teacher));
		QVERIFY2(answerQuestion(*m_display, YesKeys, error), qPrintable(error));
		QVERIFY2(isAdmitted(next, error), qPrintable(error));
		QCOMPARE(server.questionCount(), 2);
	}

private:
	std::unique_ptr<VirtualDisplay> m_display;

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_ServerAskUserTimeout test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ServerAskUserTimeout.moc"
