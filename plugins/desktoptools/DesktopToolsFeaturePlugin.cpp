#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaEnum>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "ComputerControlInterface.h"
#include "DesktopToolsConfigurationPage.h"
#include "DesktopToolsFeaturePlugin.h"
#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "OpenWebsiteDialog.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "PlatformUserFunctions.h"
#include "PredefinedEntry.h"
#include "StartAppDialog.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoServerInterface.h"

namespace {

constexpr auto AllComponents = Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker;
constexpr auto EntryFlags = Feature::Flag::Action | Feature::Flag::Master;

// a single text stands for a list of one
QStringList textList(const QVariant& value)
{
	if (value.typeId() == QMetaType::QString)
	{
		return {value.toString()};
	}
	return value.toStringList();
}

Feature customEntryFeature(const Feature& parent, const QString& displayName)
{
	return Feature(parent.name(), parent.flags(), parent.uid(), parent.uid(), displayName, {}, parent.description(),
				   QStringLiteral(":/core/document-edit.png"), parent.shortcut());
}

}


DesktopToolsFeaturePlugin::DesktopToolsFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_configuration(&TalvoCore::config()),
	m_startAppFeature(QStringLiteral("StartApp"), Feature::Flag::Action | AllComponents,
					  Feature::Uid(QStringLiteral("da9ca56a-b2ad-4fff-8f8a-929b2927b442")), {}, tr("Start application"), {},
					  tr("Click this button to start an application on all computers."),
					  QStringLiteral(":/desktoptools/preferences-desktop-launch-feedback.png")),
	m_openWebsiteFeature(QStringLiteral("OpenWebsite"), Feature::Flag::Action | AllComponents,
						 Feature::Uid(QStringLiteral("8a11a75d-b3db-48b6-b9cb-f8422ddd5b0c")), {}, tr("Open website"), {},
						 tr("Click this button to open a website on all computers."),
						 QStringLiteral(":/desktoptools/internet-web-browser.png")),
	m_features({m_startAppFeature, m_openWebsiteFeature})
{
	connect(TalvoCore::instance(), &TalvoCore::applicationLoaded, this, &DesktopToolsFeaturePlugin::updateFeatures);
}



void DesktopToolsFeaturePlugin::upgrade(const QVersionNumber& oldVersion)
{
	if (oldVersion >= QVersionNumber(2, 0))
	{
		return;
	}

	const auto legacyPrograms = m_configuration.legacyPredefinedPrograms();
	if (legacyPrograms.isEmpty() == false)
	{
		m_configuration.setPredefinedApplications(legacyPrograms);
	}
}



bool DesktopToolsFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
											   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (operation != Operation::Start)
	{
		return false;
	}

	if (featureUid == m_startAppFeature.uid())
	{
		FeatureMessage message(featureUid, 0);
		message.addArgument(Argument::Applications, textList(arguments.value(argumentKeyName(Argument::Applications))));
		sendMessage(message, computerControlInterfaces);
		return true;
	}

	if (featureUid == m_openWebsiteFeature.uid())
	{
		FeatureMessage message(featureUid, 0);
		message.addArgument(Argument::WebsiteUrls, textList(arguments.value(argumentKeyName(Argument::WebsiteUrls))));
		sendMessage(message, computerControlInterfaces);
		return true;
	}

	return false;
}



bool DesktopToolsFeaturePlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
											 const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (feature.uid() == m_startAppFeature.uid())
	{
		executeStartAppDialog(master, computerControlInterfaces);
		return true;
	}

	if (feature.uid() == m_openWebsiteFeature.uid())
	{
		executeOpenWebsiteDialog(master, computerControlInterfaces);
		return true;
	}

	if (m_applicationEntryFeatures.contains(feature))
	{
		FeatureMessage message(m_startAppFeature.uid(), 0);
		message.addArgument(Argument::Applications, predefinedEntryPath(feature.uid()));
		sendMessage(message, computerControlInterfaces);
		return true;
	}

	if (m_websiteEntryFeatures.contains(feature))
	{
		FeatureMessage message(m_openWebsiteFeature.uid(), 0);
		message.addArgument(Argument::WebsiteUrls, predefinedEntryPath(feature.uid()));
		sendMessage(message, computerControlInterfaces);
		return true;
	}

	return false;
}



