#include <QAbstractItemView>

#include "ScreenshotNameDelegate.h"

namespace {

// between the parts of a screenshot's name: user, computer, date and time
constexpr QChar PartSeparator(u'_');
// a break opportunity that shows nothing
constexpr QChar ZeroWidthSpace(0x200B);

}


QString ScreenshotNameDelegate::breakableName(const QString& name)
{
	QString text;
	text.reserve(name.size() * 2);
	for (const auto character : name)
	{
		text.append(character);
		if (character == PartSeparator)
		{
			text.append(ZeroWidthSpace);
		}
	}
	return text;
}



QSize ScreenshotNameDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
	// the style wraps the text to the width of the option's rectangle, which the view leaves unset
	auto wrapped = option;
	if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
	{
		wrapped.rect.setWidth(view->viewport()->width());
	}
	return QStyledItemDelegate::sizeHint(wrapped, index);
}



void ScreenshotNameDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
	QStyledItemDelegate::initStyleOption(option, index);

	option->text = breakableName(option->text);
	option->features |= QStyleOptionViewItem::WrapText;
}
