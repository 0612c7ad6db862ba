// One predefined application (its command lines) or website (its URL as typed), and the helpers on the
// JSON arrays that hold them.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

class PredefinedEntry
{
public:
	enum Type {
		None = 0,
		Application = 1,
		Website = 2
	};

	// a null uid is replaced by a new one
	PredefinedEntry(int type, const QString& name, const QString& path, const QUuid& uid = {});
	// reads what is there: missing keys give a zero type, empty texts and a null uid
	explicit PredefinedEntry(const QJsonObject& object);

	QJsonObject toJson() const;

	int type() const
	{
		return m_type;
	}

	const QString& name() const
	{
		return m_name;
	}

	const QString& path() const
	{
		return m_path;
	}

	const QUuid& uid() const
	{
		return m_uid;
	}

	bool operator==(const PredefinedEntry& other) const
	{
		return m_uid == other.m_uid;
	}

	static void removeEntries(QJsonArray& array, const QUuid& uid);
	static bool entryNameExists(const QJsonArray& array, const QString& name);

private:
	int m_type{None};
	QString m_name;
	QString m_path;
	QUuid m_uid;

};
