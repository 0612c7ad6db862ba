#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QOperatingSystemVersion>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleFactory>
#include <QSysInfo>
#include <QTranslator>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "AuthenticationCredentials.h"
#include "BuiltinFeatures.h"
#include "ComputerControlInterface.h"
#include "ConfigurationLocalStore.h"
#include "CryptoCore.h"
#include "FeatureManager.h"
#include "FeatureMessage.h"
#include "Filesystem.h"
#include "HostAddress.h"
#include "Logger.h"
#include "MonitoringMode.h"
#include "NetworkObjectDirectoryManager.h"
#include "PasswordDialog.h"
#include "PlatformPluginInterface.h"
#include "PlatformPluginManager.h"
#include "PluginManager.h"
#include "ShutdownSignal.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TranslationLoader.h"
#include "UserGroupsBackendManager.h"
#include "VncConnectionTeardown.h"

TalvoCore* TalvoCore::s_instance = nullptr;

namespace {

// The steps of TalvoCore::cleanupFuncinfo, in their order.

// Where the bracket closed at close opens, scanning back over nested pairs; -1 when none does.
qsizetype openingBracket(const QByteArray& info, qsizetype close, char opening, char closing)
{
	int depth = 1;
	auto pos = close - 1;
	while (pos >= 0 && depth > 0)
	{
		if (info.at(pos) == closing)
		{
			++depth;
		}
		else if (info.at(pos) == opening)
		{
			--depth;
		}
		--pos;
	}
	return depth == 0 ? pos + 1 : -1;
}


// a trailing "[with T = ...]" note of template instantiations
void dropTemplateNote(QByteArray& info)
{
	if (info.endsWith(']') && info.startsWith('+') == false && info.startsWith('-') == false)
	{
		const auto bracket = info.lastIndexOf('[');
		if (bracket > 0)
		{
			info.truncate(bracket);
			while (info.endsWith(' '))
			{
				info.chop(1);
			}
		}
	}
}



// Strips the parameter list: the last parenthesised group that is not part of a template argument or
// scope. False when there is none or its parentheses do not pair.
bool stripParameterList(QByteArray& info)
{
	static const QByteArray operatorCall("operator()");

	qsizetype pos = -1;
	for (;;)
	{
		pos = info.lastIndexOf(')', pos);
		if (pos < 0)
		{
			return false;
		}
		if (info.indexOf('>', pos) >= 0 || info.indexOf(':', pos) >= 0)
		{
			--pos;
			continue;
		}

		const auto open = openingBracket(info, pos, '(', ')');
		if (open < 0)
		{
			return false;
		}

		info.truncate(open);

		if (info.endsWith(')') && info.endsWith(operatorCall) == false)
		{
			// a function returning a function pointer: drop the outer declarator and retry
			info.remove(0, info.indexOf('('));
			info.chop(1);
			pos = -1;
			continue;
		}
		return true;
	}
}



// Drops what stands before the name (return type, "virtual", "static"), keeping operators with
// brackets whole, and the pointer or reference marks of the return type. False when brackets before
// the name do not pair.
bool stripReturnType(QByteArray& info)
{
	auto pos = info.size() - 1;
	if (info.endsWith("operator()"))
	{
		pos -= 2;
	}
	else if (info.endsWith("operator<=") || info.endsWith("operator>="))
	{
		pos -= 2;
	}
	else if (info.endsWith("operator<") || info.endsWith("operator>"))
	{
		pos -= 1;
	}

	int parens = 0;
	int angles = 0;
	while (pos >= 0)
	{
		if (parens < 0 || angles < 0)
		{
			return false;
		}
		const char c = info.at(pos);
		if (c == ')')
		{
			++parens;
		}
		else if (c == '(')
		{
			--parens;
		}
		else if (c == '>')
		{
			++angles;
		}
		else if (c == '<')
		{
			--angles;
		}
		else if (c == ' ' && angles == 0 && parens == 0)
		{
			break;
		}
		--pos;
	}
	info = info.mid(pos + 1);

	while (info.startsWith('*') || info.startsWith('&'))
	{
		info.remove(0, 1);
	}
	return true;
}



// drops template argument lists, innermost last
void dropTemplateArguments(QByteArray& info)
{
	for (;;)
	{
		auto close = info.lastIndexOf('>');
		if (close < 0 || info.contains('<') == false)
		{
			break;
		}
		// keep comparison operators at the end of the name
		if (close == info.size() - 1 && (info.endsWith("operator>") || info.endsWith("operator>=")))
		{
			break;
		}
		const auto open = openingBracket(info, close, '<', '>');
		if (open < 0)
		{
			break;
		}
		info.remove(open, close - open + 1);
	}
}


const auto StyleSheetTemplate = QStringLiteral(
	"QWidget { color:%TEXT%; background-color:%WINDOW%; selection-background-color:#d9252d; selection-color:#ffffff; }"
	"QMainWindow, QDialog { background-color:%WINDOW%; }"
	"QMenuBar, QMenu, QToolBar, QStatusBar { background-color:%PANEL%; }"
	"QMenu::item:selected, QMenuBar::item:selected { background-color:#d9252d; color:#ffffff; }"
	"QPushButton, QToolButton { background-color:%CONTROL%; border:1px solid %BORDER%; border-radius:5px; padding:5px 9px; }"
	"QPushButton:hover, QToolButton:hover { background-color:%HOVER%; border-color:#d9252d; }"
	"QPushButton:checked, QToolButton:checked { background-color:#d9252d; color:#ffffff; border-color:#d9252d; }"
	"QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QPlainTextEdit, QTextEdit, QTreeView, QListView, QTableView "
	"{ background-color:%CONTROL%; border:1px solid %BORDER%; border-radius:4px; padding:4px; }"
	"QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QPlainTextEdit:focus, QTextEdit:focus, "
	"QTreeView:focus, QListView:focus, QTableView:focus { border:1px solid #d9252d; }"
	"QHeaderView::section { background-color:%PANEL%; border:0; border-bottom:1px solid %BORDER%; padding:5px; }"
	"QTabWidget::pane { border:1px solid %BORDER%; } QTabBar::tab { background:%PANEL%; padding:7px 12px; } "
	"QTabBar::tab:selected { color:#ffffff; background:#d9252d; }"
	"QToolTip { color:#ffffff; background-color:#d9252d; padding:5px; border:0px; }");


// looked up without the core's accessor: messages may be logged while the manager does not exist
QString featureName(const Feature::Uid& featureUid)
{
	const auto* featureManager = TalvoCore::instance() ?
		TalvoCore::instance()->findChild<FeatureManager*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
	return featureManager ? featureManager->feature(featureUid).name() : QString();
}



// What the computers' handles ask of the monitoring mode and the feature manager; a child of the
// core object, unset before the features go.
class ComputerFeatures : public QObject, public ComputerControlInterface::Features
{
public:
	ComputerFeatures(MonitoringMode& monitoringMode, FeatureManager& featureManager, QObject* parent) :
		QObject(parent),
		m_monitoringMode(monitoringMode),
		m_featureManager(featureManager)
	{
	}

