// What the configuration load benchmark takes as the settings library reading a file: every key and its value.
#pragma once

#include <QSettings>

// The characters of all values read, -1 when the settings library reported an error.
inline qsizetype readEveryValue(const QString& path)
{
	const QSettings settings(path, QSettings::IniFormat);
	qsizetype characters = 0;
	const auto keys = settings.allKeys();
	for (const auto& key : keys)
	{
		characters += settings.value(key).toString().size();
	}
	return settings.status() == QSettings::NoError ? characters : -1;
}
