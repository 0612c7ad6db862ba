// Draws an item view's number as a progress bar from 0 to 100 %.
#pragma once

#include <QStyledItemDelegate>

class ProgressItemDelegate : public QStyledItemDelegate
{
	Q_OBJECT
public:
	static constexpr int MinimumHeight = 24;
	static constexpr int Margin = 4;

	explicit ProgressItemDelegate(QObject* parent = nullptr);

	// The value drawn for an item's display data: clamped to 0 to 100, 0 without data.
	static int progressValue(const QVariant& data);

	void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
	QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

};
