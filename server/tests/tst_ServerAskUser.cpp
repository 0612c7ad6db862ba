// talvo-server's rules asking the user: a real worker puts the question on an X display, typed keys answer it,
// and consoles see the answer as admission or refusal; "always" and "never" hold for later consoles.
#include <QCoreApplication>
#include <QTest>

#include <memory>

#include "AskUserTestSupport.h"
#include "ShortTimeout.h"
#include "VncServerProtocol.h"

using namespace AskUserTest;


class tst_ServerAskUser : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		const auto missing = missingProgram();
		QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" has not been built")));
		// refused consoles are closed soon after their details
		m_refusedCloseDelay = std::make_unique<ShortTimeout>(VncServerProtocol::RefusedConnectionCloseDelayName,
															 ShortRefusedCloseDelay,
															 VncServerProtocol::RefusedConnectionCloseDelay);

		m_display = std::make_unique<VirtualDisplay>();
		if (m_display->isValid() == false)
		{
			QSKIP(qPrintable(m_display->error()));
		}
	}

	void cleanup()
	{
		// the next case must not find this one's question box
		if (m_display && m_display->isValid())
		{
			QVERIFY(m_display->waitForWindowGone(QuestionTitle, AnswerTimeout));
		}
	}

	void answers_data()
	{
		QTest::addColumn<QStringList>("keys");
		QTest::addColumn<bool>("admitted");
		QTest::addColumn<bool>("remembered");

		QTest::newRow("Yes") << YesKeys << true << false;
		QTest::newRow("No") << NoKeys << false << false;
		QTest::newRow("Always for this session") << AlwaysKeys << true << true;
		QTest::newRow("Never for this session") << NeverKeys << false << true;
	}

	void answers()
	{
		QFETCH(QStringList, keys);
		QFETCH(bool, admitted);
		QFETCH(bool, remembered);

		AskingServer server(*m_display);
		QVERIFY(server.start());
		QString error;

		Console first;
		QVERIFY(authenticate(first, server, Teacher));
		QVERIFY2(answerQuestion(*m_display, keys, error), qPrintable(error));
		QVERIFY2(hasOutcome(first, admitted, error), qPrintable(error));
		QCOMPARE(server.questionCount(), 1);

		// the same user from the same host once more
		Console second;
		QVERIFY(authenticate(second, server, Teacher));
		if (remembered)
		{
			QVERIFY2(hasOutcome(second, admitted, error), qPrintable(error));
			QCOMPARE(server.questionCount(), 1);
			QCOMPARE(m_display->findWindow(QuestionTitle), 0UL);
		}
		else
		{
			QVERIFY2(answerQuestion(*m_display, keys, error), qPrintable(error));
			QVERIFY2(hasOutcome(second, admitted, error), qPrintable(error));
			QCOMPARE(server.questionCount(), 2);
		}

		if (admitted == false)
		{
			// refused as by a denying rule: the connection ends after the details
			QVERIFY(first.waitForClose(RefusalCloseTimeout));
			QVERIFY(second.waitForClose(RefusalCloseTimeout));
			return;
		}

		// a console leaving has the others judged again
		const auto questions = server.questionCount();
		const auto checks = server.ruleCheckCount(Teacher);
		first.socket().disconnectFromHost();
		QVERIFY(server.waitForRuleChecks(Teacher, checks));
		if (remembered)
		{
			QVERIFY2(receivesFramebuffer(second, error), qPrintable(error));
			QCOMPARE(server.questionCount(), questions);
			QCOMPARE(m_display->findWindow(QuestionTitle), 0UL);
			return;
		}

		// a plain yes holds for one connection only: the user is asked again, the console goes on
		// meanwhile, and a no now ends it
		const auto window = m_display->waitForWindow(QuestionTitle, QuestionTimeout);
		QVERIFY2(window != 0, "the remaining console was not asked again");
		QCOMPARE(server.questionCount(), questions + 1);
		QVERIFY2(receivesFramebuffer(second, error), qPrintable(error));
		QVERIFY2(answerQuestion(*m_display, NoKeys, error), qPrintable(error));
		QVERIFY(waitForCloseWhileUpdating(second));
	}

	void secondConsoleWaitsForOpenQuestion()
	{
		AskingServer server(*m_display);
		QVERIFY(server.start());
		QString error;

		Console teacher;
		QVERIFY(authenticate(teacher, server, Teacher));
		QVERIFY(m_display->waitForWindow(QuestionTitle, QuestionTimeout) != 0);

		// the second console is judged again while the first question is open, and keeps waiting
		Console assistant;
		QVERIFY(authenticate(assistant, server, Assistant));
		QVERIFY(server.waitForRuleChecks(Assistant, 1));
		QCOMPARE(server.questionCount(), 1);
		assistant.socket().waitForReadyRead(0);
		QCOMPARE(assistant.socket().bytesAvailable(), 0);

		QVERIFY2(answerQuestion(*m_display, YesKeys, error), qPrintable(error));
		QVERIFY2(isAdmitted(teacher, error), qPrintable(error));

		// then it gets a question of its own
		QVERIFY2(answerQuestion(*m_display, NoKeys, error), qPrintable(error));
		QVERIFY2(isRefused(assistant, DeniedDetails, error), qPrintable(error));
		QCOMPARE(server.questionCount(), 2);

		// the refusal of the one leaves the other's connection alone
		QVERIFY2(receivesFramebuffer(teacher, error), qPrintable(error));

		// the admitted console goes first, so that no one is judged again while the server stops
		teacher.socket().abort();
	}

	void consoleLeavingWithoutAdmission_data()
	{
		QTest::addColumn<bool>("authenticates");

		QTest::newRow("refused console") << true;
		QTest::newRow("console hanging up before authentication") << false;
	}

	void consoleLeavingWithoutAdmission()
	{
		QFETCH(bool, authenticates);

		AskingServer server(*m_display);
		QVERIFY(server.start());
		QString error;

		Console teacher;
		QVERIFY(authenticate(teacher, server, Teacher));
		QVERIFY2(answerQuestion(*m_display, YesKeys, error), qPrintable(error));
		QVERIFY2(isAdmitted(teacher, error), qPrintable(error));
		const auto teacherChecks = server.ruleCheckCount(Teacher);

		Console leaving;
		if (authenticates)
		{
			QVERIFY(authenticate(leaving, server, Assistant));
			QVERIFY2(answerQuestion(*m_display, NoKeys, error), qPrintable(error));
			QVERIFY2(isRefused(leaving, DeniedDetails, error), qPrintable(error));
			QVERIFY(leaving.waitForClose(RefusalCloseTimeout));
		}
		else
		{
			QByteArray greeting;
			QVERIFY(leaving.connectTo(server.serverPort()));
			QVERIFY(leaving.readExactly(ProtocolVersionSize, greeting));
			leaving.socket().disconnectFromHost();
		}

		// the next console's question is the next one put: the leaving console was never among the
		// admitted ones, so nothing the rules look at has changed for the teacher
		Console next;
		QVERIFY(authenticate(next, server, Assistant));
		QVERIFY(m_display->waitForWindow(QuestionTitle, QuestionTimeout) != 0);
		QCOMPARE(server.ruleCheckCount(Teacher), teacherChecks);
		QVERIFY2(answerQuestion(*m_display, YesKeys, error), qPrintable(error));
		QVERIFY2(isAdmitted(next, error), qPrintable(error));
		QVERIFY2(receivesFramebuffer(teacher, error), qPrintable(error));
	}

	void answersBelongToUser()
	{
		AskingServer server(*m_display);
		QVERIFY(server.start());
		QString error;

		Console teacher;
		QVERIFY(authenticate(teacher, server, Teacher));
		QVERIFY2(answerQuestion(*m_display, NeverKeys, error), qPrintable(error));
		QVERIFY2(isRefused(teacher, DeniedDetails, error), qPrintable(error));

		// "never" for the teacher says nothing about another user from the same host
		Console assistant;
		QVERIFY(authenticate(assistant, server, Assistant));
		QVERIFY2(answerQuestion(*m_display, YesKeys, error), qPrintable(error));
		QVERIFY2(isAdmitted(assistant, error), qPrintable(error));
		QCOMPARE(server.questionCount(), 2);

		// the admitted console goes first, so that no one is judged again while the server stops
		assistant.socket().abort();
	}

private:
	static constexpr int ShortRefusedCloseDelay = 1500;

	std::unique_ptr<ShortTimeout> m_refusedCloseDelay;
	std::unique_ptr<VirtualDisplay> m_display;

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_ServerAskUser test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ServerAskUser.moc"
