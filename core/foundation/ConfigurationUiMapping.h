// Fills configuration page widgets from typed settings and writes every change of a widget back into its setting.
#pragma once

#include <QComboBox>

#include <type_traits>

#include "ConfigurationTypedProperty.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace Configuration {

// Each connection made here has the property's object or proxy as its context and the widget as its
// sender, so it ends with either of them. Binding one widget twice writes twice per change.
class TALVO_CORE_EXPORT UiMapping
{
public:
	// the dynamic property through which the configurator learns a widget's view mode
	static constexpr auto FlagsPropertyName = "ConfigPropertyFlags";

	UiMapping() = delete;

	static void setFlags(QObject* widget, Property::Flags flags);
	static Property::Flags flags(const QObject* widget);

	static void initWidgetFromProperty(const TypedProperty<bool>& property, QCheckBox* widget);
	static void initWidgetFromProperty(const TypedProperty<bool>& property, QGroupBox* widget);
	static void initWidgetFromProperty(const TypedProperty<bool>& property, QRadioButton* widget);
	static void initWidgetFromProperty(const TypedProperty<int>& property, QComboBox* widget);
	static void initWidgetFromProperty(const TypedProperty<int>& property, QSpinBox* widget);
	static void initWidgetFromProperty(const TypedProperty<QString>& property, QComboBox* widget);
	static void initWidgetFromProperty(const TypedProperty<QString>& property, QLineEdit* widget);
	static void initWidgetFromProperty(const TypedProperty<QUuid>& property, QComboBox* widget);
	static void initWidgetFromProperty(const TypedProperty<Password>& property, QLineEdit* widget);
	static void initWidgetFromProperty(const TypedProperty<QColor>& property, QPushButton* widget);

	static void connectWidgetToProperty(const TypedProperty<bool>& property, QCheckBox* widget);
	static void connectWidgetToProperty(const TypedProperty<bool>& property, QGroupBox* widget);
	static void connectWidgetToProperty(const TypedProperty<bool>& property, QRadioButton* widget);
	static void connectWidgetToProperty(const TypedProperty<int>& property, QComboBox* widget);
	static void connectWidgetToProperty(const TypedProperty<int>& property, QSpinBox* widget);
	static void connectWidgetToProperty(const TypedProperty<QString>& property, QComboBox* widget);
	static void connectWidgetToProperty(const TypedProperty<QString>& property, QLineEdit* widget);
	static void connectWidgetToProperty(const TypedProperty<QUuid>& property, QComboBox* widget);
	static void connectWidgetToProperty(const TypedProperty<Password>& property, QLineEdit* widget);
	static void connectWidgetToProperty(const TypedProperty<QColor>& property, QPushButton* widget);

	// An enumeration's items appear in the combo box in the order of its values.
	template<typename T, std::enable_if_t<std::is_enum_v<T>, bool> = true>
	static void initWidgetFromProperty(const TypedProperty<T>& property, QComboBox* widget)
	{
		widget->setCurrentIndex(static_cast<int>(property.value()));
	}

	template<typename T, std::enable_if_t<std::is_enum_v<T>, bool> = true>
	static void connectWidgetToProperty(const TypedProperty<T>& property, QComboBox* widget)
	{
		QObject::connect(widget, &QComboBox::currentIndexChanged, property.lambdaContext(),
						 [&property](int index) { property.setValue(static_cast<T>(index)); });
	}

private:
	static void setButtonColor(QPushButton* button, const QColor& color);

};

}
