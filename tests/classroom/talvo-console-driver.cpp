// A teacher's console for rigs of several computers on one machine: the core and its plugins run as the
// console, with the computers named on the command line, carry out feature operations one after another and
// answer the dialogs those open, printing what they saw. It exits with 0 only when every computer was reached
// and every operation was handed to all of them.
//
//   talvo-console-driver [--computer HOST[:PORT]]... [--own HOST[:PORT]] [--user-settings FILE]
//                        [--button NAME]... [--text TEXT]... [--timeout MS] STEP...
//
// STEP is initialize:FEATURE[:JSON], start:FEATURE[:JSON] or stop:FEATURE, FEATURE a feature's name or uid;
// start with JSON hands the arguments to the feature's controlFeature, as programs without dialogs do.
// --button answers the next message box (Ok, Yes, No, Cancel, ...), --text fills the next other dialog's
// text field and accepts it; a dialog nothing was queued for is rejected.
// For a rig that looks at the first computer's screen: --framebuffer FILE writes its picture in the format
// the name's suffix says (PNG, PPM) whenever it changed (renamed into place), --click X,Y and --type TEXT send a left click at the point and
// the text's key presses once it is reached, and --hold MS keeps the connections that long after the steps;
// --frames prints each computer's count of framebuffer updates from its first picture to the end, and
// --realtime connects as a remote view does instead of as thumbnails.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "Computer.h"
#include "ComputerControlInterface.h"
#include "ConfigurationJsonStore.h"
#include "ConfigurationObject.h"
#include "FeatureManager.h"
#include "ModalDialogAnswerer.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "TestMaster.h"
#include "VncConnection.h"

namespace {

constexpr int DefaultTimeout = 30000;
constexpr int PollInterval = 10;
constexpr int FramebufferWriteInterval = 100;
constexpr int LeftButtonMask = 1;

void print(const QString& text)
{
	printf("%s\n", qUtf8Printable(text));
	fflush(stdout);
}

int fail(const QString& text)
{
	fprintf(stderr, "%s\n", qUtf8Printable(text));
	return 1;
}

struct Step
{
	QString text;
	FeatureProviderInterface::Operation operation{FeatureProviderInterface::Operation::Start};
	Feature::Uid featureUid;
	QVariantMap arguments;
	bool hasArguments{false};
};

Feature::Uid findFeature(const FeatureManager& featureManager, const QString& text)
{
	const auto uid = QUuid::fromString(text);
	for (const auto& feature : featureManager.features())
	{
		if ((uid.isNull() == false && feature.uid() == uid) || feature.name() == text)
		{
			return feature.uid();
		}
	}
	return {};
}

bool parseStep(const FeatureManager& featureManager, const QString& text, Step* step, QString* error)
{
	const auto operation = text.section(QLatin1Char(':'), 0, 0);
	const auto feature = text.section(QLatin1Char(':'), 1, 1);
	const auto json = text.section(QLatin1Char(':'), 2);

	static const QMap<QString, FeatureProviderInterface::Operation> operations{
		{QStringLiteral("initialize"), FeatureProviderInterface::Operation::Initialize},
		{QStringLiteral("start"), FeatureProviderInterface::Operation::Start},
		{QStringLiteral("stop"), FeatureProviderInterface::Operation::Stop}};
	if (operations.contains(operation) == false)
	{
		*error = QStringLiteral("unknown step \"%1\"").arg(text);
		return false;
	}
	step->text = text;
	step->operation = operations.value(operation);
	step->featureUid = findFeature(featureManager, feature);
	if (step->featureUid.isNull())
	{
		*error = QStringLiteral("no feature \"%1\"").arg(feature);
		return false;
	}
	if (json.isEmpty() == false)
	{
		if (step->operation == FeatureProviderInterface::Operation::Stop)
		{
			*error = QStringLiteral("only initialize and start take arguments: \"%1\"").arg(text);
			return false;
		}
		QJsonParseError parseError{};
		const auto document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
		if (parseError.error != QJsonParseError::NoError || document.isObject() == false)
		{
			*error = QStringLiteral("arguments of \"%1\" are no JSON object").arg(feature);
			return false;
		}
		step->arguments = document.object().toVariantMap();
		step->hasArguments = true;
	}
	return true;
}

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int timeout)
{
	QElapsedTimer timer;
	timer.start();
	while (condition() == false)
	{
		if (timer.elapsed() > timeout)
		{
			return false;
		}
		QCoreApplication::processEvents(QEventLoop::AllEvents, PollInterval);
		QThread::msleep(PollInterval);
	}
	return true;
}

