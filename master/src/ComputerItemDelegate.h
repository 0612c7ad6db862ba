// Paints one computer of a monitoring view, with a badge of its active features' icons over the
// thumbnail's corner, and sizes the items: all as wide as the longest label, or at most the thumbnail.
#pragma once

#include <QMap>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QUuid>

#include "ComputerControlInterface.h"

class ComputerItemDelegate : public QStyledItemDelegate
{
	Q_OBJECT
public:
	static constexpr int FeatureIconSize = 32;
	static constexpr int BadgeMargin = 8;
	static constexpr int BadgeIconStep = 36;
	static constexpr int BadgeCornerRadius = 6;
	static constexpr int BadgeBackgroundAlpha = 192;
	static constexpr QRgb BadgeBorderColor = 0xff198cb3;

	ComputerItemDelegate(bool fullLengthLabels, QObject* parent = nullptr);

	void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
	QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

	void drawFeatureIcons(QPainter* painter, QPoint corner, const ComputerControlInterface::Pointer& controlInterface) const;

private:
	QMap<QUuid, QPixmap> m_featurePixmaps;
	bool m_fullLengthLabels;

};
