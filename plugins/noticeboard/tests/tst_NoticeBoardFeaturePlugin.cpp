// The text message plugin in process: the console's dialog and what it hands on, the worker's message
// boxes, and which links of a message reach the URL opener (a stand-in first on PATH that records them).
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextEdit>

#include "FeatureMessage.h"
#include "FeatureProviderInterface.h"
#include "ModalDialogAnswerer.h"
#include "PlatformPluginInterface.h"
#include "PluginTestLoader.h"
#include "SandboxedTestMain.h"
#include "TalvoWorkerInterface.h"
#include "TestMaster.h"

namespace {

const Feature::Uid NoticeBoardUid(QStringLiteral("e75ae9c8-ac17-4d00-8f0d-019348346208"));
constexpr int RecordTimeout = 10000;

class TestWorker : public TalvoWorkerInterface
{
public:
	bool sendFeatureMessageReply(const FeatureMessage& message) override
	{
		Q_UNUSED(message)
		return false;
	}
};

FeatureMessage noticeMessage(const QString& text, const QString& title, int icon = 1)
{
	FeatureMessage message(NoticeBoardUid, 0);
	message.addArgument(0, text);
	message.addArgument(1, icon);
	message.addArgument(2, title);
	return message;
}

QList<QMessageBox*> messageBoxes()
{
	QList<QMessageBox*> boxes;
	for (auto* widget : QApplication::topLevelWidgets())
	{
		auto* box = qobject_cast<QMessageBox*>(widget);
		if (box && box->isVisible())
		{
			boxes.append(box);
		}
	}
	return boxes;
}

void closeMessageBoxes()
{
	for (auto* box : messageBoxes())
	{
		box->close();
	}
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}


class tst_NoticeBoardFeaturePlugin : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_plugin = qobject_cast<FeatureProviderInterface*>(PluginTestLoader::pluginObject(QStringLiteral("noticeboard")));
		QVERIFY(m_plugin);

