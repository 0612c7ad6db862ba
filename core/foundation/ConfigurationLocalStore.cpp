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

#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"

namespace Configuration {

namespace {

const QString JsonArrayMember = QStringLiteral("a");
const QString JsonObjectMember = QStringLiteral("o");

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

	QTemporaryDir linkDirectory;
	const auto link = linkDirectory.filePath(QStringLiteral("check.conf"));
	if (linkDirectory.isValid() == false || QFile::link(settings.fileName(), link) == false)
	{
		qWarning() << "could not check settings file" << settings.fileName() << "after writing";
		return true;
	}

	auto writtenKeys = settings.allKeys();
	const QSettings reread(link, QSettings::IniFormat);
	auto rereadKeys = reread.allKeys();
	writtenKeys.sort();
	rereadKeys.sort();

	return reread.status() == QSettings::NoError && rereadKeys == writtenKeys;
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
	const std::unique_ptr<QSettings> settings(createSettingsObject());

	loadSettingsTree(object, settings.get(), {});

	setStatus(toStoreStatus(settings->status()));
	return checkStatus(*settings, "read");
}



bool LocalStore::flush(const Object* object)
{
	const std::unique_ptr<QSettings> settings(createSettingsObject());

	// refuse before clearing: a settings library writing in place would lose the old values
	if (settings->isWritable() == false)
	{
		qCritical() << "settings file" << settings->fileName() << "is not writable";
		setStatus(Status::AccessError);
		return false;
	}

	// kept to put back should the settings library leave a damaged file
	QFile previousFile(settings->fileName());
	const auto previousExisted = previousFile.open(QFile::ReadOnly);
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

	if (isWrittenCompletely(*settings) == false)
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
	const std::unique_ptr<QSettings> settings(createSettingsObject());

	return settings->isWritable();
}



bool LocalStore::clear()
{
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



void loadSettingsTree(Object* object, QSettings* settings, const QString& parentKey)
{
	static const QRegularExpression jsonValuePattern(QStringLiteral("^@JsonValue(\\(.*\\))$"));

	const auto groups = settings->childGroups();
	for (const auto& group : groups)
	{
		settings->beginGroup(group);
		loadSettingsTree(object, settings, parentKey.isEmpty() ? group : parentKey + QLatin1Char('/') + group);
		settings->endGroup();
	}

	const auto keys = settings->childKeys();
	for (const auto& key : keys)
	{
		const auto value = settings->value(key);
		const auto match = jsonValuePattern.match(value.toString());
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