	void ping(const ComputerControlInterface::Pointer& computer) override
	{
		m_monitoringMode.ping({computer});
	}

	void setMinimumFramebufferUpdateInterval(const ComputerControlInterface::Pointer& computer, int interval) override
	{
		m_monitoringMode.setMinimumFramebufferUpdateInterval({computer}, interval);
	}

	void queryApplicationVersion(const ComputerControlInterface::Pointer& computer) override
	{
		m_monitoringMode.queryApplicationVersion({computer});
	}

	void queryUserInfo(const ComputerControlInterface::Pointer& computer) override
	{
		m_monitoringMode.queryUserInfo({computer});
	}

	void querySessionInfo(const ComputerControlInterface::Pointer& computer) override
	{
		m_monitoringMode.querySessionInfo({computer});
	}

	void queryActiveFeatures(const ComputerControlInterface::Pointer& computer) override
	{
		m_monitoringMode.queryActiveFeatures({computer});
	}

	void queryScreens(const ComputerControlInterface::Pointer& computer) override
	{
		m_monitoringMode.queryScreens({computer});
	}

	void handleFeatureMessage(const ComputerControlInterface::Pointer& computer, const FeatureMessage& message) override
	{
		m_featureManager.handleFeatureMessage(computer, message);
	}

private:
	MonitoringMode& m_monitoringMode;
	FeatureManager& m_featureManager;
};


}


