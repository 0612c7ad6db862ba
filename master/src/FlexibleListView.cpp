#include <QCursor>
#include <QHelpEvent>
#include <QJsonObject>
#include <QPaintEvent>

#include <cmath>

#include "FlexibleListView.h"

FlexibleListView::FlexibleListView(QWidget* parent) :
	QListView(parent)
{
	connect(this, &QListView::indexesMoved, this, &FlexibleListView::updatePositions);
}



bool FlexibleListView::flexible() const
{
	return movement() == QListView::Free;
}



void FlexibleListView::setFlexible(bool enabled)
{
	setMovement(enabled ? QListView::Free : QListView::Static);
	doItemsLayout();
}



QJsonArray FlexibleListView::savePositions() const
{
	QJsonArray positions;
	for (auto it = m_positions.constBegin(); it != m_positions.constEnd(); ++it)
	{
		positions.append(QJsonObject{{QStringLiteral("uid"), it.key().toString(QUuid::WithBraces)},
									 {QStringLiteral("x"), it.value().x()},
									 {QStringLiteral("y"), it.value().y()}});
	}
	return positions;
}



void FlexibleListView::loadPositions(const QJsonArray& positions)
{
	m_positions.clear();
	for (const auto& value : positions)
	{
		const auto object = value.toObject();
		const auto uid = QUuid::fromString(object.value(QStringLiteral("uid")).toString());
		if (uid.isNull() == false)
		{
			m_positions[uid] = QPointF(object.value(QStringLiteral("x")).toDouble(),
									   object.value(QStringLiteral("y")).toDouble());
		}
	}
}



void FlexibleListView::alignToGrid()
{
	if (model() == nullptr)
	{
		return;
	}

	for (int row = 0; row < model()->rowCount(); ++row)
	{
		const auto uid = itemUid(row);
		const auto stored = m_positions.constFind(uid);
		if (uid.isNull() || stored == m_positions.constEnd())
		{
			continue;
		}
		// std::round takes halves away from zero
		const QPointF aligned(std::max(0.0, std::round(stored->x())), std::max(0.0, std::round(stored->y())));
		const auto position = toItemPosition(aligned);
		if (position.has_value() == false)
		{
			qWarning() << Q_FUNC_INFO << "skipping the position" << *stored << "of" << uid;
			continue;
		}
		m_positions[uid] = aligned;
		setPositionForIndex(*position, model()->index(row, 0));
	}
}



void FlexibleListView::doItemsLayout()
{
	QListView::doItemsLayout();

	if (flexible())
	{
		restorePositions();
	}
}



QSizeF FlexibleListView::effectiveGridSize() const
{
	const auto spacing = qreal(this->spacing());
	if (model() != nullptr && model()->rowCount() > 0)
	{
		qreal width = 0;
		qreal height = 0;
		for (int row = 0; row < model()->rowCount(); ++row)
		{
			const auto rect = rectForIndex(model()->index(row, 0));
			width = std::max<qreal>(width, rect.width());
			height = std::max<qreal>(height, rect.height());
		}
		return {width + spacing, height + spacing};
	}

	if (iconSize().width() > 0 && iconSize().height() > 0)
	{
		return {iconSize().width() + spacing, iconSize().height() + spacing};
	}
	return {spacing + 1, spacing + 1};
}



QPointF FlexibleListView::toGridPoint(QPoint position) const
{
	const auto grid = effectiveGridSize();
	return {(position.x() - spacing()) / grid.width(), (position.y() - spacing()) / grid.height()};
}



std::optional<QPoint> FlexibleListView::toItemPosition(QPointF gridPoint) const
{
	const auto grid = effectiveGridSize();
	const auto x = std::trunc(grid.width() * gridPoint.x());
	const auto y = std::trunc(grid.height() * gridPoint.y());
	// a stored position may come from a hand-edited file: never convert what an int cannot hold
	if (std::isfinite(x) == false || std::isfinite(y) == false || x > MaximumItemCoordinate || y > MaximumItemCoordinate)
	{
		return std::nullopt;
	}
	return QPoint(spacing() + int(std::max(0.0, x)), spacing() + int(std::max(0.0, y)));
}



void FlexibleListView::paintEvent(QPaintEvent* event)
{
	// The list view paints every item inside the bounding rectangle of what is due: two thumbnails updated
	// at opposite corners would repaint the whole grid. Painted part by part, each item is painted once.
	const auto& region = event->region();
	if (region.rectCount() <= 1 || paintsItemsOncePerPart(region) == false)
	{
		QListView::paintEvent(event);
		return;
	}

	for (const auto& rect : region)
	{
		QPaintEvent part(rect);
		QListView::paintEvent(&part);
	}
}



// True when no item lies in two parts of the region, and nothing is drawn over the items (the rubber band
// and a drag are drawn in each part, which would draw them again over themselves).
bool FlexibleListView::paintsItemsOncePerPart(const QRegion& region) const
{
	if (state() != NoState || model() == nullptr)
	{
		return false;
	}

	for (int row = 0; row < model()->rowCount(rootIndex()); ++row)
	{
		const auto item = visualRect(model()->index(row, modelColumn(), rootIndex()));
		int parts = 0;
		for (const auto& rect : region)
		{
			if (rect.intersects(item) && ++parts > 1)
			{
				return false;
			}
		}
	}
	return true;
}



bool FlexibleListView::viewportEvent(QEvent* event)
{
	const auto handled = QListView::viewportEvent(event);

	if (event->type() == QEvent::ToolTip)
	{
		m_lastToolTipPos = handled ? static_cast<QHelpEvent*>(event)->pos() : QPoint();
	}

	return handled;
}



void FlexibleListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
	QListView::dataChanged(topLeft, bottomRight, roles);

	if (roles.contains(m_uidRole))
	{
		restorePositions();
	}

	if (m_lastToolTipPos.isNull() == false && (roles.isEmpty() || roles.contains(Qt::ToolTipRole)))
	{
		const auto globalPos = viewport()->mapToGlobal(m_lastToolTipPos);
		if (QCursor::pos() != globalPos)
		{
			m_lastToolTipPos = {};
			return;
		}

		const auto index = indexAt(m_lastToolTipPos);
		if (index.isValid() && index.row() >= topLeft.row() && index.row() <= bottomRight.row())
		{
			// the tool tip on screen shows the fresh text
			QHelpEvent toolTipEvent(QEvent::ToolTip, m_lastToolTipPos, globalPos);
			viewportEvent(&toolTipEvent);
		}
	}
}



void FlexibleListView::updatePositions()
{
	if (flexible() == false || model() == nullptr)
	{
		return;
	}

	for (int row = 0; row < model()->rowCount(); ++row)
	{
		const auto uid = itemUid(row);
		const auto gridPoint = toGridPoint(rectForIndex(model()->index(row, 0)).topLeft());
		if (uid.isNull() == false && std::isfinite(gridPoint.x()) && std::isfinite(gridPoint.y()))
		{
			m_positions[uid] = gridPoint;
		}
	}
}



void FlexibleListView::restorePositions()
{
	if (model() == nullptr)
	{
		return;
	}

	for (int row = 0; row < model()->rowCount(); ++row)
	{
		const auto uid = itemUid(row);
		const auto stored = m_positions.constFind(uid);
		if (uid.isNull() || stored == m_positions.constEnd())
		{
			continue;
		}
		const auto position = toItemPosition(*stored);
		if (position.has_value())
		{
			setPositionForIndex(*position, model()->index(row, 0));
		}
	}
}



QUuid FlexibleListView::itemUid(int row) const
{
	return model()->index(row, 0).data(m_uidRole).toUuid();
}
