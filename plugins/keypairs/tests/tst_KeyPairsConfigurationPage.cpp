// The page "Authentication keys" on the offscreen platform, its dialogs answered in process: one key pair
// created through the page for the whole test, then deleted, imported, exported and given access groups.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "ConfigurationUiMapping.h"
#include "KeyPairsConfigurationPage.h"
#include "Filesystem.h"
#include "KeyPairsTestSupport.h"
#include "MessageRecorder.h"
#include "OutputCapture.h"
#include "SandboxedTestMain.h"

using namespace KeyPairsTest;

namespace {

constexpr int Timeout = 30000;

const QString InvalidType = QStringLiteral("Invalid key type specified! Please specify \"private\" or \"public\".");
const QString Hint = QStringLiteral(" Please check your permissions.");

// Answers the modal dialogs the code under test opens, one step per dialog in the given order, while that
// code waits in the dialog's own event loop. A dialog no step expects is recorded and rejected. Steps
// only prepare their dialog and click later, so a dialog that opens another one does not block the polling.
class ModalAnswers : public QObject
{
public:
	static constexpr int PollInterval = 10;

	struct Step
	{
		const char* className;
		std::function<void(QWidget*)> action;
	};

	explicit ModalAnswers(const QList<Step>& steps) :
		m_steps(steps)
	{
		m_timer.setInterval(PollInterval);
		connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::poll);
		m_timer.start();
	}

	bool allAnswered() const
	{
		return m_next == m_steps.size();
	}

	const QStringList& unexpected() const
	{
		return m_unexpected;
	}

	// clicks the button after the step's handler has returned
	static void later(const std::function<void()>& click)
	{
		QTimer::singleShot(0, click);
	}

private:
	void poll()
	{
		auto* widget = QApplication::activeModalWidget();
		if (widget == nullptr || widget->isVisible() == false)
		{
			return;
		}
		for (const auto& handled : std::as_const(m_handled))
		{
			if (handled == widget)
			{
				return;
			}
		}
		m_handled.append(widget);

		if (m_next < m_steps.size() && widget->inherits(m_steps[m_next].className))
		{
			m_steps[m_next++].action(widget);
			return;
		}

		auto* box = qobject_cast<QMessageBox*>(widget);
		m_unexpected.append(QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
														box ? box->text() : widget->windowTitle()));
		if (auto* dialog = qobject_cast<QDialog*>(widget))
		{
			later([dialog = QPointer<QDialog>(dialog)]() {
				if (dialog)
				{
					dialog->reject();
				}
			});
		}
	}

	QList<Step> m_steps;
	qsizetype m_next{0};
	QList<QPointer<QWidget>> m_handled;
	QStringList m_unexpected;
	QTimer m_timer;

};

struct Box
{
	QString title;
	QString text;
	QMessageBox::Icon icon{QMessageBox::NoIcon};
	QWidget* parent{nullptr};
};

ModalAnswers::Step answerBox(Box* box, QMessageBox::StandardButton button = QMessageBox::Ok)
{
	return {"QMessageBox", [box, button](QWidget* widget) {
				auto* messageBox = static_cast<QMessageBox*>(widget);
				*box = {messageBox->windowTitle(), messageBox->text(), messageBox->icon(), messageBox->parentWidget()};
				ModalAnswers::later([messageBox = QPointer<QMessageBox>(messageBox), button]() {
					if (messageBox && messageBox->button(button))
					{
						messageBox->button(button)->click();
					}
				});
			}};
}

ModalAnswers::Step enterText(const QString& text, QString* label = nullptr)
{
	return {"QInputDialog", [text, label](QWidget* widget) {
				auto* dialog = static_cast<QInputDialog*>(widget);
				if (label)
				{
					*label = dialog->labelText();
				}
				dialog->setTextValue(text);
				ModalAnswers::later([dialog = QPointer<QInputDialog>(dialog), text]() {
					if (dialog)
					{
						text.isNull() ? dialog->reject() : dialog->accept();
					}
				});
			}};
}

ModalAnswers::Step chooseFile(const QString& fileName, QString* proposed = nullptr)
{
	return {"QFileDialog", [fileName, proposed](QWidget* widget) {
				auto* dialog = static_cast<QFileDialog*>(widget);
				if (proposed)
				{
					*proposed = dialog->selectedFiles().value(0);
				}
				// the dialog leaves its name field alone while it has the focus, which it may already have
				if (auto* focusWidget = dialog->focusWidget())
				{
					focusWidget->clearFocus();
				}
				dialog->selectFile(fileName);
				ModalAnswers::later([dialog = QPointer<QDialog>(dialog)]() {
					if (dialog)
					{
						dialog->accept();
					}
				});
			}};
}

}


