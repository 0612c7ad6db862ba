#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include "ComboBoxPopupFitter.h"

namespace {

// between an entry's icon and its text, as the combo box itself keeps it
constexpr int IconSpacing = 4;

}

ComboBoxPopupFitter::ComboBoxPopupFitter(QObject* parent) :
	QObject(parent)
{
	qApp->installEventFilter(this);
}



bool ComboBoxPopupFitter::eventFilter(QObject* watched, QEvent* event)
{
	// the popup gets its show event before it is mapped: widened now, it never shows cut off
	if (event->type() != QEvent::Show || watched->isWidgetType() == false)
	{
		return false;
	}

	auto* popup = static_cast<QWidget*>(watched);
	auto* comboBox = qobject_cast<QComboBox*>(popup->parentWidget());
	if (comboBox == nullptr || popup->isWindow() == false)
	{
		return false;
	}

	auto* view = comboBox->view();
	if (view == nullptr || view->window() != popup)
	{
		return false;
	}

	// A delegate that draws the entries as menu items sizes them around the room it is offered, as menus
	// do: it is offered the room of the text and the icon.
	const auto* model = comboBox->model();
	const auto fontMetrics = comboBox->fontMetrics();
	const auto iconWidth = comboBox->iconSize().width() + IconSpacing;
	QStyleOptionViewItem option;
	option.initFrom(view);
	option.widget = view;
	option.font = comboBox->font();
	option.decorationSize = comboBox->iconSize();
	int entryWidth = 0;
	for (int row = 0; row < model->rowCount(comboBox->rootModelIndex()); ++row)
	{
		const auto index = model->index(row, comboBox->modelColumn(), comboBox->rootModelIndex());
		const auto hasIcon = index.data(Qt::DecorationRole).isNull() == false;
		option.rect = QRect(0, 0, fontMetrics.horizontalAdvance(index.data().toString()) + (hasIcon ? iconWidth : 0),
							fontMetrics.height());
		entryWidth = qMax(entryWidth, comboBox->itemDelegate()->sizeHint(option, index).width());
	}

	const auto margins = view->contentsMargins();
	auto width = entryWidth + margins.left() + margins.right();
	if (comboBox->count() > comboBox->maxVisibleItems())
	{
		width += view->verticalScrollBar()->sizeHint().width();
	}
	// set on every opening, as the entries may have changed since the last one
	view->setMinimumWidth(width);
	if (popup->layout())
	{
		popup->layout()->activate();
	}

	// the combo box placed the popup for its narrower width
	if (const auto* screen = comboBox->screen())
	{
		const auto available = screen->availableGeometry();
		auto geometry = popup->geometry();
		if (geometry.right() > available.right())
		{
			geometry.moveRight(available.right());
		}
		if (geometry.left() < available.left())
		{
			geometry.moveLeft(available.left());
		}
		popup->move(geometry.topLeft());
	}

	return false;
}