TalvoCore::TalvoCore(QCoreApplication* application, Component component, const QString& componentName) :
	QObject(application),
	m_instanceScope(this),
	m_component(component),
	m_filesystem(std::make_unique<Filesystem>())
{
	// a child, so that it goes with the core at the latest
	VncConnectionTeardown::setForCore(new VncConnectionTeardown(this));

	initPlatformPlugin();
	initConfiguration(componentName);
	initSession();
	initLogging(componentName);
	initLocaleAndTranslation();
	initUi();
	initCryptoCore();
	initAuthenticationCredentials();
	initPlugins();
	initManagers();
	initFeatures();

	if (m_debugging)
	{
		initSystemInfo();
	}

	Q_EMIT initialized();
}



// The members go in the order of their declaration, reversed; see there.
TalvoCore::~TalvoCore()
{
	// the features go first
	ComputerControlInterface::setFeatures(nullptr);

	// the connections let go, before anything their threads may still use goes; one let go after this
	// goes at once
	delete VncConnectionTeardown::takeForCore();

	if (m_debugging)
	{
		qDebug();
	}
}



int TalvoCore::exec()
{
	Q_EMIT applicationLoaded();

	if (m_debugging)
	{
		qDebug() << "Running";
	}

	const auto result = QCoreApplication::exec();

	if (m_debugging)
	{
		qDebug() << "Exit";
	}

	Q_EMIT exited();

	return result;
}



void TalvoCore::initPlatformPlugin()
{
	m_pluginManager = std::make_unique<PluginManager>(this);
	m_pluginManager->loadPlatformPlugins();

	m_platformPluginManager = std::make_unique<PlatformPluginManager>(*m_pluginManager);
	m_platformPlugin = m_platformPluginManager->platformPlugin();
}



void TalvoCore::initConfiguration(const QString& componentName)
{
	{
		// a large configuration takes seconds to read, and a stop meanwhile must not wait for it
		const ShutdownSignal::ImmediateStop immediateStop;
		m_config = std::make_unique<TalvoConfiguration>();
	}

	// serving on built-in defaults would silently drop the administrator's ports, keys and rules; the
	// command line program would show the defaults as the configuration and save them over it
	const auto* store = dynamic_cast<const Configuration::LocalStore*>(m_config->store());
	if ((m_component == Component::Server || m_component == Component::Service || m_component == Component::CLI) &&
		store && store->status() != Configuration::Store::Status::NoError)
	{
		exitWithUnreadableConfiguration(componentName, store->unreadableFile());
	}

	m_config->upgrade();

	if (QUuid::fromString(m_config->installationID()).isNull())
	{
		m_config->setInstallationID(QUuid::createUuid().toString(QUuid::WithoutBraces));
	}
}