		// the URL opener records its arguments, one line per call
		QVERIFY(m_standIns.isValid());
		const auto opener = m_standIns.filePath(TalvoCore::platform().core().urlOpenerProgram());
		QFile script(opener);
		QVERIFY(script.open(QFile::WriteOnly));
		script.write(QByteArrayLiteral("#!/bin/sh\necho \"$*\" >> \"") + QFile::encodeName(recordFile()) + "\"\n");
		script.close();
		QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
		qputenv("PATH", QFile::encodeName(m_standIns.path()) + ':' + qgetenv("PATH"));
	}

	void cleanup()
	{
		closeMessageBoxes();
		QFile::remove(recordFile());
	}

	void workerShowsMessageBoxes_data()
	{
		QTest::addColumn<QString>("title");
		QTest::addColumn<int>("icon");
		QTest::addColumn<QString>("shownTitle");

		QTest::newRow("empty title") << QString() << 1 << QStringLiteral("Message from teacher");
		QTest::newRow("own title") << QStringLiteral("Task 3") << 1 << QStringLiteral("Task 3");
		QTest::newRow("warning icon") << QStringLiteral("Careful") << 2 << QStringLiteral("Careful");
		// other consoles' arguments are not refused
		QTest::newRow("icon out of range") << QString() << 77 << QStringLiteral("Message from teacher");
	}

	void workerShowsMessageBoxes()
	{
		QFETCH(QString, title);
		QFETCH(int, icon);
		QFETCH(QString, shownTitle);

		TestWorker worker;
		QVERIFY(m_plugin->handleFeatureMessage(worker, noticeMessage(QStringLiteral("<b>Hi</b>"), title, icon)));
		QVERIFY(m_plugin->handleFeatureMessage(worker, noticeMessage(QStringLiteral("<i>again</i>"), title, icon)));

		// two messages, two boxes; neither modal, both on top
		const auto boxes = messageBoxes();
		QCOMPARE(boxes.size(), 2);
		for (auto* box : boxes)
		{
			QCOMPARE(box->windowTitle(), shownTitle);
			QCOMPARE(box->textFormat(), Qt::RichText);
			QCOMPARE(box->isModal(), false);
			QCOMPARE(box->parentWidget(), nullptr);
			QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
			QVERIFY(box->testAttribute(Qt::WA_DeleteOnClose));
			QCOMPARE(int(box->textInteractionFlags()), 15);
		}
		QCOMPARE(int(boxes.first()->icon()), icon <= 4 ? icon : int(boxes.first()->icon()));
	}

	void workerIgnoresOtherFeatures()
	{
		TestWorker worker;
		QCOMPARE(m_plugin->handleFeatureMessage(worker, FeatureMessage(QUuid::createUuid(), 0)), false);
		QVERIFY(messageBoxes().isEmpty());
	}

	// the box's label would open any link; only web and mail addresses reach the opener
	void linksOfTheBox_data()
	{
		QTest::addColumn<QString>("link");
		QTest::addColumn<bool>("opened");

		QTest::newRow("http") << QStringLiteral("http://example.org/task") << true;
		QTest::newRow("https") << QStringLiteral("https://example.org/a?b=c") << true;
		QTest::newRow("mailto") << QStringLiteral("mailto:teacher@example.org") << true;
		QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://example.org/") << true;
		QTest::newRow("local file") << QStringLiteral("file:///etc/shadow") << false;
		QTest::newRow("program") << QStringLiteral("/usr/bin/xterm") << false;
		QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
		QTest::newRow("other scheme") << QStringLiteral("ftp://example.org/") << false;
		QTest::newRow("web scheme without host") << QStringLiteral("http:relative") << false;
		QTest::newRow("option for the opener") << QStringLiteral("--help") << false;
		QTest::newRow("empty mail address") << QStringLiteral("mailto:") << false;
	}

	void linksOfTheBox()
	{
		QFETCH(QString, link);
		QFETCH(bool, opened);

		TestWorker worker;
		QVERIFY(m_plugin->handleFeatureMessage(
			worker, noticeMessage(QStringLiteral("<a href=\"%1\">here</a> and <a href=\"https://example.org/marker\">marker</a>")
									  .arg(link.toHtmlEscaped()),
								  QString())));
		const auto boxes = messageBoxes();
		QCOMPARE(boxes.size(), 1);
		auto* label = boxes.first()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
		QVERIFY(label);
		QCOMPARE(label->openExternalLinks(), false);

		if (opened == false)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^not opening link")));
		}
		Q_EMIT label->linkActivated(link);
		// the marker link after it shows that the one before has had its turn
		Q_EMIT label->linkActivated(QStringLiteral("https://example.org/marker"));

		QTRY_VERIFY_WITH_TIMEOUT(recordedLinks().contains(QStringLiteral("https://example.org/marker")), RecordTimeout);
		const auto expected = opened ? QStringList{QUrl(link).toString(QUrl::FullyEncoded), QStringLiteral("https://example.org/marker")}
									 : QStringList{QStringLiteral("https://example.org/marker")};
		QTRY_COMPARE_WITH_TIMEOUT(recordedLinks().size(), expected.size(), RecordTimeout);
		// the opener runs detached, so the two may finish in either order
		auto recorded = recordedLinks();
		recorded.sort();
		auto sortedExpected = expected;
		sortedExpected.sort();
		QCOMPARE(recorded, sortedExpected);
	}

	// the dialog opens on the console's window with the teacher's name as its title, whether it is then
	// accepted, cancelled or left empty
	void consoleDialog_data()
	{
		QTest::addColumn<QString>("text");
		QTest::addColumn<bool>("accept");

		QTest::newRow("message") << QStringLiteral("<b>Hi</b>") << true;
		QTest::newRow("cancelled") << QStringLiteral("Hi") << false;
		QTest::newRow("blanks only") << QStringLiteral(" \n\t ") << true;
	}

	void consoleDialog()
	{
		QFETCH(QString, text);
		QFETCH(bool, accept);

		auto& users = TalvoCore::platform().users();
		auto teacher = users.loggedOnUser(PlatformUserFunctions::UserProperty::FullName);
		if (teacher.isEmpty())
		{
			teacher = users.loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
		}
		const auto defaultTitle = teacher.isEmpty() ? QStringLiteral("Message from teacher")
													: QStringLiteral("Message from %1").arg(teacher);

		TestMaster master;
		QString shownTitle;
		QWidget* parent = nullptr;
		ModalDialogAnswerer answerer([&](QDialog* dialog) {
			auto* titleEdit = dialog->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
			auto* textEdit = dialog->findChild<QTextEdit*>(QStringLiteral("textEdit"));
			if (titleEdit == nullptr || textEdit == nullptr)
			{
				return false;
			}
			shownTitle = titleEdit->text();
			parent = dialog->parentWidget();
			textEdit->setHtml(text);
			return accept;
		});

		const auto computer = ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("192.0.2.1")));
		const auto& features = m_plugin->featureList();
		QCOMPARE(features.size(), 1);
		QVERIFY(m_plugin->startFeature(master, features.first(), {computer}));

		const auto shown = answerer.takeDialogs();
		QCOMPARE(shown.size(), 1);
		QCOMPARE(shown.first().className, QStringLiteral("NoticeBoardDialog"));
		QCOMPARE(shown.first().title, QStringLiteral("Send text message"));
		QCOMPARE(shownTitle, defaultTitle);
		QCOMPARE(parent, master.dialogParent());
	}

	void consoleControl_data()
	{
		QTest::addColumn<int>("operation");
		QTest::addColumn<bool>("ownUid");
		QTest::addColumn<bool>("result");

		QTest::newRow("start") << int(FeatureProviderInterface::Operation::Start) << true << true;
		QTest::newRow("stop") << int(FeatureProviderInterface::Operation::Stop) << true << false;
		QTest::newRow("initialize") << int(FeatureProviderInterface::Operation::Initialize) << true << false;
		QTest::newRow("other feature") << int(FeatureProviderInterface::Operation::Start) << false << false;
	}

	void consoleControl()
	{
		QFETCH(int, operation);
		QFETCH(bool, ownUid);
		QFETCH(bool, result);

		QCOMPARE(m_plugin->controlFeature(ownUid ? NoticeBoardUid : QUuid::createUuid(),
										  FeatureProviderInterface::Operation(operation),
										  {{QStringLiteral("text"), QStringLiteral("Hi")}}, {}),
				 result);
	}

private:
	QString recordFile() const
	{
		return m_standIns.filePath(QStringLiteral("opened-links"));
	}

	QStringList recordedLinks() const
	{
		QFile file(recordFile());
		if (file.open(QFile::ReadOnly) == false)
		{
			return {};
		}
		return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
	}

	FeatureProviderInterface* m_plugin{nullptr};
	QTemporaryDir m_standIns;

};


int main(int argc, char** argv)
{
	return runSandboxedTest<tst_NoticeBoardFeaturePlugin, QApplication>(argc, argv, TalvoCore::Component::Worker);
}

#include "tst_NoticeBoardFeaturePlugin.moc"
