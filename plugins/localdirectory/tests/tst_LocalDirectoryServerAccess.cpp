// talvo-server finds the consoles' computers in the local directory: a rule for the computers located
// in "Room 01" admits a console on 127.0.0.1 when the stored list puts that computer there, and a new
// server run refuses it with the rule that follows once the computer is in "Room 02".
#include <QCoreApplication>
#include <QTest>

#include "NetworkObject.h"
#include "ServerTestSupport.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString AllowedLocation = QStringLiteral("Room 01");
const QString AllowRule = QStringLiteral("Consoles in Room 01");
const QString DenyRule = QStringLiteral("Everyone else");
constexpr int ServerInitSize = 24;
constexpr int FramebufferWidth = 640;

enum class Decision {
	Failed,
	Admitted,
	Refused
};

Decision decisionForConsole(const ServerRun& server, const Crypto::PrivateKey& key)
{
	Console console;
	QList<int> authTypes;
	if ((console.connectTo(server.serverPort()) && console.negotiate(authTypes) &&
		 console.chooseAuthType(KeyFileAuth, QStringLiteral("teacher")) && console.authenticateWithKey(KeyName, key) &&
		 console.receiveSecurityResult()) == false)
	{
		return Decision::Failed;
	}

	// a refused console gets an empty ServerInit
	console.socket().write(QByteArray(1, 1));
	QByteArray header;
	if (console.readExactly(ServerInitSize, header) == false)
	{
		return Decision::Failed;
	}
	if (header == QByteArray(ServerInitSize, 0))
	{
		return Decision::Refused;
	}
	return qFromBigEndian<quint16>(header.constData()) == FramebufferWidth ? Decision::Admitted : Decision::Failed;
}

QJsonObject rule(const QString& name, int action, const QJsonArray& parameters, bool ignoreConditions)
{
	return QJsonObject{{QStringLiteral("Name"), name},
					   {QStringLiteral("Description"), QString()},
					   {QStringLiteral("Action"), action},
					   {QStringLiteral("InvertConditions"), false},
					   {QStringLiteral("IgnoreConditions"), ignoreConditions},
					   {QStringLiteral("Parameters"), parameters}};
}

}

Q_DECLARE_METATYPE(Decision)


class tst_LocalDirectoryServerAccess : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-server")),
				 "talvo-server has not been built");
		QVERIFY(QFile::exists(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/localdirectory.so")));
	}

	void locatedAt_data()
	{
		QTest::addColumn<QString>("location");
		QTest::addColumn<Decision>("decision");
		QTest::addColumn<QString>("matchedRule");

		QTest::newRow("computer in Room 01") << AllowedLocation << Decision::Admitted << AllowRule;
		QTest::newRow("computer in Room 02") << QStringLiteral("Room 02") << Decision::Refused << DenyRule;
	}

	void locatedAt()
	{
		QFETCH(QString, location);
		QFETCH(Decision, decision);
		QFETCH(QString, matchedRule);

		// both rooms exist; the consoles' computer is in one of them
		const NetworkObject roomOne(NetworkObject::Type::Location, AllowedLocation);
		const NetworkObject roomTwo(NetworkObject::Type::Location, QStringLiteral("Room 02"));
		const auto& room = location == AllowedLocation ? roomOne : roomTwo;
		const NetworkObject teacherPc(NetworkObject::Type::Host, QStringLiteral("teacher-pc"), QStringLiteral("127.0.0.1"),
									  {}, {}, {}, room.uid());

		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		server.setJsonArray(QStringLiteral("LocalDirectory/NetworkObjects"),
							QJsonArray{roomOne.toJson(), roomTwo.toJson(), teacherPc.toJson()});
		server.setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
		server.setJsonArray(
			QStringLiteral("AccessControl/AccessControlRules"),
			QJsonArray{rule(AllowRule, 1,
							// the accessing computer is located at the allowed location
							QJsonArray{QJsonObject{{QStringLiteral("Condition"), 3},
												   {QStringLiteral("Enabled"), true},
												   {QStringLiteral("Subject"), 2},
												   {QStringLiteral("Argument"), AllowedLocation}}},
							false),
					   rule(DenyRule, 2, {}, true)});
		QVERIFY(server.start());

		QCOMPARE(decisionForConsole(server, key), decision);
		QVERIFY2(server.waitForLog(QStringLiteral("rule \"%1\" matched").arg(matchedRule).toUtf8()), server.log().constData());
	}

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_LocalDirectoryServerAccess test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_LocalDirectoryServerAccess.moc"
