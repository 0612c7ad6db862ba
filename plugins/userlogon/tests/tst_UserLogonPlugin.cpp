// The log-on plugin in process: its features, the console's dialog and log-off question, what the console
// refuses to send, and what the server does with a password it can or cannot decrypt.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "ComputerControlInterface.h"
#include "CryptoCore.h"
#include "FeatureMessage.h"
#include "FeatureProviderInterface.h"
#include "FeatureTestSupport.h"
#include "MessageContext.h"
#include "MessageRecorder.h"
#include "ModalDialogAnswerer.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "TestMaster.h"

namespace {

const Feature::Uid UserLoginUid(QStringLiteral("7310707d-3918-460d-a949-65bd152cb958"));
const Feature::Uid UserLogoffUid(QStringLiteral("7311d43d-ab53-439e-a03a-8cb25f7ed526"));
const QString DecryptFailure = QStringLiteral("does not decrypt with this computer's key");
const QString PlatformRefusal = QStringLiteral("not preparing the log-on of");

ComputerControlInterfaceList unconnectedComputers(int count)
{
	ComputerControlInterfaceList computers;
	for (int i = 0; i < count; ++i)
	{
		computers.append(ComputerControlInterface::Pointer::create(Computer()));
	}
	return computers;
}

bool recorded(const MessageRecorder& recorder, const QString& text)
{
	for (const auto& message : recorder.messages())
	{
		if (message.second.contains(text))
		{
			return true;
		}
	}
	return false;
}

}


