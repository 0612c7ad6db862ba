#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "ConfigurationFileCheck.h"
#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"

namespace Configuration {

namespace {

const QString JsonArrayMember = QStringLiteral("a");
const QString JsonObjectMember = QStringLiteral("o");
const QString JsonValuePrefix = QStringLiteral("@JsonValue(");

bool isEnumeration(const QVariant& value)
{
	return value.metaType().flags().testFlag(QMetaType::IsEnumeration);
}

void saveSettingsTree(const Object::DataMap& data, QSettings* settings)
{
	for (auto it = data.constBegin(); it != data.constEnd(); ++it)
	{
		const auto& value = it.value();
		switch (value.userType())
		{
		case QMetaType::QVariantMap:
			settings->beginGroup(it.key());
			saveSettingsTree(value.toMap(), settings);
			settings->endGroup();
			break;
		case QMetaType::QJsonArray:
			settings->setValue(it.key(), serializeJsonValue(value.toJsonArray()));
			break;
		case QMetaType::QJsonObject:
			settings->setValue(it.key(), serializeJsonValue(value.toJsonObject()));
			break;
		default:
			settings->setValue(it.key(), isEnumeration(value) ? QVariant(value.toInt()) : value);
			break;
		}
	}
}

bool checkStatus(const QSettings& settings, const char* operation)
{
	if (settings.status() != QSettings::NoError)
	{
		qCritical() << "could not" << operation << "settings file" << settings.fileName() << "status" << settings.status();
		return false;
	}
	return true;
}

// The settings library keeps each file it has read and reads it again only when it changed: a link
// under a name it has not seen makes it read the file anew.
struct FreshRead
{
	explicit FreshRead(const QString& fileName)
	{
		const auto link = m_linkDirectory.filePath(QStringLiteral("check.conf"));
		if (m_linkDirectory.isValid() && QFile::link(fileName, link))
		{
			m_settings = std::make_unique<QSettings>(link, QSettings::IniFormat);
		}
	}

