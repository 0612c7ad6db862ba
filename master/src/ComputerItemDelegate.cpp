#include <QApplication>
#include <QIcon>
#include <QPainter>

#include "ComputerItemDelegate.h"
#include "ComputerListModel.h"
#include "FeatureManager.h"

ComputerItemDelegate::ComputerItemDelegate(bool fullLengthLabels, QObject* parent) :
	QStyledItemDelegate(parent),
	m_fullLengthLabels(fullLengthLabels)
{
	// rendered once: painting only looks them up
	for (const auto& feature : TalvoCore::featureManager().features())
	{
		if (feature.testFlag(Feature::Flag::Master) && feature.iconUrl().isEmpty() == false)
		{
			m_featurePixmaps[feature.uid()] =
				QIcon(feature.iconUrl()).pixmap(QSize(FeatureIconSize, FeatureIconSize), QIcon::Normal, QIcon::On);
		}
	}
}



void ComputerItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
	QStyledItemDelegate::paint(painter, option, index);

	if (index.isValid())
	{
		drawFeatureIcons(painter, option.rect.topLeft(),
						 index.data(ComputerListModel::ControlInterfaceRole).value<ComputerControlInterface::Pointer>());
	}
}



QSize ComputerItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
	auto item = option;
	auto* style = QApplication::style();

	if (m_fullLengthLabels && index.model() != nullptr)
	{
		// every item as large as the largest label
		const auto* model = index.model();
		QSize largest(-1, -1);
		for (int row = 0; row < model->rowCount(); ++row)
		{
			initStyleOption(&item, model->index(row, 0));
			const auto size = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), nullptr);
			largest = largest.expandedTo(size);
		}
		return largest;
	}

	initStyleOption(&item, index);
	const auto size = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), nullptr);
	return {std::min(size.width(), option.decorationSize.width()), size.height()};
}



void ComputerItemDelegate::drawFeatureIcons(QPainter* painter, QPoint corner,
											const ComputerControlInterface::Pointer& controlInterface) const
{
	if (painter == nullptr || controlInterface.isNull() ||
		controlInterface->state() != ComputerControlInterface::State::Connected)
	{
		return;
	}

	QList<QPixmap> pixmaps;
	for (const auto& featureUid : controlInterface->activeFeatures())
	{
		const auto pixmap = m_featurePixmaps.constFind(featureUid);
		if (pixmap != m_featurePixmaps.constEnd())
		{
			pixmaps.append(*pixmap);
		}
	}
	if (pixmaps.isEmpty())
	{
		return;
	}

	painter->save();
	painter->setRenderHint(QPainter::Antialiasing);
	painter->setBrush(QColor(255, 255, 255, BadgeBackgroundAlpha));
	painter->setPen(QColor::fromRgb(BadgeBorderColor));
	const auto x = corner.x() + BadgeMargin;
	const auto y = corner.y() + BadgeMargin;
	painter->drawRoundedRect(QRect(x, y, BadgeIconStep * int(pixmaps.size()), FeatureIconSize), BadgeCornerRadius,
							 BadgeCornerRadius, Qt::AbsoluteSize);
	for (int k = 0; k < pixmaps.size(); ++k)
	{
		painter->drawPixmap(x + BadgeIconStep * k, y, pixmaps[k]);
	}
	painter->restore();
}
