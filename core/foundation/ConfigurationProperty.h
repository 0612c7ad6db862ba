// One declared setting: a value of a configuration object named by key and parent key, with default and flags.
#pragma once

#include <QObject>
#include <QVariant>

#include "TalvoCoreExport.h"

namespace Configuration {

class Object;
class Proxy;

class TALVO_CORE_EXPORT Property : public QObject
{
	Q_OBJECT
public:
	enum class Flag {
		Standard = 0x01,
		Advanced = 0x02,
		Hidden = 0x04,
		Legacy = 0x08
	};
	Q_DECLARE_FLAGS(Flags, Flag)
	Q_FLAG(Flags)

	Property(Object* object, const QString& key, const QString& parentKey, const QVariant& defaultValue,
			 Flags flags = Flag::Standard);
	Property(Proxy* proxy, const QString& key, const QString& parentKey, const QVariant& defaultValue,
			 Flags flags = Flag::Standard);

	QVariant variantValue() const;
	void setVariantValue(const QVariant& value) const;

	// Context of connections made on behalf of the property, so they end with its object or proxy.
	QObject* lambdaContext() const;

	static Property* find(QObject* parent, const QString& key, const QString& parentKey);

	const QString& key() const
	{
		return m_key;
	}

	const QString& parentKey() const
	{
		return m_parentKey;
	}

	const QVariant& defaultValue() const
	{
		return m_defaultValue;
	}

	Flags flags() const
	{
		return m_flags;
	}

private:
	Object* m_object;
	Proxy* m_proxy;
	const QString m_key;
	const QString m_parentKey;
	const QVariant m_defaultValue;
	const Flags m_flags;

};

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Configuration::Property::Flags)
