// Widens the popup of every combo box in the application to its longest entry as the popup opens, so that
// no entry is cut off: a combo box drawn by a style sheet opens a list only as wide as itself.
#pragma once

#include <QObject>

class ComboBoxPopupFitter : public QObject
{
	Q_OBJECT
public:
	explicit ComboBoxPopupFitter(QObject* parent = nullptr);

protected:
	bool eventFilter(QObject* watched, QEvent* event) override;

};