class tst_KeyPairsConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_dir.isValid());
		QVERIFY(QDir().mkpath(QDir::homePath()));
		TalvoCore::config().setPrivateKeyBaseDir(path(QStringLiteral("keys/private")));
		TalvoCore::config().setPublicKeyBaseDir(path(QStringLiteral("keys/public")));

		m_page = std::make_unique<KeyPairsConfigurationPage>();
		m_page->resize(800, 640);
		m_page->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_page.get(), Timeout));
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();

		// the one key pair of the test, created through the page
		ModalAnswers answers({enterText(QStringLiteral("teacher"), &m_createLabel), answerBox(&m_createBox)});
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		m_createOutput = captureOutput([&]() { click("createKeyPair"); }).out;
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());
		m_createRows = rows();

		m_privatePem = readFile(privateKeyFile());
		m_publicPem = readFile(publicKeyFile());
		QVERIFY2(m_privatePem.isEmpty() == false, qPrintable(m_createBox.text));
		QVERIFY(writeFile(path(QStringLiteral("files/teacher_public_key.pem")), m_publicPem, 0644));
		QVERIFY(writeFile(path(QStringLiteral("files/keyfile.pem")), m_publicPem, 0644));
		QVERIFY(writeFile(path(QStringLiteral("files/garbage_public_key.pem")), "no key at all\n", 0644));
	}

	void cleanupTestCase()
	{
		m_page.reset();
	}

	void init()
	{
		QDir(path(QStringLiteral("keys"))).removeRecursively();
		QVERIFY(writeFile(privateKeyFile(), m_privatePem, 0440));
		QVERIFY(writeFile(publicKeyFile(), m_publicPem, 0444));
		m_page->initWidgetsFromProperties();
		table()->setCurrentIndex({});
	}

	void form()
	{
		QCOMPARE(m_page->objectName(), QStringLiteral("KeyPairsConfigurationPage"));
		QCOMPARE(m_page->windowTitle(), QStringLiteral("Authentication keys"));
		QVERIFY(m_page->windowIcon().isNull() == false);
		QCOMPARE(m_page->findChild<QGroupBox*>(QStringLiteral("keyFileDirectories"))->title(),
				 QStringLiteral("Key file directories"));
		for (const auto* name : {"keyFileDirectories", "privateKeyBaseDir", "publicKeyBaseDir"})
		{
			QCOMPARE(Configuration::UiMapping::flags(m_page->findChild<QWidget*>(QLatin1String(name))),
					 Configuration::Property::Flags(Configuration::Property::Flag::Advanced));
		}
		for (const auto* name : {"openPublicKeyBaseDir", "openPrivateKeyBaseDir"})
		{
			QVERIFY(m_page->findChild<QToolButton*>(QLatin1String(name))->icon().isNull() == false);
		}
		QStringList buttons;
		for (const auto* name : {"createKeyPair", "deleteKey", "importKey", "exportKey", "setAccessGroup"})
		{
			buttons.append(button(name)->text());
		}
		QCOMPARE(buttons, QStringList({QStringLiteral("Create key pair"), QStringLiteral("Delete key"),
									   QStringLiteral("Import key"), QStringLiteral("Export key"),
									   QStringLiteral("Set access group")}));
		QVERIFY(m_page->findChild<QLabel*>(QStringLiteral("label_6"))->text().contains(QLatin1String("<a href=")));
		QCOMPARE(table()->selectionBehavior(), QAbstractItemView::SelectRows);
		QCOMPARE(table()->selectionMode(), QAbstractItemView::SingleSelection);
		QCOMPARE(table()->editTriggers(), QAbstractItemView::NoEditTriggers);

		// the directories come from the settings and every change goes back into them, reloading nothing
		auto* privateDirectory = m_page->findChild<QLineEdit*>(QStringLiteral("privateKeyBaseDir"));
		QCOMPARE(privateDirectory->text(), path(QStringLiteral("keys/private")));
		QCOMPARE(m_page->findChild<QLineEdit*>(QStringLiteral("publicKeyBaseDir"))->text(), path(QStringLiteral("keys/public")));
		privateDirectory->setText(path(QStringLiteral("elsewhere")));
		QCOMPARE(TalvoCore::config().privateKeyBaseDir(), path(QStringLiteral("elsewhere")));
		QCOMPARE(rows().size(), 2);
		privateDirectory->setText(path(QStringLiteral("keys/private")));
		QCOMPARE(TalvoCore::config().privateKeyBaseDir(), path(QStringLiteral("keys/private")));

		// a picture of the page for people to look at
		const auto picture = m_page->grab();
		QVERIFY(picture.isNull() == false);
		const auto shotDirectory = qEnvironmentVariable("TALVO_SHOT_DIRECTORY");
		if (shotDirectory.isEmpty() == false)
		{
			QVERIFY(picture.save(shotDirectory + QStringLiteral("/KeyPairsConfigurationPage.png")));
		}
	}

	// the chosen directory lands in the line edit and the setting, with placeholders; the table stays
	void browseBaseDirectory_data()
	{
		QTest::addColumn<QString>("buttonName");
		QTest::addColumn<QString>("lineEditName");

		QTest::newRow("public keys") << "openPublicKeyBaseDir" << "publicKeyBaseDir";
		QTest::newRow("private keys") << "openPrivateKeyBaseDir" << "privateKeyBaseDir";
	}

	void browseBaseDirectory()
	{
		QFETCH(QString, buttonName);
		QFETCH(QString, lineEditName);

		const auto directory = path(QStringLiteral("chosen"));
		QVERIFY(QDir().mkpath(directory));
		auto* lineEdit = m_page->findChild<QLineEdit*>(lineEditName);
		const auto before = lineEdit->text();

		ModalAnswers answers({chooseFile(directory)});
		m_page->findChild<QToolButton*>(buttonName)->click();
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());

		const auto expected = TalvoCore::filesystem().shrinkPath(directory);
		QCOMPARE(lineEdit->text(), expected);
		const auto setting = lineEditName == QLatin1String("publicKeyBaseDir") ? TalvoCore::config().publicKeyBaseDir()
																			   : TalvoCore::config().privateKeyBaseDir();
		QCOMPARE(setting, expected);
		QCOMPARE(rows().size(), 2);

		lineEdit->setText(before);
	}

	void createKeyPair()
	{
		QCOMPARE(m_createLabel, QStringLiteral("Please enter the name of the user group or role for which to create an "
											   "authentication key pair:"));
		QCOMPARE(m_createBox.title, QStringLiteral("Create key pair"));
		QCOMPARE(m_createBox.icon, QMessageBox::Information);
		QCOMPARE(m_createBox.parent, m_page.get());
		QCOMPARE(m_createBox.text, QStringLiteral("Newly created key pair has been saved to \"%1\" and \"%2\".")
									   .arg(privateKeyFile(), publicKeyFile()));
		QCOMPARE(m_createRows, QStringList({QStringLiteral("teacher/private"), QStringLiteral("teacher/public")}));
		QCOMPARE(m_createOutput, QByteArray("Creating new key pair for \"teacher\"\n"));
		QCOMPARE(fileMode(privateKeyFile()), 0440);
		QCOMPARE(fileMode(publicKeyFile()), 0444);
	}

	void createRefused_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("message");

		QTest::newRow("blank in name") << "teacher 1" << "Key name contains invalid characters!";
		QTest::newRow("existing pair") << "teacher"
									   << "One or more key files already exist! Please delete them using the \"delete\" command.";
	}

	void createRefused()
	{
		QFETCH(QString, name);
		QFETCH(QString, message);

		Box box;
		ModalAnswers answers({enterText(name), answerBox(&box)});
		click("createKeyPair");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());
		QCOMPARE(box.title, QStringLiteral("Create key pair"));
		QCOMPARE(box.icon, QMessageBox::Critical);
		QCOMPARE(box.text, message);
		QCOMPARE(rows().size(), 2);
	}

	void createCancelled()
	{
		ModalAnswers answers({enterText(QString())});
		click("createKeyPair");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());
		QCOMPARE(rows().size(), 2);
	}

	void deleteKey()
	{
		select(QStringLiteral("teacher/public"));
		Box question;
		{
			ModalAnswers answers({answerBox(&question, QMessageBox::No)});
			click("deleteKey");
			QVERIFY(answers.allAnswered());
			QCOMPARE(answers.unexpected(), QStringList());
		}
		QCOMPARE(question.title, QStringLiteral("Delete key"));
		QCOMPARE(question.icon, QMessageBox::Question);
		QCOMPARE(question.text, QStringLiteral("Do you really want to delete authentication key \"teacher/public\"?"));
		QCOMPARE(rows().size(), 2);
		QVERIFY(QFileInfo::exists(publicKeyFile()));

		// a success shows no box at all
		ModalAnswers answers({answerBox(&question, QMessageBox::Yes)});
		click("deleteKey");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());
		QCOMPARE(rows(), QStringList{QStringLiteral("teacher/private")});
		QVERIFY(QFileInfo::exists(QFileInfo(publicKeyFile()).path()) == false);
	}

	void selectionMessages_data()
	{
		QTest::addColumn<QString>("buttonName");
		QTest::addColumn<QString>("title");
		QTest::addColumn<QString>("message");

		QTest::newRow("delete") << "deleteKey" << "Delete key" << "Please select a key to delete!";
		QTest::newRow("export") << "exportKey" << "Export key" << "Please select a key to export!";
		QTest::newRow("set access group") << "setAccessGroup" << "Set access group"
										  << "Please select a key which to set the access group for!";
	}

	void selectionMessages()
	{
		QFETCH(QString, buttonName);
		QFETCH(QString, title);
		QFETCH(QString, message);

		Box box;
		ModalAnswers answers({answerBox(&box)});
		click(qPrintable(buttonName));
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());
		QCOMPARE(box.title, title);
		QCOMPARE(box.icon, QMessageBox::Critical);
		QCOMPARE(box.text, message);
	}

	void importKey_data()
	{
		QTest::addColumn<QString>("file");
		// what the name prompt is answered with; null when no prompt is expected
		QTest::addColumn<QString>("promptedName");
		QTest::addColumn<bool>("success");
		QTest::addColumn<QString>("message");
		QTest::addColumn<QStringList>("keys");

		const auto imported = QStringLiteral("Key \"%1/public\" has been imported successfully. Please check file "
											 "permissions of \"%2\" in order to prevent unauthorized accesses.");
		QTest::newRow("name from the file name") << "teacher_public_key.pem" << QString() << true
												 << imported.arg(QStringLiteral("teacher"), QStringLiteral("%PUBLIC%"))
												 << QStringList{QStringLiteral("teacher/private"), QStringLiteral("teacher/public")};
		QTest::newRow("name by prompt") << "keyfile.pem" << "room-101" << true
										<< imported.arg(QStringLiteral("room-101"), QStringLiteral("%ROOM%"))
										<< QStringList{QStringLiteral("room-101/public"), QStringLiteral("teacher/private")};
		QTest::newRow("neither private nor public key") << "garbage_public_key.pem" << QString() << false << InvalidType
														<< QStringList{QStringLiteral("teacher/private")};
	}

	void importKey()
	{
		QFETCH(QString, file);
		QFETCH(QString, promptedName);
		QFETCH(bool, success);
		QFETCH(QString, message);
		QFETCH(QStringList, keys);

		QDir(QFileInfo(publicKeyFile()).path()).removeRecursively();
		m_page->initWidgetsFromProperties();

		Box box;
		QString promptLabel;
		QList<ModalAnswers::Step> steps{chooseFile(path(QStringLiteral("files/") + file))};
		if (promptedName.isNull() == false)
		{
			steps.append(enterText(promptedName, &promptLabel));
		}
		steps.append(answerBox(&box));
		ModalAnswers answers(steps);
		click("importKey");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());

		if (promptedName.isNull() == false)
		{
			QCOMPARE(promptLabel, QStringLiteral("Please enter the name of the user group or role for which to import the "
												 "authentication key.\n\nMake sure that the names of the keys belonging to "
												 "each other are identical on all computers."));
		}
		QCOMPARE(box.title, QStringLiteral("Import key"));
		QCOMPARE(box.icon, success ? QMessageBox::Information : QMessageBox::Critical);
		QCOMPARE(box.text, QString(message).replace(QLatin1String("%PUBLIC%"), publicKeyFile())
							   .replace(QLatin1String("%ROOM%"), TalvoCore::filesystem().publicKeyPath(QStringLiteral("room-101"))));
		QCOMPARE(rows(), keys);
	}

	void exportKey()
	{
		const auto existing = path(QStringLiteral("files/existing.pem"));
		QVERIFY(writeFile(existing, "old", 0644));

		select(QStringLiteral("teacher/public"));
		QString proposed;
		Box confirmation;
		Box box;
		ModalAnswers answers({chooseFile(existing, &proposed), answerBox(&confirmation, QMessageBox::Yes), answerBox(&box)});
		click("exportKey");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());

		QCOMPARE(proposed, QDir::homePath() + QStringLiteral("/teacher_public_key.pem"));
		QVERIFY2(confirmation.text.contains(QLatin1String("already exists")), qPrintable(confirmation.text));
		QCOMPARE(box.title, QStringLiteral("Export key"));
		QCOMPARE(box.icon, QMessageBox::Information);
		QCOMPARE(box.text, QStringLiteral("Key \"teacher/public\" has been exported to \"%1\" successfully.").arg(existing));
		QCOMPARE(readFile(existing), m_publicPem);
	}

	void setAccessGroup()
	{
		select(QStringLiteral("teacher/private"));
		const auto currentGroup = QFileInfo(privateKeyFile()).group();
		QVERIFY(currentGroup != QLatin1String("users"));

		QStringList groups;
		QString preselected;
		Box box;
		ModalAnswers answers({{"QInputDialog",
							   [&](QWidget* widget) {
								   auto* dialog = static_cast<QInputDialog*>(widget);
								   groups = dialog->comboBoxItems();
								   preselected = dialog->textValue();
								   QCOMPARE(dialog->labelText(),
											QStringLiteral("Please select a user group which to grant access to key "
														   "\"teacher/private\":"));
								   QVERIFY(dialog->isComboBoxEditable());
								   dialog->setTextValue(QStringLiteral("users"));
								   ModalAnswers::later([dialog = QPointer<QInputDialog>(dialog)]() {
									   if (dialog)
									   {
										   dialog->accept();
									   }
								   });
							   }},
							  answerBox(&box)});
		click("setAccessGroup");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());

		QVERIFY(groups.contains(QStringLiteral("users")));
		// the key's current group comes preselected
		QVERIFY(groups.contains(currentGroup));
		QCOMPARE(preselected, currentGroup);
		QCOMPARE(box.title, QStringLiteral("Set access group"));
		QCOMPARE(box.text, QStringLiteral("Key \"teacher/private\" is now accessible by user group \"users\"."));
		QCOMPARE(fileMode(privateKeyFile()), 0440);
		QCOMPARE(cell(QStringLiteral("teacher/private"), 3), QStringLiteral("users"));
	}

	void setUnknownAccessGroup()
	{
		// a group the system does not name: nothing to preselect
		constexpr gid_t UnnamedGroup = 54321;
		QVERIFY(::chown(QFile::encodeName(publicKeyFile()).constData(), uid_t(-1), UnnamedGroup) == 0);
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		m_page->initWidgetsFromProperties();
		select(QStringLiteral("teacher/public"));

		QString preselected;
		Box box;
		ModalAnswers answers({{"QInputDialog",
							   [&](QWidget* widget) {
								   auto* dialog = static_cast<QInputDialog*>(widget);
								   preselected = dialog->textValue();
								   dialog->setTextValue(QStringLiteral("no-such-group-talvo"));
								   ModalAnswers::later([dialog = QPointer<QInputDialog>(dialog)]() {
									   if (dialog)
									   {
										   dialog->accept();
									   }
								   });
							   }},
							  answerBox(&box)});
		click("setAccessGroup");
		QVERIFY(answers.allAnswered());
		QCOMPARE(answers.unexpected(), QStringList());

		QVERIFY(preselected.isEmpty() || preselected != QString::number(UnnamedGroup));
		QCOMPARE(box.icon, QMessageBox::Critical);
		QCOMPARE(box.text, QStringLiteral("Failed to set owner of key file \"%1\" to \"no-such-group-talvo\".")
							   .arg(publicKeyFile()) + Hint);
	}

