// A list view whose items the teacher may place freely: positions are kept per item uid in grid
// units, survive relayouts, can be snapped to the grid and are exchanged as a JSON array.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QListView>
#include <QUuid>

#include <optional>

class FlexibleListView : public QListView
{
	Q_OBJECT
public:
	// beyond this a position would not fit the item view's pixel coordinates
	static constexpr int MaximumItemCoordinate = 1 << 24;

	explicit FlexibleListView(QWidget* parent = nullptr);

	void setUidRole(int role)
	{
		m_uidRole = role;
	}

	bool flexible() const;
	void setFlexible(bool enabled);

	QJsonArray savePositions() const;
	void loadPositions(const QJsonArray& positions);
	void alignToGrid();

	void doItemsLayout() override;

	// grid cells from viewport pixels and back; out-of-reach values give no position
	QSizeF effectiveGridSize() const;
	QPointF toGridPoint(QPoint position) const;
	std::optional<QPoint> toItemPosition(QPointF gridPoint) const;

	QHash<QUuid, QPointF> positions() const
	{
		return m_positions;
	}

protected:
	void paintEvent(QPaintEvent* event) override;
	bool viewportEvent(QEvent* event) override;
	void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;

private:
	void updatePositions();
	void restorePositions();
	bool paintsItemsOncePerPart(const QRegion& region) const;
	QUuid itemUid(int row) const;

	int m_uidRole{Qt::UserRole};
	QHash<QUuid, QPointF> m_positions;
	QPoint m_lastToolTipPos;

};
