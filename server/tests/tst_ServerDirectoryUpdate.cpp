// talvo-server follows its network object directory while it runs: a computer moved to another
// location gets the access decision of its new location from the next console on.
#include <QCoreApplication>
#include <QSaveFile>
#include <QTest>

#include "NetworkObjectDirectory.h"
#include "ServerTestSupport.h"
#include "ShortTimeout.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
const QString TestDirectoryUid = QStringLiteral("{3e7a9c51-8b2d-4f60-a1c4-d95b0e6f2a87}");
const QString AllowedLocation = QStringLiteral("Room A");
const QString OtherLocation = QStringLiteral("Room B");
const QByteArray DirectoryReadText("test directory read");

// the shortest interval the directory accepts, which the test shortens (in ms); a few of them and the
// slack leave room for a loaded machine
constexpr int UpdateInterval = NetworkObjectDirectory::MinimumUpdateInterval;
constexpr int ShortUpdateInterval = 1000;
constexpr int UpdateSlack = 10000;
constexpr int PollInterval = 20;
constexpr int ServerInitSize = 24;
constexpr int FramebufferWidth = 640;

enum class Decision {
	Failed,
	Admitted,
	Refused
};

// The computers of the consoles (all on 127.0.0.1) in the given location, beside an empty other one.
bool writeDirectory(const QString& fileName, const QString& location)
{
	QJsonArray locations;
	for (const auto& name : {AllowedLocation, OtherLocation})
	{
		QJsonArray computers;
		if (name == location)
		{
			computers.append(QJsonObject{{QStringLiteral("Name"), QStringLiteral("teacher-pc")},
										 {QStringLiteral("HostAddress"), QStringLiteral("127.0.0.1")}});
		}
		locations.append(QJsonObject{{QStringLiteral("Name"), name}, {QStringLiteral("Computers"), computers}});
	}

	// replaced as a whole, so that an update never reads half a file
	QSaveFile file(fileName);
	return file.open(QFile::WriteOnly) &&
		   file.write(QJsonDocument(QJsonObject{{QStringLiteral("Locations"), locations}}).toJson()) > 0 &&
		   file.commit();
}

bool waitForDirectoryReads(const ServerRun& server, qsizetype count, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (server.log().count(DirectoryReadText) <= count)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QThread::msleep(PollInterval);
	}
	return true;
}

// One console through the key-file handshake; the ServerInit tells the decision: a refused console
// gets an empty one.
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

}

Q_DECLARE_METATYPE(Decision)


class tst_ServerDirectoryUpdate : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY2(QFile::exists(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-server")),
				 "talvo-server has not been built");
		QVERIFY(QFile::exists(RfbTestSupport::buildDirectory() +
							  QStringLiteral("/tests/bin/plugins/test-network-object-directory.so")));
	}

	void movedComputer_data()
	{
		QTest::addColumn<QString>("locationBefore");
		QTest::addColumn<Decision>("decisionBefore");
		QTest::addColumn<QString>("locationAfter");
		QTest::addColumn<Decision>("decisionAfter");

		QTest::newRow("moved into the allowed location")
			<< OtherLocation << Decision::Refused << AllowedLocation << Decision::Admitted;
		QTest::newRow("moved out of the allowed location")
			<< AllowedLocation << Decision::Admitted << OtherLocation << Decision::Refused;
	}

	void movedComputer()
	{
		QFETCH(QString, locationBefore);
		QFETCH(Decision, decisionBefore);
		QFETCH(QString, locationAfter);
		QFETCH(Decision, decisionAfter);
		const ShortTimeout interval(NetworkObjectDirectory::UpdateIntervalName, ShortUpdateInterval, UpdateInterval * 1000);

		QTemporaryDir directory;
		QVERIFY(directory.isValid());
		const auto directoryFile = directory.filePath(QStringLiteral("directory.json"));
		QVERIFY(writeDirectory(directoryFile, locationBefore));

		ServerRun server;
		server.setMethod(Method::KeyFile);
		const auto key = server.installKey(KeyName);
		server.setValue(QStringLiteral("NetworkObjectDirectory/Plugin"), TestDirectoryUid);
		server.setValue(QStringLiteral("NetworkObjectDirectory/UpdateInterval"), UpdateInterval);
		server.setEnvironment(QStringLiteral("TALVO_TEST_DIRECTORY_FILE"), directoryFile);
		server.setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
		server.setJsonArray(
			QStringLiteral("AccessControl/AccessControlRules"),
			QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Consoles in the allowed location")},
								   {QStringLiteral("Description"), QString()},
								   {QStringLiteral("Action"), 1},
								   {QStringLiteral("InvertConditions"), false},
								   {QStringLiteral("IgnoreConditions"), false},
								   // the accessing computer is located at the allowed location
								   {QStringLiteral("Parameters"),
									QJsonArray{QJsonObject{{QStringLiteral("Condition"), 3},
														   {QStringLiteral("Enabled"), true},
														   {QStringLiteral("Subject"), 2},
														   {QStringLiteral("Argument"), AllowedLocation}}}}}});
		QVERIFY(server.start());

		QCOMPARE(decisionForConsole(server, key), decisionBefore);

		QVERIFY(writeDirectory(directoryFile, locationAfter));

		// every directory update after the change may bring the new decision; none comes by itself
		const QDeadlineTimer deadline(4 * interval.milliseconds() + UpdateSlack);
		auto decision = decisionBefore;
		while (decision == decisionBefore && deadline.hasExpired() == false)
		{
			waitForDirectoryReads(server, server.log().count(DirectoryReadText),
								  int(qMax<qint64>(1, deadline.remainingTime())));
			decision = decisionForConsole(server, key);
		}
		QCOMPARE(decision, decisionAfter);
	}

};


int main(int argc, char* argv[])
{
	QCoreApplication application(argc, argv);
	tst_ServerDirectoryUpdate test;
	return QTest::qExec(&test, argc, argv);
}

#include "tst_ServerDirectoryUpdate.moc"
