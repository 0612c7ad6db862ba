// Configuration files for tests and benchmarks: settings and JSON files of many keys, and configuration
// paths that lead to anything but a regular file.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConfigurationFiles {

// Where the keys go: all into one group (the case where every write used to copy the group),
// all at the top level, or a hundred to a group, two levels deep.
enum class Layout {
	OneGroup,
	TopLevel,
	NestedGroups
};

constexpr int KeysPerNestedGroup = 100;

inline QString keyName(int index)
{
	return QStringLiteral("Key%1").arg(index);
}

inline QString valueOf(int index)
{
	return QStringLiteral("value %1").arg(index);
}

// The group path (slashes, no leading one) that holds key number index.
inline QString parentKeyOf(Layout layout, int index)
{
	switch (layout)
	{
	case Layout::OneGroup: return QStringLiteral("Bulk");
	case Layout::TopLevel: return {};
	case Layout::NestedGroups:
		return QStringLiteral("Nested/Group%1").arg(index / KeysPerNestedGroup);
	}
	return {};
}

// INI text as the settings library writes it, to append to a settings file; the top-level keys
// sit in its "General" section.
inline QByteArray settingsText(int count, Layout layout)
{
	QByteArray text;
	text.reserve(qsizetype(count) * 24);
	QString currentGroup = QStringLiteral("-");
	for (int index = 0; index < count; ++index)
	{
		const auto group = parentKeyOf(layout, index);
		if (group != currentGroup)
		{
			text += '\n' + (group.isEmpty() ? QByteArray("[General]") : '[' + group.toUtf8() + ']') + '\n';
			currentGroup = group;
		}
		text += keyName(index).toUtf8() + '=' + valueOf(index).toUtf8() + '\n';
	}
	return text;
}

// A JSON store's file with the same keys, each group an object.
inline QByteArray jsonText(int count, Layout layout)
{
	QMap<QString, QVariantMap> groups;
	for (int index = 0; index < count; ++index)
	{
		groups[parentKeyOf(layout, index)].insert(keyName(index), valueOf(index));
	}

	const std::function<void(QVariantMap&, QStringList, const QVariantMap&)> insert =
		[&insert](QVariantMap& level, QStringList path, const QVariantMap& entries) {
			if (path.isEmpty())
			{
				level.insert(entries);
				return;
			}
			auto child = level.value(path.first()).toMap();
			insert(child, path.mid(1), entries);
			level.insert(path.first(), child);
		};

	QVariantMap tree;
	for (auto it = groups.constBegin(); it != groups.constEnd(); ++it)
	{
		insert(tree, it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts), it.value());
	}
	return QJsonDocument(QJsonObject::fromVariantMap(tree)).toJson(QJsonDocument::Indented);
}

inline bool appendTo(const QString& fileName, const QByteArray& data)
{
	QDir().mkpath(QFileInfo(fileName).absolutePath());
	QFile file(fileName);
	return file.open(QFile::Append) && file.write(data) == data.size();
}

inline bool writeFile(const QString& fileName, const QByteArray& data)
{
	QDir().mkpath(QFileInfo(fileName).absolutePath());
	QFile file(fileName);
	return file.open(QFile::WriteOnly | QFile::Truncate) && file.write(data) == data.size();
}

// What stands at a configuration path in place of a regular file.
enum class Unreadable {
	Fifo,
	LinkLoop,
	// a link to /dev/zero, which never ends
	DeviceLink,
	Directory,
	// a chain of links longer than the stores follow, ending at a regular file
	LongLinkChain
};

constexpr int LongLinkChainLength = 12;

// Every kind, with the name a test row gives it.
inline QList<QPair<const char*, Unreadable>> unreadableKinds()
{
	return {
		{"FIFO", Unreadable::Fifo},
		{"link loop", Unreadable::LinkLoop},
		{"link to /dev/zero", Unreadable::DeviceLink},
		{"directory", Unreadable::Directory},
		{"too many links", Unreadable::LongLinkChain},
	};
}

// Replaces whatever is at path; false when it could not.
inline bool makeUnreadable(const QString& path, Unreadable kind)
{
	QFile::remove(path);
	QDir(path).removeRecursively();
	QDir().mkpath(QFileInfo(path).absolutePath());
	const auto nativePath = QFile::encodeName(path);

	switch (kind)
	{
	case Unreadable::Fifo:
		return ::mkfifo(nativePath.constData(), 0600) == 0;
	case Unreadable::LinkLoop:
		return QFile::link(path + QStringLiteral(".loop"), path) && QFile::link(path, path + QStringLiteral(".loop"));
	case Unreadable::DeviceLink:
		return QFile::link(QStringLiteral("/dev/zero"), path);
	case Unreadable::Directory:
		return QDir().mkpath(path);
	case Unreadable::LongLinkChain:
	{
		auto target = path + QStringLiteral(".target");
		if (writeFile(target, "[General]\nx=1\n") == false)
		{
			return false;
		}
		for (int link = 1; link < LongLinkChainLength; ++link)
		{
			const auto name = path + QStringLiteral(".link%1").arg(link);
			if (QFile::link(target, name) == false)
			{
				return false;
			}
			target = name;
		}
		return QFile::link(target, path);
	}
	}
	return false;
}

// The file type at path itself, without following a link: what an unreadable path must still be afterwards.
inline mode_t entryType(const QString& path)
{
	struct stat status{};
	return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// Lets a reader or writer that blocked on opening the FIFO at path go on, so that a test that found
// it blocked can end.
inline void releaseFifo(const QString& path)
{
	for (const auto flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK})
	{
		const auto descriptor = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
		if (descriptor >= 0)
		{
			::close(descriptor);
		}
	}
}

}

Q_DECLARE_METATYPE(ConfigurationFiles::Layout)
Q_DECLARE_METATYPE(ConfigurationFiles::Unreadable)
