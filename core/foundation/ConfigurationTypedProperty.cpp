#include "ConfigurationTypedProperty.h"

namespace Configuration {

Password PropertyValue<Password>::fromVariant(const QVariant& value)
{
	return Password::fromEncrypted(value.toString());
}



QVariant PropertyValue<Password>::toVariant(const Password& value)
{
	return value.encrypted();
}



template class TypedProperty<bool>;
template class TypedProperty<int>;
template class TypedProperty<QString>;
template class TypedProperty<QStringList>;
template class TypedProperty<QUuid>;
template class TypedProperty<QColor>;
template class TypedProperty<QJsonArray>;
template class TypedProperty<QJsonObject>;
template class TypedProperty<Password>;
template class TypedProperty<TalvoCore::ApplicationVersion>;

}
