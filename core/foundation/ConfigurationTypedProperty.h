// A setting read and written as a value of type T, plus the helpers that declare settings compactly.
#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <type_traits>

#include "ConfigurationPassword.h"
#include "ConfigurationProperty.h"
#include "TalvoCore.h"

namespace Configuration {

// How values of type T are kept in a configuration object's data.
template<typename T>
struct PropertyValue
{
	static T fromVariant(const QVariant& value)
	{
		return value.value<T>();
	}

	static QVariant toVariant(const T& value)
	{
		return QVariant::fromValue(value);
	}
};

// A password is kept as its encrypted text.
template<>
struct TALVO_CORE_EXPORT PropertyValue<Password>
{
	static Password fromVariant(const QVariant& value);
	static QVariant toVariant(const Password& value);
};


template<typename T>
class TypedProperty : public Property
{
public:
	TypedProperty(Object* object, const QString& key, const QString& parentKey, const T& defaultValue,
				  Flags flags = Flag::Standard) :
		Property(object, key, parentKey, PropertyValue<T>::toVariant(defaultValue), flags)
	{
	}

	TypedProperty(Proxy* proxy, const QString& key, const QString& parentKey, const T& defaultValue,
				  Flags flags = Flag::Standard) :
		Property(proxy, key, parentKey, PropertyValue<T>::toVariant(defaultValue), flags)
	{
	}

	// Takes the default as a variant, for example QVariant() for a setting without any default;
	// only an actual QVariant selects these, so literals still convert to T.
	template<typename V, std::enable_if_t<std::is_same_v<V, QVariant>, bool> = true>
	TypedProperty(Object* object, const QString& key, const QString& parentKey, const V& defaultValue,
				  Flags flags = Flag::Standard) :
		Property(object, key, parentKey, defaultValue, flags)
	{
	}

	template<typename V, std::enable_if_t<std::is_same_v<V, QVariant>, bool> = true>
	TypedProperty(Proxy* proxy, const QString& key, const QString& parentKey, const V& defaultValue,
				  Flags flags = Flag::Standard) :
		Property(proxy, key, parentKey, defaultValue, flags)
	{
	}

	~TypedProperty() override = default;

	T value() const
	{
		return PropertyValue<T>::fromVariant(variantValue());
	}

	void setValue(const T& value) const
	{
		setVariantValue(PropertyValue<T>::toVariant(value));
	}

};

TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<bool>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<int>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<QString>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<QStringList>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<QUuid>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<QColor>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<QJsonArray>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<QJsonObject>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<Password>)
TALVO_CORE_EXTERN_TEMPLATE(class TALVO_CORE_EXPORT TypedProperty<TalvoCore::ApplicationVersion>)

}

// Declares one setting inside a class derived from Configuration::Object or Configuration::Proxy:
// the getter, the setter, the accessor get##Property() for widget binding and the member holding
// the property. Leaves the class in a private section.
#define TALVO_DECLARE_CONFIG_PROPERTY(type, get, set, key, parentKey, defaultValue, flag) \
public: \
	type get() const \
	{ \
		return m_##get->value(); \
	} \
	void set(const type& newValue) \
	{ \
		m_##get->setValue(newValue); \
	} \
	const Configuration::TypedProperty<type>& get##Property() const \
	{ \
		return *m_##get; \
	} \
private: \
	Configuration::TypedProperty<type>* m_##get{nullptr};

// Creates the property of one setting in the constructor of the class that declares it; flag is
// a name of Configuration::Property::Flag (Standard, Advanced, Hidden or Legacy).
#define TALVO_INIT_CONFIG_PROPERTY(type, get, set, key, parentKey, defaultValue, flag) \
	m_##get = new Configuration::TypedProperty<type>(this, QStringLiteral(key), QStringLiteral(parentKey), \
													 defaultValue, Configuration::Property::Flag::flag);
