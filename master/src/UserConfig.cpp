#include <QFile>
#include <QFileInfo>

#include "ConfigurationJsonStore.h"
#include "Filesystem.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserConfig.h"

UserConfig::UserConfig(const QString& storeName) :
	Configuration::Object(Configuration::Store::Backend::JsonFile, Configuration::Store::Scope::User, storeName)
{
	initProperties();
	keepDamagedFile();
	mergeTemplate(storeName);
}



UserConfig::UserConfig(Configuration::Store* store) :
	Configuration::Object(store)
{
	initProperties();
}



void UserConfig::initProperties()
{
	FOREACH_TALVO_USER_CONFIG_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
}



void UserConfig::keepDamagedFile()
{
	// The exit rewrites the file from what could be read, that is from nothing: keep the
	// teacher's settings for a repair by hand.
	const auto* jsonStore = dynamic_cast<const Configuration::JsonStore*>(store());
	if (jsonStore == nullptr || jsonStore->status() != Configuration::Store::Status::FormatError)
	{
		return;
	}

	const auto path = jsonStore->configurationFilePath();
	const auto damagedPath = path + QLatin1String(DamagedFileSuffix);
	QFile::remove(damagedPath);
	if (QFile::copy(path, damagedPath))
	{
		qWarning() << "kept unreadable settings file" << path << "as" << damagedPath;
	}
	else
	{
		qWarning() << "could not keep unreadable settings file" << path << "as" << damagedPath;
	}
}



void UserConfig::mergeTemplate(const QString& storeName)
{
	const auto templatePath = TalvoCore::filesystem().expandPath(TalvoCore::config().configurationTemplatesDirectory()) +
							  QLatin1Char('/') + storeName + QStringLiteral(".json");

	if (QFileInfo(templatePath).isReadable() == false)
	{
		return;
	}

	Configuration::JsonStore templateStore(Configuration::Store::Scope::System, templatePath);
	const UserConfig templateConfig(&templateStore);

	*this += templateConfig;
}
