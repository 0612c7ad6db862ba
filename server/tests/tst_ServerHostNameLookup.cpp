// talvo-server names the consoles in its notifications by their host names, looked up in the background: a
// resolver that does not answer one console's look-up holds up neither the other consoles nor the server's end.
#include <csignal>

#include <QCoreApplication>
#include <QTest>

#include <unistd.h>

#include "ServerTestSupport.h"
#include "StandInResolver.h"
#include "VncServerProtocol.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
// the stand-in hosts file names 127.0.0.1 only: the name of this one is asked of the resolver
const QHostAddress UnnamedConsoleAddress(QStringLiteral("127.0.0.2"));

// The whole handshake with a key as the given user, up to the ServerInit or the refusal's empty one.
bool logOn(Console& console, int port, const QString& username, const Crypto::PrivateKey& key, QByteArray& serverInit,
		   const QHostAddress& source = {})
{
	QList<int> authTypes;
	return console.connectTo(port, source) && console.negotiate(authTypes) && console.chooseAuthType(KeyFileAuth, username) &&
		   console.authenticateWithKey(KeyName, key) && console.receiveSecurityResult() && console.initialize(serverInit);
}

}


class tst_ServerHostNameLookup : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void unansweredLookupHoldsUpNothing()
	{
		if (::geteuid() != 0)
		{
			QSKIP("the stand-in resolver's mount namespace needs root");
		}
		StandInResolver resolver(StandInResolver::Answer::None);
		QVERIFY(resolver.isValid());

		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		server.setValue(QStringLiteral("Service/FailedAuthenticationNotifications"), true);
		// a user's second console is refused, every other one admitted
		server.setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
		server.setJsonArray(
			QStringLiteral("AccessControl/AccessControlRules"),
			QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("One console per user")},
								   {QStringLiteral("Description"), QString()},
								   {QStringLiteral("Action"), 2},
								   {QStringLiteral("InvertConditions"), false},
								   {QStringLiteral("IgnoreConditions"), false},
								   // the accessing user is connected already
								   {QStringLiteral("Parameters"),
									QJsonArray{QJsonObject{{QStringLiteral("Condition"), 7},
														   {QStringLiteral("Enabled"), true},
														   {QStringLiteral("Subject"), 0},
														   {QStringLiteral("Argument"), QString()}}}}},
					   QJsonObject{{QStringLiteral("Name"), QStringLiteral("Everybody else")},
								   {QStringLiteral("Description"), QString()},
								   {QStringLiteral("Action"), 1},
								   {QStringLiteral("InvertConditions"), false},
								   {QStringLiteral("IgnoreConditions"), true},
								   {QStringLiteral("Parameters"), QJsonArray()}}});
		server.setLauncher(resolver.prefix());
		QVERIFY(server.start());

		Console first;
		QByteArray serverInit;
		QVERIFY(logOn(first, server.serverPort(), QStringLiteral("teacher"), key, serverInit));
		QCOMPARE(serverInit.mid(24), QByteArray("talvo test pattern"));

		// refused, and announced with its host name, which the resolver keeps to itself
		Console second;
		QVERIFY(logOn(second, server.serverPort(), QStringLiteral("teacher"), key, serverInit, UnnamedConsoleAddress));
		QCOMPARE(serverInit, QByteArray(VncServerProtocol::EmptyServerInitSize, 0));
		QVERIFY(server.waitForLog("Access control failed for"));
		QTRY_VERIFY_WITH_TIMEOUT(resolver.queries() > 0, ReadTimeout);

		// served while the look-up waits, well within the resolver's first time-out
		Console third;
		QVERIFY(logOn(third, server.serverPort(), QStringLiteral("assistant"), key, serverInit));
		QCOMPARE(serverInit.mid(24), QByteArray("talvo test pattern"));
		QByteArray details;
		QVERIFY(second.readExactly(1, details));
		QCOMPARE(int(details.at(0)), int(FeatureMessage::RfbMessageType));

		// nor does the look-up hold up the server's end
		QCOMPARE(::kill(pid_t(server.process().processId()), SIGTERM), 0);
		QVERIFY2(server.process().waitForFinished(StopTimeout), server.log().constData());
		QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
		QCOMPARE(server.process().exitCode(), 0);
		QVERIFY2(server.log().contains("Server shutdown complete"), server.log().constData());
	}
};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_ServerHostNameLookup test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ServerHostNameLookup.moc"