bool fillTextField(QDialog* dialog, const QString& text)
{
	if (auto* edit = dialog->findChild<QTextEdit*>())
	{
		edit->setPlainText(text);
		return true;
	}
	if (auto* edit = dialog->findChild<QPlainTextEdit*>())
	{
		edit->setPlainText(text);
		return true;
	}
	if (auto* edit = dialog->findChild<QLineEdit*>())
	{
		edit->setText(text);
		return true;
	}
	return false;
}

}


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();
	QApplication app(argc, argv);
	TalvoCore core(&app, TalvoCore::Component::Master, QStringLiteral("Console Driver"));

	QStringList hosts;
	QString ownHost;
	QString userSettingsFile;
	QList<QMessageBox::StandardButton> buttons;
	QStringList texts;
	int timeout = DefaultTimeout;
	QStringList stepTexts;
	QString framebufferFile;
	QList<QPoint> clicks;
	QStringList typed;
	int hold = 0;
	bool countFrames = false;
	auto updateMode = ComputerControlInterface::UpdateMode::Thumbnails;

	const auto arguments = app.arguments().mid(1);
	const auto buttonNames = QMetaEnum::fromType<QMessageBox::StandardButtons>();
	for (int i = 0; i < arguments.size(); ++i)
	{
		const auto& argument = arguments.at(i);
		const auto takesValue = QStringList{QStringLiteral("--computer"), QStringLiteral("--own"),
											QStringLiteral("--user-settings"), QStringLiteral("--button"),
											QStringLiteral("--text"), QStringLiteral("--timeout"),
											QStringLiteral("--framebuffer"), QStringLiteral("--click"),
											QStringLiteral("--type"), QStringLiteral("--hold")}
									.contains(argument);
		if (argument == QLatin1String("--frames"))
		{
			countFrames = true;
			continue;
		}
		if (argument == QLatin1String("--realtime"))
		{
			updateMode = ComputerControlInterface::UpdateMode::Realtime;
			continue;
		}
		if (takesValue == false)
		{
			stepTexts.append(argument);
			continue;
		}
		if (i + 1 >= arguments.size())
		{
			return fail(QStringLiteral("%1 needs a value").arg(argument));
		}
		const auto value = arguments.at(++i);
		if (argument == QLatin1String("--computer"))
		{
			hosts.append(value);
		}
		else if (argument == QLatin1String("--own"))
		{
			ownHost = value;
		}
		else if (argument == QLatin1String("--user-settings"))
		{
			userSettingsFile = value;
		}
		else if (argument == QLatin1String("--button"))
		{
			bool known = false;
			const auto button = buttonNames.keyToValue(value.toLatin1().constData(), &known);
			if (known == false)
			{
				return fail(QStringLiteral("no button \"%1\"").arg(value));
			}
			buttons.append(QMessageBox::StandardButton(button));
		}
		else if (argument == QLatin1String("--text"))
		{
			texts.append(value);
		}
		else if (argument == QLatin1String("--framebuffer"))
		{
			framebufferFile = value;
		}
		else if (argument == QLatin1String("--click"))
		{
			bool validX = false;
			bool validY = false;
			const QPoint point(value.section(QLatin1Char(','), 0, 0).toInt(&validX),
							   value.section(QLatin1Char(','), 1, 1).toInt(&validY));
			if (validX == false || validY == false || point.x() < 0 || point.y() < 0)
			{
				return fail(QStringLiteral("no point \"%1\"").arg(value));
			}
			clicks.append(point);
		}
		else if (argument == QLatin1String("--type"))
		{
			typed.append(value);
		}
		else if (argument == QLatin1String("--hold"))
		{
			bool valid = false;
			hold = value.toInt(&valid);
			if (valid == false || hold < 0)
			{
				return fail(QStringLiteral("no hold time \"%1\"").arg(value));
			}
		}
		else
		{
			bool valid = false;
			timeout = value.toInt(&valid);
			if (valid == false || timeout <= 0)
			{
				return fail(QStringLiteral("no time-out \"%1\"").arg(value));
			}
		}
	}

	const FeatureManager featureManager;
	QList<Step> steps;
	for (const auto& text : std::as_const(stepTexts))
	{
		Step step;
		QString error;
		if (parseStep(featureManager, text, &step, &error) == false)
		{
			return fail(error);
		}
		steps.append(step);
	}

	if (core.initAuthentication() == false)
	{
		return fail(QStringLiteral("no authentication key found (set TALVO_AUTH_KEY_NAME and the key directories)"));
	}

	std::unique_ptr<Configuration::Object> userSettings;
	if (userSettingsFile.isEmpty() == false)
	{
		userSettings = std::make_unique<Configuration::Object>(
			new Configuration::JsonStore(Configuration::Store::Scope::User, userSettingsFile));
	}

	ComputerControlInterfaceList computers;
	for (const auto& host : std::as_const(hosts))
	{
		ComputerControlInterface::Pointer computer(new ComputerControlInterface(Computer({}, host, host)));
		computer->start({}, updateMode);
		computers.append(computer);
	}
	ComputerControlInterface::Pointer ownComputer;
	if (ownHost.isEmpty() == false)
	{
		ownComputer.reset(new ComputerControlInterface(Computer({}, ownHost, ownHost)));
		ownComputer->start({}, ComputerControlInterface::UpdateMode::Thumbnails);
	}

	TestMaster master;
	master.setComputers(computers);
	master.setOwnComputer(ownComputer);
	master.setUserSettingsObject(userSettings.get());

	// each computer reached, with a picture, before the first step: features judge by both
	const auto reached = [&]() {
		auto all = computers;
		if (ownComputer)
		{
			all.append(ownComputer);
		}
		for (const auto& computer : std::as_const(all))
		{
			if (computer->state() != ComputerControlInterface::State::Connected || computer->hasValidFramebuffer() == false)
			{
				return false;
			}
		}
		return true;
	};
	const auto allReached = waitFor(reached, timeout);
	for (const auto& computer : std::as_const(computers))
	{
		print(QStringLiteral("computer %1: %2")
				  .arg(computer->computer().hostAddress(),
					   QString::fromLatin1(QMetaEnum::fromType<ComputerControlInterface::State>().valueToKey(
						   int(computer->state())))));
	}
	if (allReached == false)
	{
		return fail(QStringLiteral("not every computer was reached within %1 ms").arg(timeout));
	}

	// counted from the moment every computer has its first picture
	QElapsedTimer counting;
	counting.start();
	QList<std::shared_ptr<qint64>> frameCounts;
	for (const auto& computer : std::as_const(computers))
	{
		auto count = std::make_shared<qint64>(0);
		frameCounts.append(count);
		QObject::connect(computer.data(), &ComputerControlInterface::framebufferUpdated, computer.data(),
						 [count]() { ++*count; });
	}

	QTimer framebufferWriter;
	bool framebufferChanged = true;
	if (framebufferFile.isEmpty() == false && computers.isEmpty() == false)
	{
		auto* computer = computers.first().data();
		QObject::connect(computer, &ComputerControlInterface::framebufferUpdated, computer,
						 [&framebufferChanged]() { framebufferChanged = true; });
		QObject::connect(&framebufferWriter, &QTimer::timeout, computer, [computer, &framebufferChanged, &framebufferFile]() {
			const auto image = computer->framebuffer();
			if (framebufferChanged == false || image.isNull())
			{
				return;
			}
			framebufferChanged = false;
			const auto part = framebufferFile + QStringLiteral(".part");
			// a reader sees the last whole picture or the next one, never half of it
			if (image.save(part, qPrintable(QFileInfo(framebufferFile).suffix().toUpper())) == false ||
				std::rename(QFile::encodeName(part).constData(), QFile::encodeName(framebufferFile).constData()) != 0)
			{
				fprintf(stderr, "could not write the framebuffer to %s\n", qUtf8Printable(framebufferFile));
			}
		});
		framebufferWriter.start(FramebufferWriteInterval);
	}

	if ((clicks.isEmpty() == false || typed.isEmpty() == false) && computers.isEmpty() == false)
	{
		auto* connection = computers.first()->connection() ? computers.first()->connection()->vncConnection() : nullptr;
		if (connection == nullptr)
		{
			return fail(QStringLiteral("no connection to send the input through"));
		}
		for (const auto& point : std::as_const(clicks))
		{
			connection->mouseEvent(point.x(), point.y(), 0);
			connection->mouseEvent(point.x(), point.y(), LeftButtonMask);
			connection->mouseEvent(point.x(), point.y(), 0);
		}
		for (const auto& text : std::as_const(typed))
		{
			for (const auto character : text)
			{
				// Latin-1 characters are their own keysyms
				connection->keyEvent(character.unicode(), true);
				connection->keyEvent(character.unicode(), false);
			}
		}
		print(QStringLiteral("input sent"));
	}

	ModalDialogAnswerer answerer([&texts](QDialog* dialog) {
		return texts.isEmpty() == false && fillTextField(dialog, texts.takeFirst());
	});
	for (const auto button : std::as_const(buttons))
	{
		answerer.answerMessageBox(button);
	}

	const auto queuesEmpty = [&]() {
		for (const auto& computer : std::as_const(computers))
		{
			if (computer->isMessageQueueEmpty() == false)
			{
				return false;
			}
		}
		return true;
	};

	int result = 0;
	for (const auto& step : std::as_const(steps))
	{
		const auto& feature = featureManager.feature(step.featureUid);
		switch (step.operation)
		{
		case FeatureProviderInterface::Operation::Start:
			if (step.hasArguments)
			{
				featureManager.controlFeature(step.featureUid, step.operation, step.arguments, computers);
			}
			else
			{
				featureManager.startFeature(master, feature, computers);
			}
			break;
		case FeatureProviderInterface::Operation::Stop:
			featureManager.stopFeature(master, feature, computers);
			break;
		default:
			featureManager.controlFeature(step.featureUid, step.operation, step.arguments, computers);
			break;
		}

		// a message counts as queued until it is written out
		const auto sent = waitFor(queuesEmpty, timeout);
		for (const auto& box : answerer.takeMessageBoxes())
		{
			print(QStringLiteral("message box: %1: %2").arg(box.title, box.text));
		}
		for (const auto& dialog : answerer.takeDialogs())
		{
			print(QStringLiteral("dialog: %1: %2").arg(dialog.className, dialog.title));
		}
		print(QStringLiteral("step %1: %2").arg(step.text, sent ? QStringLiteral("sent") : QStringLiteral("not sent")));
		if (sent == false)
		{
			result = 1;
			break;
		}
	}

	if (hold > 0)
	{
		waitFor([]() { return false; }, hold);
	}
	if (countFrames)
	{
		const auto elapsed = counting.elapsed();
		for (int i = 0; i < computers.size(); ++i)
		{
			print(QStringLiteral("frames %1 %2 %3 ms").arg(computers[i]->computer().hostAddress()).arg(*frameCounts[i]).arg(elapsed));
		}
	}

	// the servers carry out what they read before they see the end and close in turn: a plain close
	// would reset the connections, and the messages not read yet with them
	auto all = computers;
	if (ownComputer)
	{
		all.append(ownComputer);
	}
	QList<VncConnection*> connections;
	for (const auto& computer : std::as_const(all))
	{
		auto* connection = computer->connection() ? computer->connection()->vncConnection() : nullptr;
		if (connection)
		{
			connection->finishSending();
			connections.append(connection);
		}
	}
	waitFor([&]() {
		for (auto* connection : std::as_const(connections))
		{
			if (connection->state() == VncConnection::State::Connected)
			{
				return false;
			}
		}
		return true;
	}, timeout);

	for (const auto& computer : std::as_const(all))
	{
		computer->stop();
	}
	return result;
}
