// One entry of a search result: its DN and the raw values of its attributes.
#pragma once

#include <QByteArrayList>
#include <QMap>
#include <QString>

namespace LdapCore {

class Object
{
public:
	using Attributes = QMap<QString, QByteArrayList>;

	Object() = default;
	Object(const QString& dn, const Attributes& attributes) :
		m_dn(dn),
		m_attributes(attributes)
	{
	}

	const QString& dn() const
	{
		return m_dn;
	}

	const Attributes& attributes() const
	{
		return m_attributes;
	}

	// Names compare exactly; empty when the entry has no such attribute.
	QByteArrayList values(const QString& attribute) const
	{
		return m_attributes.value(attribute);
	}

private:
	QString m_dn;
	Attributes m_attributes;

};

}