bool DesktopToolsFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
													 const FeatureMessage& message)
{
	Q_UNUSED(messageContext)

	if (message.featureUid() == m_startAppFeature.uid())
	{
		for (const auto& commandLine : textList(message.argument(Argument::Applications)))
		{
			runApplicationAsUser(commandLine);
		}
		return true;
	}

	if (message.featureUid() == m_openWebsiteFeature.uid())
	{
		server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(message);
		return true;
	}

	return false;
}



bool DesktopToolsFeaturePlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (message.featureUid() != m_openWebsiteFeature.uid())
	{
		return false;
	}

	// one URL per message: a list of several opens none
	const auto urls = textList(message.argument(Argument::WebsiteUrls));
	openWebsite(urls.size() == 1 ? urls.first() : QString());

	QCoreApplication::quit();
	return true;
}



ConfigurationPage* DesktopToolsFeaturePlugin::newConfigurationPage()
{
	return new DesktopToolsConfigurationPage(m_configuration);
}



bool DesktopToolsFeaturePlugin::eventFilter(QObject* watched, QEvent* event)
{
	// the window replaces a button's menu whenever it rebuilds its menus, also after running a sub-feature
	// and without this plugin asking: every new child of the buttons gets the filter, which acts on menus only
	if (event->type() == QEvent::ChildAdded && qobject_cast<QToolButton*>(watched))
	{
		static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
		return QObject::eventFilter(watched, event);
	}

	// the filter sees every event of the menus: the search for the master comes last
	auto* menu = qobject_cast<QMenu*>(watched);
	if (menu == nullptr || event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete ||
		menu->activeAction() == nullptr)
	{
		return QObject::eventFilter(watched, event);
	}
	auto* master = findMaster();
	if (master == nullptr)
	{
		return QObject::eventFilter(watched, event);
	}

	DesktopToolsConfiguration userConfiguration(master->userSettingsObject());
	const auto uid = QUuid::fromString(menu->activeAction()->objectName());

	if (menu->objectName() == m_startAppFeature.name())
	{
		auto applications = userConfiguration.predefinedApplications();
		PredefinedEntry::removeEntries(applications, uid);
		userConfiguration.setPredefinedApplications(applications);
	}
	else if (menu->objectName() == m_openWebsiteFeature.name())
	{
		auto websites = userConfiguration.predefinedWebsites();
		PredefinedEntry::removeEntries(websites, uid);
		userConfiguration.setPredefinedWebsites(websites);
	}

	userConfiguration.flushStore();

	// the menu that got the key press is replaced only after the press is handled
	const auto menuName = menu->objectName();
	QTimer::singleShot(0, this, &DesktopToolsFeaturePlugin::updateFeatures);
	QTimer::singleShot(0, this, [this, menuName]() { showFeatureMenu(menuName); });

	return true;
}



QString DesktopToolsFeaturePlugin::argumentKeyName(Argument argument)
{
	auto key = QString::fromLatin1(QMetaEnum::fromType<Argument>().valueToKey(int(argument)));
	if (key.isEmpty() == false)
	{
		key[0] = key[0].toLower();
	}
	return key;
}



QStringList DesktopToolsFeaturePlugin::splitCommandLine(const QString& commandLine)
{
	return QProcess::splitCommand(commandLine);
}



QUrl DesktopToolsFeaturePlugin::websiteUrl(const QString& text)
{
	auto url = QUrl(text, QUrl::TolerantMode);
	if (url.scheme().isEmpty())
	{
		url = QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
	}

	// anything else could run a program or open a local file on the user's desktop; an empty text would
	// still give "http://", which is valid, and a browser would open on nothing
	const auto scheme = url.scheme().toLower();
	if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
	{
		return {};
	}

	return url;
}



