// Feeds arbitrary bytes to the configuration's settings store as the system's INI file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "ConfigurationJsonStore.h"
#include "ConfigurationLocalStore.h"
#include "ConfigurationObject.h"

// The target reads the settings store only; the JSON store stays out of the build.
namespace Configuration {

JsonStore::JsonStore(Scope scope, const QString& filePath) :
	Store(Backend::JsonFile, scope),
	m_file(filePath)
{
}

bool JsonStore::load(Object*)
{
	return false;
}

bool JsonStore::flush(const Object*)
{
	return false;
}

bool JsonStore::isWritable() const
{
	return false;
}

bool JsonStore::clear()
{
	return false;
}

}

namespace {

std::unique_ptr<QTemporaryDir> s_directory;
int s_run = 0;

void silentMessageHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	qInstallMessageHandler(silentMessageHandler);
	s_directory = std::make_unique<QTemporaryDir>();
	QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, s_directory->path());
	QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_directory->filePath(QStringLiteral("user")));
	QCoreApplication::setOrganizationName(QStringLiteral("Fuzz"));
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// a file name of its own each run: the settings library keeps what it read of a file
	const auto application = QStringLiteral("Store%1").arg(s_run++);
	QCoreApplication::setApplicationName(application);
	QDir(s_directory->path()).mkpath(QStringLiteral("Fuzz"));
	const auto fileName = s_directory->filePath(QStringLiteral("Fuzz/%1.conf").arg(application));
	{
		QFile file(fileName);
		if (file.open(QFile::WriteOnly) == false)
		{
			return 0;
		}
		file.write(reinterpret_cast<const char*>(data), qint64(size));
	}

	Configuration::Object object(Configuration::Store::Backend::None, Configuration::Store::Scope::System);
	Configuration::LocalStore store(Configuration::Store::Scope::System);
	store.load(&object);
	for (auto it = object.data().constBegin(); it != object.data().constEnd(); ++it)
	{
		object.hasValue(it.key(), {});
	}

	QFile::remove(fileName);
	return 0;
}
