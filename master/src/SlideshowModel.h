// The slideshow's view of the monitored computers: exactly one passes at a time, served as its full
// screen at the panel's size, and the timer moves on to the next connected computer.
#pragma once

#include <QSortFilterProxyModel>
#include <QTimer>
#include <QWeakPointer>

#include "ComputerControlInterface.h"

class SlideshowModel : public QSortFilterProxyModel
{
	Q_OBJECT
public:
	SlideshowModel(QAbstractItemModel* sourceModel, QObject* parent = nullptr);

	void setIconSize(const QSize& size);
	void setRunning(bool running, int duration);

	bool isRunning() const
	{
		return m_timer.isActive();
	}

	int duration() const
	{
		return m_timer.interval();
	}

	int currentRow() const
	{
		return m_currentRow;
	}

	ComputerControlInterface::Pointer currentControlInterface() const
	{
		return m_currentControlInterface.toStrongRef();
	}

	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

public Q_SLOTS:
	void showPrevious();
	void showNext();
	void setCurrentRow(int row);

protected:
	bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
	void step(int direction);
	bool isShowable() const;

	QSize m_iconSize{-1, -1};
	QTimer m_timer;
	int m_currentRow{0};
	QWeakPointer<ComputerControlInterface> m_currentControlInterface;

};
