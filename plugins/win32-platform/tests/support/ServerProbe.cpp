// Runs the platform plugin in a core object of the component named as the first argument (Server,
// Worker, ...), in a registry of its own, until it is ended. The further arguments:
//   set=GROUP/KEY=VALUE   a setting of the system configuration, written before the core object starts
//                         (whole numbers as numbers, true and false as truth values)
//   own-window            shows an interfering window of the probe's own (colour key) first
//   refuse-open-process   the interfering-window check cannot open processes
//   fail-input-desktop    the simulated log-on cannot open the input desktop
//   prepare=USER          calls prepareLogonInput with USER and the password of password=TEXT once the
//                         start-up tasks have run
//   quit-after-load       ends once the core object has run its start-up tasks
// Log-offs of the plugin are recorded, never made. It prints, one line each: "log:LEVEL:TEXT" for each
// message, "own-window HANDLE", "checking true|false" (whether the interfering-window check runs),
// "logoff" for each log-off and "logoffs-in-pass N" once after the first pass that logged off,
// "prepare true|false", then "ready" when the core object's event loop runs.
#include <cstdio>

#include <QApplication>
#include <QMetaEnum>
#include <QSettings>
#include <QTimer>

#include "PlatformPluginInterface.h"
#include "ProbeLogLine.h"
#include "RegistryTestRoot.h"
#include "TalvoCore.h"
#include "crypto/Crypto.h"
#include "WindowsSessionFunctions.h"
#include "WindowsUserFunctions.h"

namespace {

void printLine(const QString& line)
{
	std::fprintf(stdout, "%s\n", qUtf8Printable(line));
	std::fflush(stdout);
}

void printMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	Q_UNUSED(context)
	printLine(probeLogLine(type, message));
}

TalvoCore::Component componentNamed(const QString& name)
{
	const auto metaEnum = QMetaEnum::fromType<TalvoCore::Component>();
	bool known = false;
	const auto value = metaEnum.keyToValue(qPrintable(name), &known);
	return known ? TalvoCore::Component(value) : TalvoCore::Component::Worker;
}

QVariant settingValue(const QString& text)
{
	bool number = false;
	const auto value = text.toInt(&number);
	if (number)
	{
		return value;
	}
	if (text == QLatin1String("true") || text == QLatin1String("false"))
	{
		return text == QLatin1String("true");
	}
	return text;
}

HWND showOwnInterferingWindow()
{
	WNDCLASSW windowClass{};
	windowClass.lpfnWndProc = DefWindowProcW;
	windowClass.hInstance = GetModuleHandleW(nullptr);
	windowClass.lpszClassName = L"TalvoServerProbeWindow";
	RegisterClassW(&windowClass);
	HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, windowClass.lpszClassName,
								  L"own", WS_OVERLAPPEDWINDOW, 300, 20, 200, 120, nullptr, nullptr,
								  windowClass.hInstance, nullptr);
	SetLayeredWindowAttributes(window, RGB(0x10, 0x20, 0x30), 0, LWA_COLORKEY);
	ShowWindow(window, SW_SHOWNOACTIVATE);
	return window;
}

}


int main(int argc, char** argv)
{
	// The system's random source finds its provider below HKEY_LOCAL_MACHINE: seeded before the registry
	// is redirected, the generator serves the key pair and encryptions that follow.
	Crypto::randomBytes(1);

	const RegistryTestRoot registry;
	if (registry.isValid() == false)
	{
		printLine(QStringLiteral("no registry of its own"));
		return 1;
	}

	TalvoCore::setupApplicationParameters();
	QApplication application(argc, argv);
	auto arguments = application.arguments().mid(1);
	const auto componentName = arguments.value(0, QStringLiteral("Worker"));

	QMap<QString, QString> options;
	for (const auto& argument : arguments.mid(1))
	{
		options[argument.section(QLatin1Char('='), 0, 0)] = argument.section(QLatin1Char('='), 1);
	}
	{
		QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QCoreApplication::organizationName(),
						   QCoreApplication::applicationName());
		for (const auto& argument : arguments.mid(1))
		{
			if (argument.startsWith(QLatin1String("set=")))
			{
				const auto setting = argument.mid(4);
				settings.setValue(setting.section(QLatin1Char('='), 0, 0),
								  settingValue(setting.section(QLatin1Char('='), 1)));
			}
		}
	}

	if (options.contains(QStringLiteral("own-window")))
	{
		const auto window = showOwnInterferingWindow();
		printLine(QStringLiteral("own-window %1").arg(quintptr(window)));
	}

	// the log-off and the simulated log-on's seams are in place before the core object's event loop runs
	// its start-up tasks and first checks
	auto core = std::make_unique<TalvoCore>(&application, componentNamed(componentName), componentName);
	// after the core object, which installs its own logger
	qInstallMessageHandler(printMessage);

	auto& sessions = static_cast<WindowsSessionFunctions&>(TalvoCore::platform().sessions());
	auto& users = static_cast<WindowsUserFunctions&>(TalvoCore::platform().users());

	int logOffsInPass = 0;
	const auto recordLogOff = [&logOffsInPass]() {
		printLine(QStringLiteral("logoff"));
		if (logOffsInPass++ == 0)
		{
			// a pass of the check is synchronous: the next turn of the event loop comes after it
			QTimer::singleShot(0, [&logOffsInPass]() {
				printLine(QStringLiteral("logoffs-in-pass %1").arg(logOffsInPass));
			});
		}
	};
	WindowsSessionFunctions::OpenProcessFunction openProcess;
	if (options.contains(QStringLiteral("refuse-open-process")))
	{
		openProcess = [](DWORD, DWORD) -> HANDLE {
			SetLastError(ERROR_ACCESS_DENIED);
			return nullptr;
		};
	}
	sessions.setInterferingWindowActions(recordLogOff, openProcess);

	LogonHelper::OpenDesktopFunction openDesktop;
	if (options.contains(QStringLiteral("fail-input-desktop")))
	{
		openDesktop = []() -> HDESK {
			SetLastError(ERROR_ACCESS_DENIED);
			return nullptr;
		};
	}
	users.logonHelper().setSystemActions(recordLogOff, openDesktop);

	printLine(QStringLiteral("checking %1").arg(sessions.isCheckingInterferingWindows() ? QStringLiteral("true")
																						 : QStringLiteral("false")));

	// as a running server gets it: after the start-up tasks
	QTimer::singleShot(0, &application, [&options, &users]() {
		if (options.contains(QStringLiteral("prepare")))
		{
			const auto prepared = users.prepareLogonInput(
				options.value(QStringLiteral("prepare")),
				PlatformUserFunctions::Password(options.value(QStringLiteral("password")).toUtf8()));
			printLine(QStringLiteral("prepare %1").arg(prepared ? QStringLiteral("true") : QStringLiteral("false")));
		}
		printLine(QStringLiteral("ready"));
		if (options.contains(QStringLiteral("quit-after-load")))
		{
			QCoreApplication::quit();
		}
	});

	return core->exec();
}