class tst_UserLogonPlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_plugin = qobject_cast<FeatureProviderInterface*>(PluginTestLoader::pluginObject(QStringLiteral("userlogon")));
		QVERIFY(m_plugin);
	}

	void cleanup()
	{
		TalvoCore::config().setConfirmUnsafeActions(false);
	}

	void features()
	{
		const auto& features = m_plugin->featureList();
		QCOMPARE(features.size(), 2);
		QCOMPARE(features[0].name(), QStringLiteral("UserLogin"));
		QCOMPARE(features[0].uid(), UserLoginUid);
		QCOMPARE(features[1].name(), QStringLiteral("UserLogoff"));
		QCOMPARE(features[1].uid(), UserLogoffUid);
		for (const auto& feature : features)
		{
			QCOMPARE(int(feature.flags()), 0x302);
			QVERIFY(feature.parentUid().isNull());
		}
	}

	// OK needs a user name, any text at all; the password may stay empty
	void loginDialog_data()
	{
		QTest::addColumn<QString>("username");
		QTest::addColumn<QString>("password");
		QTest::addColumn<bool>("enabled");

		QTest::newRow("nothing") << "" << "" << false;
		QTest::newRow("password only") << "" << "secret" << false;
		QTest::newRow("blank name") << " " << "" << true;
		QTest::newRow("name without password") << "pupil" << "" << true;
		QTest::newRow("name and password") << "pupil" << "secret" << true;
	}

	void loginDialog()
	{
		QFETCH(QString, username);
		QFETCH(QString, password);
		QFETCH(bool, enabled);

		TestMaster master;
		master.setComputers(unconnectedComputers(1));
		bool okEnabled = false;
		QString echoMode;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			auto* usernameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("username"));
			auto* passwordEdit = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
			auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
			if (usernameEdit == nullptr || passwordEdit == nullptr || ok->isEnabled())
			{
				return false;
			}
			usernameEdit->setText(username);
			passwordEdit->setText(password);
			okEnabled = ok->isEnabled();
			echoMode = passwordEdit->echoMode() == QLineEdit::Password ? QStringLiteral("hidden") : QStringLiteral("shown");
			return okEnabled;
		});

		const auto started = m_plugin->startFeature(master, findFeature(UserLoginUid), master.chosenComputers());
		QCOMPARE(okEnabled, enabled);
		QCOMPARE(echoMode, QStringLiteral("hidden"));
		// a cancelled dialog sends nothing
		QCOMPARE(started, enabled);
		const auto dialogs = answerer.takeDialogs();
		QCOMPARE(dialogs.size(), 1);
		QCOMPARE(dialogs.first().title, QStringLiteral("User login"));
	}

	void controlFeatureRefusals_data()
	{
		QTest::addColumn<QUuid>("feature");
		QTest::addColumn<int>("operation");
		QTest::addColumn<QVariantMap>("arguments");
		QTest::addColumn<bool>("sent");

		const auto start = int(FeatureProviderInterface::Operation::Start);
		const QVariantMap login{{QStringLiteral("username"), QStringLiteral("pupil")},
								{QStringLiteral("password"), QByteArrayLiteral("secret")}};
		QTest::newRow("log-in") << QUuid(UserLoginUid) << start << login << true;
		QTest::newRow("blank user name") << QUuid(UserLoginUid) << start
										 << QVariantMap{{QStringLiteral("username"), QStringLiteral("  ")}} << true;
		QTest::newRow("no user name") << QUuid(UserLoginUid) << start
									  << QVariantMap{{QStringLiteral("password"), QByteArrayLiteral("secret")}} << false;
		QTest::newRow("log-in stopped") << QUuid(UserLoginUid) << int(FeatureProviderInterface::Operation::Stop) << login
										<< false;
		QTest::newRow("log-in initialized") << QUuid(UserLoginUid) << int(FeatureProviderInterface::Operation::Initialize)
											<< login << false;
		QTest::newRow("log-off") << QUuid(UserLogoffUid) << start << QVariantMap() << true;
		QTest::newRow("log-off stopped") << QUuid(UserLogoffUid) << int(FeatureProviderInterface::Operation::Stop)
										 << QVariantMap() << false;
		QTest::newRow("other plugin's feature") << QUuid::createUuid() << start << login << false;
	}

	void controlFeatureRefusals()
	{
		QFETCH(QUuid, feature);
		QFETCH(int, operation);
		QFETCH(QVariantMap, arguments);
		QFETCH(bool, sent);

		QCOMPARE(m_plugin->controlFeature(Feature::Uid(feature), FeatureProviderInterface::Operation(operation), arguments,
										  unconnectedComputers(2)),
				 sent);
	}

	// a password the key cannot take is not sent as an empty one
	void passwordTooLongForTheKey()
	{
		MessageRecorder recorder;
		QCOMPARE(m_plugin->controlFeature(UserLoginUid, FeatureProviderInterface::Operation::Start,
										  {{QStringLiteral("username"), QStringLiteral("pupil")},
										   {QStringLiteral("password"), QByteArray(4096, 'x')}},
										  unconnectedComputers(1)),
				 false);
		QVERIFY(recorded(recorder, QStringLiteral("not logging on user")));
	}

	void logoffQuestion_data()
	{
		QTest::addColumn<bool>("confirm");
		QTest::addColumn<int>("chosen");
		QTest::addColumn<int>("answer");
		QTest::addColumn<QString>("text");

		const auto all = QStringLiteral("Do you really want to log off <b>ALL</b> users?");
		const auto selected = QStringLiteral("Do you really want to log off the selected users?");
		QTest::newRow("no confirmation") << false << 2 << int(QMessageBox::NoButton) << QString();
		QTest::newRow("all, yes") << true << 2 << int(QMessageBox::Yes) << all;
		QTest::newRow("all, no") << true << 2 << int(QMessageBox::No) << all;
		QTest::newRow("selected, no") << true << 1 << int(QMessageBox::No) << selected;
	}

	void logoffQuestion()
	{
		QFETCH(bool, confirm);
		QFETCH(int, chosen);
		QFETCH(int, answer);
		QFETCH(QString, text);

		TalvoCore::config().setConfirmUnsafeActions(confirm);
		const auto visible = unconnectedComputers(2);

		TestMaster master;
		master.setComputers(visible);
		ModalDialogAnswerer answerer;
		if (answer != QMessageBox::NoButton)
		{
			answerer.answerMessageBox(QMessageBox::StandardButton(answer));
		}

		// No sends nothing, yet counts as done
		QVERIFY(m_plugin->startFeature(master, findFeature(UserLogoffUid), visible.mid(0, chosen)));

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), text.isEmpty() ? 0 : 1);
		if (text.isEmpty() == false)
		{
			QCOMPARE(boxes.first().title, QStringLiteral("Confirm user logoff"));
			QCOMPARE(boxes.first().text, text);
			QCOMPARE(boxes.first().buttons, QMessageBox::Yes | QMessageBox::No);
			QCOMPARE(boxes.first().defaultButton, QMessageBox::NoButton);
		}
	}

	// what the server does with the password it got: never a try with an empty one for a text that does not decrypt
	void serverLogin_data()
	{
		QTest::addColumn<QString>("encryptedPassword");
		QTest::addColumn<bool>("attempted");

		QTest::newRow("this computer's key") << TalvoCore::cryptoCore()->encryptPassword(QByteArrayLiteral("pw")) << true;
		QTest::newRow("empty password") << TalvoCore::cryptoCore()->encryptPassword(QByteArray()) << true;
		QTest::newRow("another key") << QString::fromLatin1(
			Crypto::PrivateKey::generate(2048).toPublicKey().encrypt(QByteArrayLiteral("pw")).toHex())
									 << false;
		QTest::newRow("no hexadecimal text") << "not a password" << false;
		QTest::newRow("nothing") << "" << false;
	}

	void serverLogin()
	{
		QFETCH(QString, encryptedPassword);
		QFETCH(bool, attempted);

		FeatureMessage message(UserLoginUid, 0);
		message.addArgument(0, QStringLiteral("pupil"));
		message.addArgument(1, encryptedPassword);

		TestServer server;
		MessageRecorder recorder;
		QVERIFY(m_plugin->handleFeatureMessage(server, MessageContext(), message));
		QCOMPARE(recorded(recorder, PlatformRefusal + QStringLiteral(" \"pupil\"")), attempted);
		QCOMPARE(recorded(recorder, DecryptFailure), attempted == false);
		// the password never shows in the log
		QCOMPARE(recorded(recorder, QStringLiteral("pw\"")), false);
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

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_UserLogonPlugin, QApplication>(argc, argv, TalvoCore::Component::Server,
															   ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_UserLogonPlugin.moc"
