#include <QDebug>
#include <QStandardPaths>

#include "LinuxServiceFunctions.h"
#include "ProcessHelper.h"

QString LinuxServiceFunctions::productServiceName()
{
	return QStringLiteral("talvo");
}



bool LinuxServiceFunctions::isServiceInstalled(const QString& name)
{
	const auto program = systemctlProgram();
	if (program.isEmpty() || isValidServiceName(name) == false)
	{
		return false;
	}

	// systemd loads every unit asked for by name; only a unit file makes it "loaded"
	const auto loadState = ProcessHelper(program, {QStringLiteral("show"), QStringLiteral("--property=LoadState"),
												   QStringLiteral("--value"), QStringLiteral("--"), name},
										 SystemctlTimeout).runAndReadAll().trimmed();

	return loadState == "loaded";
}



bool LinuxServiceFunctions::isServiceActive(const QString& name)
{
	const auto program = systemctlProgram();
	if (program.isEmpty() || isValidServiceName(name) == false)
	{
		return false;
	}

	return ProcessHelper(program, {QStringLiteral("is-active"), QStringLiteral("--quiet"), QStringLiteral("--"), name},
						 SystemctlTimeout).run() == 0;
}



bool LinuxServiceFunctions::startNamedService(const QString& name)
{
	qWarning() << "startNamedService is not supported on this platform yet, not starting" << name;
	return false;
}



bool LinuxServiceFunctions::stopNamedService(const QString& name)
{
	qWarning() << "stopNamedService is not supported on this platform yet, not stopping" << name;
	return false;
}



bool LinuxServiceFunctions::installService(const QString& name, const QString& filePath,
										   ServiceStartMode startMode, const QString& displayName)
{
	Q_UNUSED(filePath)
	Q_UNUSED(startMode)
	Q_UNUSED(displayName)

	qWarning() << "installService is not supported on this platform yet, not installing" << name;
	return false;
}



bool LinuxServiceFunctions::removeService(const QString& name)
{
	qWarning() << "removeService is not supported on this platform yet, not removing" << name;
	return false;
}



bool LinuxServiceFunctions::setServiceStartMode(const QString& name, ServiceStartMode startMode)
{
	qWarning() << "setServiceStartMode is not supported on this platform yet, not setting" << name << "to" << startMode;
	return false;
}



bool LinuxServiceFunctions::runAsService(const QString& name, const ServiceMainEntry& serviceMain)
{
	Q_UNUSED(serviceMain)

	qWarning() << "runAsService is not supported on this platform yet, not running as" << name;
	return false;
}



void LinuxServiceFunctions::superviseServers()
{
	qWarning() << "superviseServers is not supported on this platform yet";
}



bool LinuxServiceFunctions::isValidServiceName(const QString& name)
{
	if (name.isEmpty() || name.size() > MaxServiceNameLength || name.startsWith(QLatin1Char('-')))
	{
		qWarning() << "invalid service name" << name;
		return false;
	}

	for (const auto character : name)
	{
		const auto code = character.unicode();
		const auto allowed = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
							 (code >= '0' && code <= '9') || code == ':' || code == '-' || code == '_' ||
							 code == '.' || code == '\\' || code == '@';
		if (allowed == false)
		{
			qWarning() << "invalid service name" << name;
			return false;
		}
	}

	return true;
}



QString LinuxServiceFunctions::systemctlProgram()
{
	const auto program = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
	if (program.isEmpty())
	{
		qWarning() << "systemctl not found, services cannot be queried";
	}

	return program;
}