// No logger exists yet, nor may one be made: its place is a setting. The line goes to standard error
// and to the system log, and the process ends before anything else of it starts.
void TalvoCore::exitWithUnreadableConfiguration(const QString& componentName, const QString& file)
{
	const auto message = QStringLiteral("the system configuration %1 cannot be read - not running on built-in defaults")
							 .arg(file);

	qCritical().noquote() << message;
	std::fflush(stderr);

	if (m_platformPlugin)
	{
		m_platformPlugin->core().openSystemLog(componentName);
		m_platformPlugin->core().writeSystemLog(message, Logger::LogLevel::Critical);
	}

	// the platform plugin is loaded and the application object lives: an orderly exit from here would
	// tear them down in an order nobody made them for
	std::_Exit(UnreadableConfigurationExitCode);
}



void TalvoCore::initSession()
{
	m_sessionId = 0;

	if (m_component == Component::Service || m_config->multiSessionModeEnabled() == false)
	{
		return;
	}

	int sessionId = 0;
	if (qEnvironmentVariableIsSet("TALVO_SESSION_ID"))
	{
		bool ok = false;
		sessionId = qEnvironmentVariable("TALVO_SESSION_ID").toInt(&ok, 10);
		if (ok == false)
		{
			sessionId = 0;
		}
	}
	else
	{
		sessionId = m_platformPlugin->sessions().ownSessionId();
		if (sessionId < 0)
		{
			sessionId = 0;
		}
	}

	const auto maximumSessionCount = sessionIdLimit(*m_config);
	if (sessionId < 0 || sessionId >= maximumSessionCount)
	{
		qCritical() << "session id" << sessionId << "out of range, the limit is" << maximumSessionCount;
		sessionId = 0;
	}

	m_sessionId = sessionId;
}



// A session id must stay below the distance between consecutive base ports, or the ports of
// one session would run into those of the next service.
int TalvoCore::sessionIdLimit(const TalvoConfiguration& config)
{
	QList<int> ports{config.talvoServerPort(), config.vncServerPort(),
					 config.featureWorkerManagerPort(), config.demoServerPort()};
	std::sort(ports.begin(), ports.end());

	int spacing = INT_MAX;
	for (int i = 1; i < ports.size(); ++i)
	{
		spacing = qMin(spacing, ports[i] - ports[i - 1]);
	}

	return qMax(0, qMin(config.maximumSessionCount(), spacing));
}



void TalvoCore::initLogging(const QString& componentName)
{
	const auto logName = m_sessionId == 0 ? componentName
										  : QStringLiteral("%1-%2").arg(componentName).arg(m_sessionId);

	m_logger = std::make_unique<Logger>(logName);
	m_debugging = m_logger->logLevel() > Logger::LogLevel::Info;
}



void TalvoCore::initLocaleAndTranslation()
{
	if (TranslationLoader::load(QStringLiteral("qtbase")) == false)
	{
		TranslationLoader::load(QStringLiteral("qt"));
	}

	TranslationLoader::load(QStringLiteral("talvo"));

	if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
	{
		QGuiApplication::setLayoutDirection(QLocale().textDirection());
	}
}



void TalvoCore::initUi()
{
	auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
	if (app == nullptr)
	{
		return;
	}

	if (m_config->uiStyle() == UiStyle::Fusion)
	{
		QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
	}

	const bool dark = useDarkMode();
	const auto window = QString::fromLatin1(dark ? "#101012" : "#ffffff");
	const auto panel = QString::fromLatin1(dark ? "#18181b" : "#f5f5f5");
	const auto control = QString::fromLatin1(dark ? "#202023" : "#ffffff");
	const auto border = QString::fromLatin1(dark ? "#38383d" : "#d8d8d8");
	const auto text = QString::fromLatin1(dark ? "#f2f2f3" : "#191919");
	const auto hover = QString::fromLatin1(dark ? "#303034" : "#fff3f3");

	auto styleSheet = StyleSheetTemplate;
	styleSheet.replace(QStringLiteral("%WINDOW%"), window)
		.replace(QStringLiteral("%PANEL%"), panel)
		.replace(QStringLiteral("%CONTROL%"), control)
		.replace(QStringLiteral("%BORDER%"), border)
		.replace(QStringLiteral("%TEXT%"), text)
		.replace(QStringLiteral("%HOVER%"), hover);
	app->setStyleSheet(styleSheet);

	QPalette palette;
	const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
		palette.setBrush(QPalette::All, role, QBrush(color));
	};
	set(QPalette::Window, QColor(window));
	set(QPalette::WindowText, QColor(text));
	set(QPalette::Base, QColor(control));
	set(QPalette::AlternateBase, QColor(panel));
	set(QPalette::Text, QColor(text));
	set(QPalette::Button, QColor(control));
	set(QPalette::ButtonText, QColor(text));
	set(QPalette::Highlight, QColor(QStringLiteral("#d9252d")));
	set(QPalette::HighlightedText, Qt::white);
	set(QPalette::Link, QColor(QStringLiteral("#c91c25")));
	set(QPalette::ToolTipBase, QColor(QStringLiteral("#d9252d")));
	set(QPalette::ToolTipText, Qt::white);
	QApplication::setPalette(palette);

	QApplication::setWindowIcon(QIcon(QStringLiteral(":/core/icon128.png")));
}