void DesktopToolsFeaturePlugin::updateFeatures()
{
	updatePredefinedApplicationFeatures();
	updatePredefinedWebsiteFeatures();

	m_features = FeatureList({m_startAppFeature, m_openWebsiteFeature}) + m_applicationEntryFeatures + m_websiteEntryFeatures;

	auto* master = findMaster();
	if (master == nullptr)
	{
		return;
	}

	master->refreshFeatureMenus();

	for (const auto& name : {m_startAppFeature.name(), m_openWebsiteFeature.name()})
	{
		auto* button = master->dialogParent() ? master->dialogParent()->findChild<QToolButton*>(name) : nullptr;
		if (button)
		{
			button->installEventFilter(this);
		}
		if (button && button->menu())
		{
			button->menu()->installEventFilter(this);
		}
	}
}



void DesktopToolsFeaturePlugin::updatePredefinedApplicationFeatures()
{
	m_applicationEntryFeatures.clear();

	loadPredefinedApplications();

	if (m_mergedApplications.isEmpty())
	{
		return;
	}

	m_applicationEntryFeatures.reserve(m_mergedApplications.size() + 1);
	for (const auto& element : std::as_const(m_mergedApplications))
	{
		const PredefinedEntry entry(element.toObject());
		m_applicationEntryFeatures.append(Feature(m_startAppFeature.name(), EntryFlags, entry.uid(), m_startAppFeature.uid(),
												  entry.name(), {}, tr("Start application \"%1\"").arg(entry.path())));
	}
	m_applicationEntryFeatures.append(customEntryFeature(m_startAppFeature, tr("Custom application")));
}



void DesktopToolsFeaturePlugin::updatePredefinedWebsiteFeatures()
{
	m_websiteEntryFeatures.clear();

	loadPredefinedWebsites();

	if (m_mergedWebsites.isEmpty())
	{
		return;
	}

	m_websiteEntryFeatures.reserve(m_mergedWebsites.size() + 1);
	for (const auto& element : std::as_const(m_mergedWebsites))
	{
		const PredefinedEntry entry(element.toObject());
		m_websiteEntryFeatures.append(Feature(m_openWebsiteFeature.name(), EntryFlags, entry.uid(), m_openWebsiteFeature.uid(),
											  entry.name(), {}, tr("Open website \"%1\"").arg(entry.path())));
	}
	m_websiteEntryFeatures.append(customEntryFeature(m_openWebsiteFeature, tr("Custom website")));
}



void DesktopToolsFeaturePlugin::loadPredefinedApplications()
{
	m_mergedApplications = m_configuration.predefinedApplications();

	if (auto* master = findMaster(); master && master->userSettingsObject())
	{
		const DesktopToolsConfiguration userConfiguration(master->userSettingsObject());
		for (const auto& element : userConfiguration.predefinedApplications())
		{
			m_mergedApplications.append(element);
		}
	}
}



void DesktopToolsFeaturePlugin::loadPredefinedWebsites()
{
	m_mergedWebsites = m_configuration.predefinedWebsites();

	if (auto* master = findMaster(); master && master->userSettingsObject())
	{
		const DesktopToolsConfiguration userConfiguration(master->userSettingsObject());
		for (const auto& element : userConfiguration.predefinedWebsites())
		{
			m_mergedWebsites.append(element);
		}
	}
}



QString DesktopToolsFeaturePlugin::predefinedEntryPath(Feature::Uid uid) const
{
	for (const auto* entries : {&m_mergedApplications, &m_mergedWebsites})
	{
		for (const auto& element : *entries)
		{
			const PredefinedEntry entry(element.toObject());
			if (entry.uid() == uid)
			{
				return entry.path();
			}
		}
	}
	return {};
}



void DesktopToolsFeaturePlugin::executeStartAppDialog(TalvoMasterInterface& master,
													  const ComputerControlInterfaceList& computerControlInterfaces)
{
	StartAppDialog dialog(master.dialogParent());
	if (dialog.exec() == QDialog::Accepted)
	{
		runStartApp(dialog.apps(), dialog.saveItemName(), master, computerControlInterfaces);
	}
}



void DesktopToolsFeaturePlugin::executeOpenWebsiteDialog(TalvoMasterInterface& master,
														 const ComputerControlInterfaceList& computerControlInterfaces)
{
	OpenWebsiteDialog dialog(master.dialogParent());
	if (dialog.exec() == QDialog::Accepted)
	{
		runOpenWebsite(dialog.website(), dialog.saveItemName(), master, computerControlInterfaces);
	}
}



