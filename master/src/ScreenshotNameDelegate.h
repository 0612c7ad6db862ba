// Shows the screenshot panel's file names whole: a name too long for the list's width wraps onto further
// lines between the parts of the name (user, computer, date, time), instead of being cut short.
#pragma once

#include <QStyledItemDelegate>

class ScreenshotNameDelegate : public QStyledItemDelegate
{
	Q_OBJECT
public:
	using QStyledItemDelegate::QStyledItemDelegate;

	// The name as shown: the model keeps the file name itself, which names the file.
	static QString breakableName(const QString& name);

	QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
	void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

};
