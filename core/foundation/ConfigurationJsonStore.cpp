#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include "ConfigurationFileCheck.h"
#include "ConfigurationJsonStore.h"
#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "ConfigurationObject.h"

namespace Configuration {

namespace {

const QString JsonStoreArrayMember = QStringLiteral("JsonStoreArray");
const QString JsonStoreObjectMember = QStringLiteral("JsonStoreObject");

void loadJsonTree(Object* object, const QJsonObject& json, const QStringList& parentKeys)
{
	const auto parentKey = parentKeys.join(QLatin1Char('/'));

	for (auto it = json.constBegin(); it != json.constEnd(); ++it)
	{
		if (it.value().isObject() == false)
		{
			object->setValue(it.key(), it.value().toVariant(), parentKey);
			continue;
		}

		const auto member = it.value().toObject();
		if (member.contains(JsonStoreArrayMember))
		{
			object->setValue(it.key(), member.value(JsonStoreArrayMember).toArray(), parentKey);
		}
		else if (member.contains(JsonStoreObjectMember))
		{
			object->setValue(it.key(), member.value(JsonStoreObjectMember).toObject(), parentKey);
		}
		else
		{
			// joining parts keeps a group with an empty name below the top level
			loadJsonTree(object, member, parentKeys + QStringList{it.key()});
		}
	}
}

QJsonObject saveJsonTree(const Object::DataMap& data)
{
	QJsonObject json;

	for (auto it = data.constBegin(); it != data.constEnd(); ++it)
	{
		const auto& value = it.value();
		switch (value.userType())
		{
		case QMetaType::QVariantMap:
			json[it.key()] = saveJsonTree(value.toMap());
			break;
		case QMetaType::QJsonArray:
			json[it.key()] = QJsonObject{{JsonStoreArrayMember, value.toJsonArray()}};
			break;
		case QMetaType::QJsonObject:
			json[it.key()] = QJsonObject{{JsonStoreObjectMember, value.toJsonObject()}};
			break;
		default:
			if (value.metaType().flags().testFlag(QMetaType::IsEnumeration))
			{
				json[it.key()] = value.toInt();
			}
			else
			{
				json[it.key()] = QJsonValue::fromVariant(value);
			}
			break;
		}
	}

	return json;
}

}


JsonStore::JsonStore(Scope scope, const QString& filePath) :
	Store(Backend::JsonFile, scope),
	m_file(filePath)
{
}



bool JsonStore::load(Object* object)
{
	QFile file(configurationFilePath());
	if (refuseUnusableFile(file.fileName(), Access::Read))
	{
		return false;
	}
	if (file.open(QFile::ReadOnly) == false)
	{
		qWarning() << "could not open" << file.fileName() << file.errorString();
		setStatus(Status::AccessError);
		return false;
	}

	if (file.size() > MaximumFileSize)
	{
		qCritical() << "configuration file" << file.fileName() << "is too large:" << file.size() << "bytes";
		setStatus(Status::FormatError);
		return false;
	}

	const auto content = file.read(MaximumFileSize + 1);
	if (content.size() > MaximumFileSize)
	{
		qCritical() << "configuration file" << file.fileName() << "is too large";
		setStatus(Status::FormatError);
		return false;
	}

	// files that were cleared are empty and hold an empty configuration
	if (content.trimmed().isEmpty())
	{
		setStatus(Status::NoError);
		return true;
	}

	QJsonParseError parseError{};
	const auto document = QJsonDocument::fromJson(content, &parseError);
	if (parseError.error != QJsonParseError::NoError)
	{
		qCritical() << "could not parse configuration file" << file.fileName() << "at offset" << parseError.offset
					<< parseError.errorString();
		setStatus(Status::FormatError);
		return false;
	}

	if (document.isObject() == false)
	{
		qCritical() << "configuration file" << file.fileName() << "does not hold a JSON object";
		setStatus(Status::FormatError);
		return false;
	}

	loadJsonTree(object, document.object(), {});

	setStatus(Status::NoError);
	return true;
}



bool JsonStore::flush(const Object* object)
{
	const auto path = configurationFilePath();
	if (refuseUnusableFile(path, Access::Write))
	{
		return false;
	}
	const auto content = QJsonDocument(saveJsonTree(object->data())).toJson(QJsonDocument::Indented);

	// a new file would get the umask's mode; a saved file keeps the mode of the one it replaces.
	// A failure here shows in the save below.
	const bool created = createMissingFile(path);

	// the old file stays in place until the new one is complete; only where the directory
	// forbids a temporary file is the file rewritten in place. Unbuffered, so that a write cut
	// short (full disk) shows in the count instead of passing unnoticed at commit.
	QSaveFile file(path);
	file.setDirectWriteFallback(true);
	if (file.open(QFile::WriteOnly | QFile::Unbuffered) == false ||
		file.write(content) != content.size() ||
		file.commit() == false)
	{
		qCritical() << "could not write to configuration file" << path << file.errorString();
		file.cancelWriting();
		if (created)
		{
			QFile::remove(path);
		}
		setStatus(Status::AccessError);
		return false;
	}

	setStatus(Status::NoError);
	return true;
}



bool JsonStore::isWritable() const
{
	QFile file(configurationFilePath());
	if (unreadableReason(file.fileName()).isEmpty() == false ||
		file.open(QFile::WriteOnly | QFile::Append, creationPermissions()) == false)
	{
		return false;
	}
	file.close();

	return QFileInfo(file.fileName()).isWritable();
}



bool JsonStore::clear()
{
	const auto path = configurationFilePath();
	if (refuseUnusableFile(path, Access::Write))
	{
		return false;
	}

	QFile file(path);
	if (file.open(QFile::WriteOnly | QFile::Truncate, creationPermissions()) == false)
	{
		qCritical() << "could not write to configuration file" << path << file.errorString();
		setStatus(Status::AccessError);
		return false;
	}
	file.close();

	setStatus(Status::NoError);
	return true;
}



// Opening a FIFO would block, so its type is looked at before anything opens the file.
bool JsonStore::refuseUnusableFile(const QString& path, Access access)
{
	const auto reason = unreadableReason(path);
	if (reason.isEmpty())
	{
		return false;
	}

	if (access == Access::Read)
	{
		qCritical().noquote() << "configuration file" << path << "cannot be read:" << reason;
	}
	else
	{
		qCritical().noquote() << "could not write to configuration file" << path << "-" << reason;
	}
	setStatus(Status::AccessError);
	return true;
}



QFile::Permissions JsonStore::creationPermissions() const
{
	const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
	if (scope() == Scope::User)
	{
		return ownerOnly;
	}
	return ownerOnly | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
}



bool JsonStore::createMissingFile(const QString& path) const
{
	// the mode is given to open(2) itself: there is no moment in which the file is wider
	QFile file(path);
	return file.exists() == false && file.open(QFile::WriteOnly | QFile::NewOnly, creationPermissions());
}



QString JsonStore::configurationFilePath() const
{
	if (m_file.isEmpty() == false)
	{
		return m_file;
	}

	// without a directory the file would land in the root directory
	const auto directory = configurationDirectory();
	if (directory.isEmpty())
	{
		qCritical() << "no configuration directory for scope" << scope();
		return {};
	}
	if (TalvoCore::instance())
	{
		TalvoCore::filesystem().ensurePathExists(directory);
	}
	else
	{
		QDir().mkpath(directory);
	}

	auto baseName = name();
	if (baseName.isEmpty())
	{
		switch (scope())
		{
		case Scope::User: baseName = QStringLiteral("UserConfig"); break;
		case Scope::System: baseName = QStringLiteral("SystemConfig"); break;
		}
	}

	return QDir::toNativeSeparators(directory + QLatin1Char('/') + baseName + QStringLiteral(".json"));
}



// The per-user directory is a setting; machine-wide files lie in the product's machine data
// directory. A process without a core object (a tool, a test) uses the standard locations.
QString JsonStore::configurationDirectory() const
{
	if (TalvoCore::instance() == nullptr)
	{
		switch (scope())
		{
		case Scope::User:
			return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Config");
		case Scope::System:
		{
			auto directories = QStandardPaths::standardLocations(QStandardPaths::AppConfigLocation);
			directories.removeAll(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
			return directories.value(0);
		}
		}
		return {};
	}

	switch (scope())
	{
	case Scope::User:
		return TalvoCore::filesystem().expandPath(TalvoCore::config().userConfigurationDirectory());
	case Scope::System:
		return TalvoCore::filesystem().expandPath(TalvoCore::platform().filesystem().machineDataPath());
	}

	return {};
}

}