	const QSettings* settings() const
	{
		return m_settings.get();
	}

private:
	QTemporaryDir m_linkDirectory;
	std::unique_ptr<QSettings> m_settings;
};

// QSettings commits a file that a partial write (full disk, file size limit) cut short and still
// reports success. A complete file ends with a line break and holds every key written; it is read
// anew through a link whose name the settings cache has not seen.
bool isWrittenCompletely(const QSettings& settings)
{
	QFile file(settings.fileName());
	if (file.exists() == false)
	{
		// nothing to write leaves no file behind
		return settings.allKeys().isEmpty();
	}
	if (file.open(QFile::ReadOnly) == false)
	{
		return false;
	}
	if (file.size() > 0 && (file.seek(file.size() - 1) == false || file.read(1) != "\n"))
	{
		return false;
	}
	file.close();

	const FreshRead reread(settings.fileName());
	if (reread.settings() == nullptr)
	{
		qWarning() << "could not check settings file" << settings.fileName() << "after writing";
		return true;
	}

	auto writtenKeys = settings.allKeys();
	auto rereadKeys = reread.settings()->allKeys();
	writtenKeys.sort();
	rereadKeys.sort();

	return reread.settings()->status() == QSettings::NoError && rereadKeys == writtenKeys;
}

bool restoreFile(const QString& fileName, const QByteArray& content, bool existed)
{
	if (existed == false)
	{
		return QFile::remove(fileName);
	}

	QSaveFile file(fileName);
	return file.open(QFile::WriteOnly | QFile::Unbuffered) && file.write(content) == content.size() && file.commit();
}

Store::Status toStoreStatus(QSettings::Status status)
{
	switch (status)
	{
	case QSettings::NoError: return Store::Status::NoError;
	case QSettings::AccessError: return Store::Status::AccessError;
	case QSettings::FormatError: return Store::Status::FormatError;
	}
	return Store::Status::AccessError;
}

}


LocalStore::LocalStore(Scope scope) :
	Store(Backend::Local, scope)
{
}



bool LocalStore::load(Object* object)
{
	m_unreadableFile.clear();

	// before the settings object exists, which reads every file at once
	if (checkFiles() == false)
	{
		return false;
	}

	const std::unique_ptr<QSettings> settings(createSettingsObject());

	loadSettingsTree(object, settings.get(), {});

	setStatus(toStoreStatus(settings->status()));
	if (settings->status() != QSettings::NoError)
	{
		m_unreadableFile = settings->status() == QSettings::FormatError ? findDamagedFile(*settings)
																		 : settings->fileName();
		qCritical() << "could not read settings file" << m_unreadableFile << "status" << settings->status();
		return false;
	}

	return true;
}



bool LocalStore::flush(const Object* object)
{
	if (refuseUnreadableFile().isEmpty() == false)
	{
		return false;
	}

	const std::unique_ptr<QSettings> settings(createSettingsObject());

	// what could not be read may hold settings that nobody has seen: writing would replace them
	if (settings->status() != QSettings::NoError)
	{
		qCritical() << "settings file" << findDamagedFile(*settings) << "cannot be read, status" << settings->status()
					<< "- not replacing it";
		setStatus(toStoreStatus(settings->status()));
		return false;
	}

	// refuse before clearing: a settings library writing in place would lose the old values
	if (settings->isWritable() == false)
	{
		qCritical() << "settings file" << settings->fileName() << "is not writable";
		setStatus(Status::AccessError);
		return false;
	}

	// kept to put back should the settings library leave a damaged file; the registry has no files
	const auto inFiles = settingsFiles().isEmpty() == false;
	QFile previousFile(settings->fileName());
	const auto previousExisted = inFiles && previousFile.open(QFile::ReadOnly);
	const auto previousContent = previousExisted ? previousFile.readAll() : QByteArray();
	previousFile.close();

	settings->setFallbacksEnabled(false);
	settings->clear();
	saveSettingsTree(object->data(), settings.get());
	settings->sync();

	setStatus(toStoreStatus(settings->status()));
	if (checkStatus(*settings, "write") == false)
	{
		return false;
	}

	if (inFiles && isWrittenCompletely(*settings) == false)
	{
		setStatus(Status::AccessError);
		if (restoreFile(settings->fileName(), previousContent, previousExisted))
		{
			qCritical() << "settings file" << settings->fileName() << "was written incompletely; restored its previous content";
		}
		else
		{
			qCritical() << "settings file" << settings->fileName() << "was written incompletely and could not be restored";
		}
		return false;
	}

	return true;
}



bool LocalStore::isWritable() const
{
	if (findUnreadableFile().first.isEmpty() == false)
	{
		return false;
	}

	const std::unique_ptr<QSettings> settings(createSettingsObject());

	return settings->isWritable();
}



bool LocalStore::clear()
{
	if (refuseUnreadableFile().isEmpty() == false)
	{
		return false;
	}

	const std::unique_ptr<QSettings> settings(createSettingsObject());

	if (settings->isWritable() == false)
	{
		qCritical() << "settings file" << settings->fileName() << "is not writable";
		setStatus(Status::AccessError);
		return false;
	}

	settings->setFallbacksEnabled(false);
	settings->clear();
	settings->sync();

	setStatus(toStoreStatus(settings->status()));
	return checkStatus(*settings, "clear");
}



QSettings* LocalStore::createSettingsObject() const
{
	return new QSettings(QSettings::NativeFormat,
						 scope() == Scope::System ? QSettings::SystemScope : QSettings::UserScope,
						 QCoreApplication::organizationName(), QCoreApplication::applicationName());
}



bool LocalStore::checkFiles()
{
	m_unreadableFile = refuseUnreadableFile();
	if (m_unreadableFile.isEmpty() == false)
	{
		return false;
	}

	const auto files = settingsFiles();
	for (const auto& file : files)
	{
		const QFileInfo info(file);
		if (info.exists() && info.size() > MaximumFileSize)
		{
			qCritical() << "settings file" << file << "is too large:" << info.size() << "bytes, the limit is"
						<< MaximumFileSize << "- not reading it";
			m_unreadableFile = file;
			setStatus(Status::FormatError);
			return false;
		}
	}

	return true;
}



std::pair<QString, QString> LocalStore::findUnreadableFile() const
{
	const auto files = settingsFiles();
	for (const auto& file : files)
	{
		const auto reason = unreadableReason(file);
		if (reason.isEmpty() == false)
		{
			return {file, reason};
		}
	}

	return {};
}



QString LocalStore::refuseUnreadableFile()
{
	const auto [file, reason] = findUnreadableFile();
	if (file.isEmpty() == false)
	{
		qCritical().noquote() << "settings file" << file << "cannot be read:" << reason;
		setStatus(Status::AccessError);
	}
	return file;
}



QString LocalStore::findDamagedFile(const QSettings& settings) const
{
	const auto files = settingsFiles();
	for (const auto& file : files)
	{
		if (QFileInfo::exists(file) == false)
		{
			continue;
		}
		const FreshRead read(file);
		if (read.settings() && read.settings()->status() == QSettings::FormatError)
		{
			return file;
		}
	}

	return settings.fileName();
}



QString serializeJsonValue(const QJsonValue& value)
{
	QJsonObject wrapper;

	switch (value.type())
	{
	case QJsonValue::Array:
		wrapper[JsonArrayMember] = value;
		break;
	case QJsonValue::Object:
		wrapper[JsonObjectMember] = value;
		break;
	default:
		qCritical() << "trying to save unknown JSON value type" << int(value.type());
		break;
	}

	return QStringLiteral("@JsonValue(%1)").arg(
		QString::fromLatin1(QJsonDocument(wrapper).toJson(QJsonDocument::Compact).toBase64()));
}



namespace {

void loadSettingsGroup(Object* object, QSettings* settings, const QString& parentKey, int depth)
{
	static const QRegularExpression jsonValuePattern(QStringLiteral("^@JsonValue(\\(.*\\))$"));

	const auto groups = settings->childGroups();
	for (const auto& group : groups)
	{
		// entering a group with an empty name stays where it is, so it would be read again without end
		if (group.isEmpty())
		{
			qCritical() << "skipping a settings group with an empty name below"
						<< (parentKey.isEmpty() ? QStringLiteral("the top level") : parentKey) << "of"
						<< settings->fileName();
			continue;
		}

		const auto groupKey = parentKey.isEmpty() ? group : parentKey + QLatin1Char('/') + group;
		if (depth >= LocalStore::MaximumGroupDepth)
		{
			qCritical() << "skipping settings group" << groupKey << "of" << settings->fileName()
						<< "nested deeper than" << LocalStore::MaximumGroupDepth << "levels";
			continue;
		}

		settings->beginGroup(group);
		loadSettingsGroup(object, settings, groupKey, depth + 1);
		settings->endGroup();
	}

	const auto keys = settings->childKeys();
	for (const auto& key : keys)
	{
		const auto value = settings->value(key);
		const auto text = value.toString();
		// the pattern is anchored at this prefix: most values need no match at all
		const auto match = text.startsWith(JsonValuePrefix) ? jsonValuePattern.match(text) : QRegularExpressionMatch();
		if (match.hasMatch() == false)
		{
			object->setValue(key, value, parentKey);
			continue;
		}

		// the base64 decoder skips the enclosing parentheses like any character outside its alphabet
		const auto wrapper = QJsonDocument::fromJson(QByteArray::fromBase64(match.captured(1).toLatin1())).object();
		if (wrapper.contains(JsonArrayMember))
		{
			object->setValue(key, wrapper.value(JsonArrayMember).toArray(), parentKey);
		}
		else if (wrapper.contains(JsonObjectMember))
		{
			object->setValue(key, wrapper.value(JsonObjectMember).toObject(), parentKey);
		}
		else
		{
			qCritical() << "trying to load unknown JSON value type!";
		}
	}
}

}



void loadSettingsTree(Object* object, QSettings* settings, const QString& parentKey)
{
	loadSettingsGroup(object, settings, parentKey, int(parentKey.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()));
}

}