void TalvoCore::initCryptoCore()
{
	m_cryptoCore = std::make_unique<CryptoCore>(m_filesystem->expandPath(m_config->defaultKeyFile()));
}



void TalvoCore::initAuthenticationCredentials()
{
	m_authenticationCredentials = std::make_unique<AuthenticationCredentials>();
}



void TalvoCore::initPlugins()
{
	m_pluginManager->loadPlugins();
	m_pluginManager->upgradePlugins();
}



void TalvoCore::initManagers()
{
	m_userGroupsBackendManager = std::make_unique<UserGroupsBackendManager>(this);
	m_networkObjectDirectoryManager = std::make_unique<NetworkObjectDirectoryManager>(this);
}



void TalvoCore::initFeatures()
{
	m_builtinFeatures = std::make_unique<BuiltinFeatures>();
	m_featureManager = std::make_unique<FeatureManager>(this);
	FeatureMessage::setFeatureNameLookup(&featureName);
	ComputerControlInterface::setFeatures(
		new ComputerFeatures(m_builtinFeatures->monitoringMode(), *m_featureManager, this));
}



QString TalvoCore::versionString()
{
	return QStringLiteral("1.0.0");
}



QString TalvoCore::pluginDir()
{
	return QStringLiteral("plugins");
}



QString TalvoCore::translationsDirectory()
{
	return QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("translations");
}



QString TalvoCore::qtTranslationsDirectory()
{
	const auto path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
	return QDir(path).exists() ? path : translationsDirectory();
}



QString TalvoCore::applicationsDirectory()
{
	return QStringLiteral("/usr/local/share/applications");
}



QString TalvoCore::sessionIdEnvironmentVariable()
{
	return QStringLiteral("TALVO_SESSION_ID");
}



void TalvoCore::setupApplicationParameters()
{
	QCoreApplication::setOrganizationName(QStringLiteral("Quessa Ixo"));
	QCoreApplication::setOrganizationDomain(QStringLiteral("talvo.io"));
	QCoreApplication::setApplicationName(QStringLiteral("Lumeno"));
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}



bool TalvoCore::useDarkMode()
{
	switch (config().uiColorScheme())
	{
	case UiColorScheme::Dark: return true;
	case UiColorScheme::Light: return false;
	case UiColorScheme::System: break;
	}

	// no colour scheme hint in this Qt version: a window lighter than its text means light mode
	if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
	{
		return false;
	}
	const auto palette = QGuiApplication::palette();
	return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}



QString TalvoCore::stringify(const QVariantMap& map)
{
	return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}



QString TalvoCore::stripDomain(const QString& userName)
{
	const auto separator = userName.indexOf(QLatin1Char('\\'));
	if (separator < 0)
	{
		return userName;
	}
	return userName.mid(separator + 1);
}



