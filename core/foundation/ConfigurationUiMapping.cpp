#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "ConfigurationUiMapping.h"

namespace Configuration {

namespace {

// colours that look lighter than this grey get black names on them, darker ones white names
constexpr int ButtonTextGreyThreshold = 128;

}

void UiMapping::setFlags(QObject* widget, Property::Flags flags)
{
	widget->setProperty(FlagsPropertyName, QVariant::fromValue(flags));
}



Property::Flags UiMapping::flags(const QObject* widget)
{
	const auto value = widget->property(FlagsPropertyName);
	if (value.canConvert<Property::Flags>() == false)
	{
		return {};
	}

	return value.value<Property::Flags>();
}



void UiMapping::initWidgetFromProperty(const TypedProperty<bool>& property, QCheckBox* widget)
{
	widget->setChecked(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<bool>& property, QGroupBox* widget)
{
	widget->setChecked(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<bool>& property, QRadioButton* widget)
{
	widget->setChecked(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<int>& property, QComboBox* widget)
{
	widget->setCurrentIndex(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<int>& property, QSpinBox* widget)
{
	widget->setValue(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<QString>& property, QComboBox* widget)
{
	widget->setCurrentText(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<QString>& property, QLineEdit* widget)
{
	widget->setText(property.value());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<QUuid>& property, QComboBox* widget)
{
	// compared as text, so that item data kept as text has to match exactly, case included
	const auto uuid = property.value().toString();

	for (int index = 0; index < widget->count(); ++index)
	{
		if (widget->itemData(index).toString() == uuid)
		{
			widget->setCurrentIndex(index);
			return;
		}
	}

	widget->setCurrentIndex(-1);
}



void UiMapping::initWidgetFromProperty(const TypedProperty<Password>& property, QLineEdit* widget)
{
	widget->setEchoMode(QLineEdit::Password);

	const auto password = property.value();
	if (password.encrypted().isEmpty())
	{
		widget->clear();
		return;
	}

	// a text that does not decrypt shows as no password; the crypto core has logged why
	const auto plainText = password.plainText();
	widget->setText(plainText.has_value() ? QString::fromUtf8(plainText->toByteArray()) : QString());
}



void UiMapping::initWidgetFromProperty(const TypedProperty<QColor>& property, QPushButton* widget)
{
	setButtonColor(widget, property.value());
}



void UiMapping::connectWidgetToProperty(const TypedProperty<bool>& property, QCheckBox* widget)
{
	QObject::connect(widget, &QCheckBox::toggled, property.lambdaContext(),
					 [&property](bool checked) { property.setValue(checked); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<bool>& property, QGroupBox* widget)
{
	QObject::connect(widget, &QGroupBox::toggled, property.lambdaContext(),
					 [&property](bool checked) { property.setValue(checked); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<bool>& property, QRadioButton* widget)
{
	QObject::connect(widget, &QRadioButton::toggled, property.lambdaContext(),
					 [&property](bool checked) { property.setValue(checked); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<int>& property, QComboBox* widget)
{
	QObject::connect(widget, &QComboBox::currentIndexChanged, property.lambdaContext(),
					 [&property](int index) { property.setValue(index); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<int>& property, QSpinBox* widget)
{
	QObject::connect(widget, &QSpinBox::valueChanged, property.lambdaContext(),
					 [&property](int value) { property.setValue(value); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<QString>& property, QComboBox* widget)
{
	QObject::connect(widget, &QComboBox::currentTextChanged, property.lambdaContext(),
					 [&property](const QString& text) { property.setValue(text); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<QString>& property, QLineEdit* widget)
{
	QObject::connect(widget, &QLineEdit::textChanged, property.lambdaContext(),
					 [&property](const QString& text) { property.setValue(text); });
}



void UiMapping::connectWidgetToProperty(const TypedProperty<QUuid>& property, QComboBox* widget)
{
	// no current item (a stored uuid that no item carries) is no choice: the stored one stays
	QObject::connect(widget, &QComboBox::currentIndexChanged, property.lambdaContext(), [&property, widget](int index) {
		if (index >= 0)
		{
			property.setValue(widget->itemData(index).toUuid());
		}
	});
}



void UiMapping::connectWidgetToProperty(const TypedProperty<Password>& property, QLineEdit* widget)
{
	// whoever looks at the screen must not read the password off the page
	widget->setEchoMode(QLineEdit::Password);

	QObject::connect(widget, &QLineEdit::textChanged, property.lambdaContext(), [&property](const QString& text) {
		property.setValue(Password::fromPlainText(CryptoCore::PlaintextPassword(text.toUtf8())));
	});
}



void UiMapping::connectWidgetToProperty(const TypedProperty<QColor>& property, QPushButton* widget)
{
	QObject::connect(widget, &QPushButton::clicked, property.lambdaContext(), [&property, widget]() {
		const QPointer<QPushButton> button(widget);
		const QPointer<QColorDialog> dialog(new QColorDialog(widget->palette().button().color(), widget));

		// the dialog runs its own event loop, in which the button may go away and take the dialog along
		const auto accepted = dialog->exec() == QDialog::Accepted && dialog && button;
		if (accepted)
		{
			const auto color = dialog->selectedColor();
			property.setValue(color);
			setButtonColor(button, color);
		}

		delete dialog;
	});
}



void UiMapping::setButtonColor(QPushButton* button, const QColor& color)
{
	// A style sheet's background for buttons paints over the palette, and the button's own sheet wins
	// over the application's. The colour's name says what a colour as pale as the page around it is.
	const auto textColor = qGray(color.rgb()) >= ButtonTextGreyThreshold ? QColor(Qt::black) : QColor(Qt::white);
	button->setStyleSheet(QStringLiteral("QPushButton { background-color: rgba(%1, %2, %3, %4); color: %5; }")
							  .arg(color.red())
							  .arg(color.green())
							  .arg(color.blue())
							  .arg(color.alpha())
							  .arg(textColor.name()));
	button->setText(color.name());

	// a style sheet sets the palette when it polishes the widget, which would replace the colour later
	button->ensurePolished();

	auto palette = button->palette();
	palette.setBrush(QPalette::Button, QBrush(color, Qt::SolidPattern));
	button->setPalette(palette);
}

}