private:
	QString path(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	static QString privateKeyFile()
	{
		return TalvoCore::filesystem().privateKeyPath(QStringLiteral("teacher"));
	}

	static QString publicKeyFile()
	{
		return TalvoCore::filesystem().publicKeyPath(QStringLiteral("teacher"));
	}

	QTableView* table() const
	{
		return m_page->findChild<QTableView*>(QStringLiteral("keyTable"));
	}

	QPushButton* button(const char* name) const
	{
		return m_page->findChild<QPushButton*>(QLatin1String(name));
	}

	void click(const char* name) const
	{
		button(name)->click();
	}

	QStringList rows() const
	{
		QStringList keys;
		const auto* model = table()->model();
		for (int row = 0; row < model->rowCount(); ++row)
		{
			keys.append(model->index(row, 0).data().toString() + QLatin1Char('/') + model->index(row, 1).data().toString());
		}
		return keys;
	}

	QString cell(const QString& key, int column) const
	{
		const auto index = rows().indexOf(key);
		return index < 0 ? QString() : table()->model()->index(int(index), column).data().toString();
	}

	void select(const QString& key) const
	{
		const auto row = rows().indexOf(key);
		QVERIFY(row >= 0);
		table()->setCurrentIndex(table()->model()->index(int(row), 0));
	}

	QTemporaryDir m_dir;
	std::unique_ptr<KeyPairsConfigurationPage> m_page;
	QString m_createLabel;
	Box m_createBox;
	QByteArray m_createOutput;
	QStringList m_createRows;
	QByteArray m_privatePem;
	QByteArray m_publicPem;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_KeyPairsConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_KeyPairsConfigurationPage.moc"