QString TalvoCore::screenName(const QScreen& screen, int index)
{
	auto name = tr("Screen %1").arg(index);
	const auto deviceName = platform().core().displayDeviceName(screen);
	if (deviceName.isEmpty() == false)
	{
		name += QStringLiteral(" \u2013 %1").arg(deviceName);
	}
	return name;
}



bool TalvoCore::isAuthenticationKeyNameValid(const QString& authKeyName)
{
	// anchored as a whole: "$" alone would also accept a trailing line feed
	static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[\\w-]+")));
	return pattern.match(authKeyName).hasMatch();
}



// Reduces a compiler's pretty function signature ("virtual bool Foo::bar(int) const")
// to the qualified name ("Foo::bar"). A signature none of the steps can read is returned as far as
// they got.
QByteArray TalvoCore::cleanupFuncinfo(QByteArray info)
{
	if (info.isEmpty())
	{
		return info;
	}

	dropTemplateNote(info);
	info.replace("operator ", "operator");

	if (stripParameterList(info) && stripReturnType(info))
	{
		dropTemplateArguments(info);
	}

	return info;
}



QByteArray TalvoCore::shortenFuncinfo(const QByteArray& info)
{
	const auto name = cleanupFuncinfo(info);
	if (isDebugging())
	{
		return name + "():";
	}
	const auto colon = name.indexOf(':');
	return (colon < 0 ? name : name.left(colon)) + ':';
}



bool TalvoCore::initAuthentication()
{
	switch (m_config->authenticationMethod())
	{
	case AuthenticationMethod::LogonAuthentication: return initLogonAuthentication();
	case AuthenticationMethod::KeyFileAuthentication: return initKeyFileAuthentication();
	}

	return false;
}



bool TalvoCore::initLogonAuthentication()
{
	if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
	{
		return false;
	}

	// nobody could ever answer a dialog there, and a modal one would wait for good
	const auto platformName = QGuiApplication::platformName();
	if (platformName == QLatin1String("offscreen") || platformName == QLatin1String("minimal"))
	{
		qWarning() << "cannot ask for log-on credentials on the window-less platform" << platformName;
		return false;
	}

	PasswordDialog dialog(QApplication::activeWindow());
	if (dialog.exec() != QDialog::Accepted)
	{
		return false;
	}

	const auto credentials = dialog.credentials();
	if (credentials.hasCredentials(AuthenticationCredentials::Type::LogonPassword) == false)
	{
		return false;
	}

	m_authenticationCredentials->setLogonUsername(credentials.logonUsername());
	m_authenticationCredentials->setLogonPassword(credentials.logonPassword());

	return true;
}



bool TalvoCore::initKeyFileAuthentication()
{
	const auto keyName = qEnvironmentVariable("TALVO_AUTH_KEY_NAME");

	if (keyName.isEmpty() == false)
	{
		if (isAuthenticationKeyNameValid(keyName) &&
			m_authenticationCredentials->loadPrivateKey(m_filesystem->privateKeyPath(keyName)))
		{
			m_authenticationCredentials->setAuthenticationKeyName(keyName);
			return true;
		}
		return false;
	}

	const QDir baseDirectory(m_filesystem->expandPath(m_config->privateKeyBaseDir()));
	const auto keyNames = baseDirectory.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
	for (const auto& name : keyNames)
	{
		if (isAuthenticationKeyNameValid(name) &&
			m_authenticationCredentials->loadPrivateKey(m_filesystem->privateKeyPath(name)))
		{
			m_authenticationCredentials->setAuthenticationKeyName(name);
			return true;
		}
	}

	return false;
}



void TalvoCore::initSystemInfo()
{
	qDebug() << versionString() << HostAddress::localFQDN()
			 << QSysInfo::kernelType() << QSysInfo::kernelVersion()
			 << QSysInfo::prettyProductName() << QSysInfo::productType() << QSysInfo::productVersion();
}