void DesktopToolsFeaturePlugin::runStartApp(const QString& app, const QString& saveItemName, TalvoMasterInterface& master,
											const ComputerControlInterfaceList& computerControlInterfaces)
{
	controlFeature(m_startAppFeature.uid(), Operation::Start,
				   {{argumentKeyName(Argument::Applications), app.split(QLatin1Char('\n'))}}, computerControlInterfaces);

	if (saveItemName.isEmpty() == false && master.userSettingsObject())
	{
		DesktopToolsConfiguration userConfiguration(master.userSettingsObject());
		auto applications = userConfiguration.predefinedApplications();
		applications.append(PredefinedEntry(PredefinedEntry::Application, saveItemName, app).toJson());
		userConfiguration.setPredefinedApplications(applications);
		userConfiguration.flushStore();

		updateFeatures();
	}
}



void DesktopToolsFeaturePlugin::runOpenWebsite(const QString& website, const QString& saveItemName,
											   TalvoMasterInterface& master,
											   const ComputerControlInterfaceList& computerControlInterfaces)
{
	controlFeature(m_openWebsiteFeature.uid(), Operation::Start, {{argumentKeyName(Argument::WebsiteUrls), website}},
				   computerControlInterfaces);

	if (saveItemName.isEmpty() == false && master.userSettingsObject())
	{
		DesktopToolsConfiguration userConfiguration(master.userSettingsObject());
		auto websites = userConfiguration.predefinedWebsites();
		websites.append(PredefinedEntry(PredefinedEntry::Website, saveItemName, website).toJson());
		userConfiguration.setPredefinedWebsites(websites);
		userConfiguration.flushStore();

		updateFeatures();
	}
}



void DesktopToolsFeaturePlugin::showFeatureMenu(const QString& name)
{
	auto* master = findMaster();
	auto* button = master && master->dialogParent() ? master->dialogParent()->findChild<QToolButton*>(name) : nullptr;
	if (button && button->menu())
	{
		button->showMenu();
	}
}



void DesktopToolsFeaturePlugin::runApplicationAsUser(const QString& commandLine)
{
	// split as a shell would, without one: quoted arguments stay whole and nothing is interpreted
	auto arguments = splitCommandLine(commandLine);
	if (arguments.isEmpty())
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "nothing to start in the line" << commandLine;
		}
		return;
	}

	const auto userName = TalvoCore::platform().users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
	if (userName.isEmpty())
	{
		qWarning() << "not starting" << commandLine << "since no user is logged on";
		return;
	}

	const auto program = arguments.takeFirst();
	qInfo() << "starting" << program << "with arguments" << arguments << "as user" << userName;

	auto& core = TalvoCore::platform().core();
	core.runProgramAsUser(program, arguments, userName, core.inputDesktopName(), {});
}



bool DesktopToolsFeaturePlugin::openWebsite(const QString& text)
{
	const auto url = websiteUrl(text);
	if (url.isEmpty() || url.isValid() == false)
	{
		qWarning() << "empty or invalid URL" << text << "- only http and https addresses are opened";
		return false;
	}

	if (QDesktopServices::openUrl(url))
	{
		return true;
	}

	qWarning() << "could not open URL" << url << "via QDesktopServices - trying native generic URL handler";

	// the encoded URL as one argument: it never passes through a command line
	auto& platform = TalvoCore::platform();
	const auto userName = platform.users().loggedOnUser(PlatformUserFunctions::UserProperty::LoginName);
	return platform.core().runProgramAsUser(platform.core().urlOpenerProgram(),
											{QString::fromLatin1(url.toEncoded())}, userName,
											platform.core().inputDesktopName(), {});
}



TalvoMasterInterface* DesktopToolsFeaturePlugin::findMaster()
{
	auto* core = TalvoCore::instance();
	return core ? core->findChild<TalvoMasterInterface*>() : nullptr;
}



void DesktopToolsFeaturePlugin::sendMessage(const FeatureMessage& message,
											const ComputerControlInterfaceList& computerControlInterfaces)
{
	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		computerControlInterface->sendFeatureMessage(message);
	}
}
