#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "LinuxServerSupervisor.h"
#include "LinuxServiceFunctions.h"
#include "ProcessHelper.h"

LinuxServiceFunctions::LinuxServiceFunctions(const QString& unitDirectory) :
	m_unitDirectory(unitDirectory)
{
}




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
	if (isValidServiceName(name) == false)
	{
		return false;
	}

	return runSystemctl({QStringLiteral("start"), QStringLiteral("--"), name}, ServiceControlTimeout);
}



bool LinuxServiceFunctions::stopNamedService(const QString& name)
{
	if (isValidServiceName(name) == false)
	{
		return false;
	}

	return runSystemctl({QStringLiteral("stop"), QStringLiteral("--"), name}, ServiceControlTimeout);
}



bool LinuxServiceFunctions::installService(const QString& name, const QString& filePath,
										   ServiceStartMode startMode, const QString& displayName)
{
	if (isValidServiceName(name) == false)
	{
		return false;
	}

	const auto content = unitFileContent(filePath, displayName);
	if (content.isEmpty())
	{
		return false;
	}

	QSaveFile unitFile(unitFilePath(name));
	if (unitFile.open(QFile::WriteOnly) == false ||
		unitFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther) == false ||
		unitFile.write(content.toUtf8()) < 0 || unitFile.commit() == false)
	{
		qCritical() << "could not write unit file" << unitFile.fileName() << unitFile.errorString();
		return false;
	}

	return runSystemctl({QStringLiteral("daemon-reload")}) && setServiceStartMode(name, startMode);
}



bool LinuxServiceFunctions::removeService(const QString& name)
{
	if (isValidServiceName(name) == false)
	{
		return false;
	}

	const auto path = unitFilePath(name);
	if (QFileInfo::exists(path) == false)
	{
		qCritical() << "service" << name << "has no unit file" << path << "that could be removed";
		return false;
	}

	// disabling first removes the links that point to the unit file
	if (runSystemctl({QStringLiteral("disable"), QStringLiteral("--"), unitName(name)}) == false)
	{
		return false;
	}

	if (QFile::remove(path) == false)
	{
		qCritical() << "could not remove unit file" << path;
		return false;
	}

	return runSystemctl({QStringLiteral("daemon-reload")});
}



bool LinuxServiceFunctions::setServiceStartMode(const QString& name, ServiceStartMode startMode)
{
	if (isValidServiceName(name) == false)
	{
		return false;
	}

	// systemd has no start mode of its own that forbids starting an enabled unit by hand without
	// masking it, and masking fails for units in the administrator's directory, so Disabled and
	// Manual both keep the service from starting at boot
	const auto action = startMode == ServiceStartMode::Auto ? QStringLiteral("enable") : QStringLiteral("disable");

	return runSystemctl({action, QStringLiteral("--"), unitName(name)});
}



bool LinuxServiceFunctions::runAsService(const QString& name, const ServiceMainEntry& serviceMain)
{
	if (isValidServiceName(name) == false)
	{
		return false;
	}

	if (serviceMain == nullptr)
	{
		qCritical() << "no service main function for service" << name;
		return false;
	}

	// systemd runs the service in the foreground, so there is nothing to attach to first
	qInfo() << "running as service" << name;
	serviceMain();

	return true;
}



void LinuxServiceFunctions::superviseServers()
{
	LinuxServerSupervisor supervisor;
	supervisor.run();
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



QString LinuxServiceFunctions::unitFileContent(const QString& filePath, const QString& displayName)
{
	for (const auto& value : {filePath, displayName})
	{
		if (value.size() > MaxUnitValueLength)
		{
			qWarning() << "unit value too long:" << value.size();
			return {};
		}
		for (const auto character : value)
		{
			// a line break would start a setting of its own
			if (character.unicode() < 0x20 || character.unicode() == 0x7f)
			{
				qWarning() << "control character in unit value" << value;
				return {};
			}
		}
	}

	if (QDir::isAbsolutePath(filePath) == false)
	{
		qWarning() << "service program path is not absolute:" << filePath;
		return {};
	}

	// systemd refuses to run programs with quotes or backslashes in their paths
	if (filePath.contains(QLatin1Char('"')) || filePath.contains(QLatin1Char('\'')) || filePath.contains(QLatin1Char('\\')))
	{
		qWarning() << "service program path holds characters that systemd does not accept:" << filePath;
		return {};
	}

	// a backslash at the end of a line would join the next line to the description
	if (displayName.contains(QLatin1Char('\\')))
	{
		qWarning() << "service display name holds a backslash:" << displayName;
		return {};
	}

	auto description = displayName.trimmed();
	description.replace(QLatin1Char('%'), QStringLiteral("%%"));

	return QStringLiteral("[Unit]\n"
						  "Description=%1\n"
						  "Wants=network-online.target\n"
						  "After=network-online.target systemd-logind.service\n"
						  "\n"
						  "[Service]\n"
						  "Type=simple\n"
						  "ExecStart=%2\n"
						  "Restart=on-failure\n"
						  "RestartSec=10\n"
						  "KillMode=mixed\n"
						  "TimeoutStopSec=20\n"
						  "\n"
						  "[Install]\n"
						  "WantedBy=multi-user.target\n")
		.arg(description, escapeUnitValue(filePath));
}



QString LinuxServiceFunctions::unitName(const QString& name)
{
	return name.endsWith(QLatin1String(".service")) ? name : name + QStringLiteral(".service");
}



bool LinuxServiceFunctions::runSystemctl(const QStringList& arguments, int timeout)
{
	const auto program = systemctlProgram();
	if (program.isEmpty())
	{
		return false;
	}

	const auto exitCode = ProcessHelper(program, arguments, timeout).run();
	if (exitCode != 0)
	{
		qCritical() << "systemctl" << arguments << "failed with exit code" << exitCode;
		return false;
	}

	return true;
}



QString LinuxServiceFunctions::unitFilePath(const QString& name) const
{
	return m_unitDirectory + QLatin1Char('/') + unitName(name);
}



QString LinuxServiceFunctions::escapeUnitValue(const QString& value)
{
	// one quoted word, so blanks stay inside; systemd expands specifiers in it, not variables
	auto escaped = value;
	escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));

	return QLatin1Char('"') + escaped + QLatin1Char('"');
}
