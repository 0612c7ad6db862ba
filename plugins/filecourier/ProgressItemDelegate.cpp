#include <QApplication>
#include <QStyle>

#include "ProgressItemDelegate.h"

ProgressItemDelegate::ProgressItemDelegate(QObject* parent) :
	QStyledItemDelegate(parent)
{
}



int ProgressItemDelegate::progressValue(const QVariant& data)
{
	return data.isValid() ? qBound(0, data.toInt(), 100) : 0;
}



void ProgressItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
	const auto progress = progressValue(index.data(Qt::DisplayRole));

	QStyleOptionViewItem itemOption(option);
	initStyleOption(&itemOption, index);
	auto* style = option.widget ? option.widget->style() : QApplication::style();
	style->drawPrimitive(QStyle::PE_PanelItemViewItem, &itemOption, painter, option.widget);

	QStyleOptionProgressBar progressBarOption;
	progressBarOption.state = option.state | QStyle::State_Horizontal;
	progressBarOption.rect = option.rect.adjusted(Margin, Margin, -Margin, -Margin);
	progressBarOption.fontMetrics = option.fontMetrics;
	progressBarOption.minimum = 0;
	progressBarOption.maximum = 100;
	progressBarOption.progress = progress;
	progressBarOption.text = QStringLiteral("%1%").arg(progress);
	progressBarOption.textVisible = true;
	progressBarOption.textAlignment = Qt::AlignCenter;

	style->drawControl(QStyle::CE_ProgressBar, &progressBarOption, painter, option.widget);
}



QSize ProgressItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
	auto size = QStyledItemDelegate::sizeHint(option, index);
	size.setHeight(qMax(size.height(), MinimumHeight));
	return size;
}
