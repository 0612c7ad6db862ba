#include <QConicalGradient>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>

#include <cmath>

#include "VncConnection.h"
#include "VncViewWidget.h"


namespace {

const QColor BusyIndicatorColor(QStringLiteral("#00acdc"));
constexpr double BusyIndicatorFadedStop = 0.75;
// Qt measures arcs in sixteenths of a degree
constexpr int ArcUnitsPerDegree = 16;
constexpr int FullCircle = 360;

}



VncViewWidget::VncViewWidget(const ComputerControlInterface::Pointer& computerControlInterface, QRect viewport,
							 QWidget* parent) :
	QWidget(parent),
	VncView(computerControlInterface),
	m_busyTimer(this),
	m_borderTimer(this),
	m_runningOnWayland(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
{
	m_busyTimer.setObjectName(QStringLiteral("busyTimer"));
	m_busyTimer.setInterval(BusyIndicatorInterval);
	m_borderTimer.setObjectName(QStringLiteral("borderTimer"));
	m_borderTimer.setSingleShot(true);
	m_borderTimer.setInterval(BorderTimeout);

	setViewport(viewport);

	if (auto* vncConnection = connection(); vncConnection != nullptr)
	{
		connect(vncConnection, &VncConnection::imageUpdated, this, [this](int x, int y, int width, int height) {
			updateImage(x, y, width, height);
		});
		connect(vncConnection, &VncConnection::framebufferSizeChanged, this, [this](int width, int height) {
			updateFramebufferSize(width, height);
		});
		connect(vncConnection, &VncConnection::cursorShapeUpdated, this,
				[this](const QImage& cursorShape, int xHotSpot, int yHotSpot) {
			updateCursorShape(cursorShape, xHotSpot, yHotSpot);
		});
		connect(vncConnection, &VncConnection::stateChanged, this, &VncViewWidget::updateConnectionState);
	}

	connect(&m_busyTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::repaint));
	connect(&m_borderTimer, &QTimer::timeout, this, &VncViewWidget::mouseAtBorder);

	// black around a remote screen smaller than its window
	auto* paletteOwner = parentWidget() != nullptr ? parentWidget() : this;
	auto palette = paletteOwner->palette();
	palette.setBrush(QPalette::All, paletteOwner->backgroundRole(), QBrush(Qt::black, Qt::SolidPattern));
	paletteOwner->setPalette(palette);

	show();

	setFocusPolicy(Qt::WheelFocus);
	setFocus();

	setAttribute(Qt::WA_OpaquePaintEvent);
	installEventFilter(this);
	setMouseTracking(true);

	// the connection may have learnt its size before the signals above were connected
	if (auto* vncConnection = connection(); vncConnection != nullptr)
	{
		const auto size = vncConnection->image().size();
		if (size.isEmpty() == false && size != framebufferSize())
		{
			updateFramebufferSize(size.width(), size.height());
		}
	}

	updateConnectionState();
}



VncViewWidget::~VncViewWidget()
{
	if (auto* vncConnection = connection(); vncConnection != nullptr)
	{
		vncConnection->disconnect(this);
	}
}



QSize VncViewWidget::sizeHint() const
{
	const auto* widgetScreen = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
	auto availableSize = widgetScreen != nullptr ? widgetScreen->availableVirtualSize() : QSize();

	// the window manager's frame takes its share of the screen
	const auto* topLevel = window();
	availableSize -= topLevel->frameGeometry().size() - topLevel->size();

	const auto effectiveSize = effectiveFramebufferSize();
	if (effectiveSize.width() < 1 || effectiveSize.height() < 1)
	{
		return availableSize;
	}

	if (effectiveSize.width() <= availableSize.width() && effectiveSize.height() <= availableSize.height())
	{
		return effectiveSize;
	}

	return effectiveSize.scaled(availableSize, Qt::KeepAspectRatio);
}



void VncViewWidget::setViewOnly(bool viewOnly)
{
	if (viewOnly == this->viewOnly())
	{
		return;
	}

	// an interactive view takes every key, the desktop's shortcuts included
	if (viewOnly)
	{
		releaseKeyboard();
	}
	else
	{
		grabKeyboard();
	}

	VncView::setViewOnly(viewOnly);
}



void VncViewWidget::updateConnectionState()
{
	if (isConnected())
	{
		m_busyTimer.stop();

		const auto effectiveSize = effectiveFramebufferSize();
		if (effectiveSize.width() > 0 && effectiveSize.height() > 0)
		{
			resize(effectiveSize);
		}
	}
	else
	{
		m_busyTimer.start();
	}
}



void VncViewWidget::drawBusyIndicator(QPainter* painter)
{
	const QRectF square((width() - BusyIndicatorSize) / 2, (height() - BusyIndicatorSize) / 2, BusyIndicatorSize,
						BusyIndicatorSize);
	const auto startAngle = FullCircle - m_busyIndicatorAngle % FullCircle;

	QConicalGradient gradient(square.center(), (FullCircle - m_busyIndicatorAngle) % FullCircle);
	auto fadedColor = BusyIndicatorColor;
	fadedColor.setAlpha(0);
	gradient.setColorAt(0, BusyIndicatorColor);
	gradient.setColorAt(BusyIndicatorFadedStop, fadedColor);
	gradient.setColorAt(1, BusyIndicatorColor);

	painter->save();
	painter->setRenderHint(QPainter::Antialiasing);
	painter->setPen(QPen(QBrush(gradient), BusyIndicatorPenWidth, Qt::SolidLine, Qt::RoundCap));
	// the pen is centred on the arc: half of it inwards keeps the ring inside the square
	const auto inset = BusyIndicatorPenWidth / 2.0;
	painter->drawArc(square.adjusted(inset, inset, -inset, -inset), startAngle * ArcUnitsPerDegree,
					 BusyIndicatorSpan * ArcUnitsPerDegree);
	painter->restore();

	m_busyIndicatorAngle = (m_busyIndicatorAngle + BusyIndicatorStep) % FullCircle;
}



bool VncViewWidget::event(QEvent* event)
{
	if (handleEvent(event))
	{
		return true;
	}

	return QWidget::event(event);
}



bool VncViewWidget::eventFilter(QObject* object, QEvent* event)
{
	if (object == this && viewOnly())
	{
		switch (event->type())
		{
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonRelease:
		case QEvent::MouseButtonDblClick:
		case QEvent::KeyPress:
		case QEvent::KeyRelease:
		case QEvent::Wheel:
			return true;
		default:
			break;
		}
	}

	return QWidget::eventFilter(object, event);
}



void VncViewWidget::focusInEvent(QFocusEvent* event)
{
	if (m_viewOnlyBeforeFocusLoss == false)
	{
		setViewOnly(false);
	}

	QWidget::focusInEvent(event);
}



void VncViewWidget::focusOutEvent(QFocusEvent* event)
{
	m_viewOnlyBeforeFocusLoss = viewOnly();
	if (viewOnly() == false)
	{
		setViewOnly(true);
	}

	QWidget::focusOutEvent(event);
}



void VncViewWidget::paintEvent(QPaintEvent* event)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::SmoothPixmapTransform);

	const auto image = connection() != nullptr ? connection()->image() : QImage();
	if (image.isNull() || image.format() == QImage::Format_Invalid)
	{
		painter.fillRect(event->rect(), Qt::black);
		drawBusyIndicator(&painter);
		return;
	}

	const auto source = viewport().isValid() ? viewport() : image.rect();
	const auto size = scaledSize();
	const auto scaled = isScaledView();

	if (scaled)
	{
		// rescaling the whole screen is what costs: only after a change
		if (m_repaintNeeded || m_scaledImage.size() != size || source != m_scaledImageSource)
		{
			const auto sourceImage = source == image.rect() ? image : image.copy(source);
			m_scaledImage = sourceImage.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
			m_scaledImageSource = source;
			m_repaintNeeded = false;
		}
		painter.drawImage(0, 0, m_scaledImage);
	}
	else
	{
		painter.drawImage(QPoint(0, 0), image, source);
	}

	if (m_runningOnWayland)
	{
		// transparent pixels of the remote screen show black, not the compositor's background
		painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
		painter.fillRect(QRect(QPoint(0, 0), scaled ? size : source.size()), Qt::black);
		painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
	}

	if (isConnected() == false)
	{
		drawBusyIndicator(&painter);
	}

	if (size.width() < width())
	{
		painter.fillRect(size.width(), 0, width() - size.width(), height(), Qt::black);
	}
	if (size.height() < height())
	{
		painter.fillRect(0, size.height(), width(), height() - size.height(), Qt::black);
	}
}



void VncViewWidget::resizeEvent(QResizeEvent* event)
{
	update();
	updateLocalCursor();

	QWidget::resizeEvent(event);
}



void VncViewWidget::updateView(int x, int y, int width, int height)
{
	m_repaintNeeded = true;
	update(x, y, width, height);
}



QSize VncViewWidget::viewSize() const
{
	return size();
}



void VncViewWidget::setViewCursor(const QCursor& cursor)
{
	setCursor(cursor);
}



void VncViewWidget::updateGeometry()
{
	const auto effectiveSize = effectiveFramebufferSize();
	if (effectiveSize.width() > 0 && effectiveSize.height() > 0)
	{
		resize(effectiveSize);
	}

	Q_EMIT sizeHintChanged();
}



void VncViewWidget::mouseEventHandler(QMouseEvent* event)
{
	VncView::mouseEventHandler(event);

	// also in view-only mode: resting on the top row asks for the window's controls
	if (event != nullptr && event->type() == QEvent::MouseMove)
	{
		if (std::lround(event->position().y()) == 0)
		{
			if (m_borderTimer.isActive() == false)
			{
				m_borderTimer.start();
			}
		}
		else
		{
			m_borderTimer.stop();
		}
	}
}



bool VncViewWidget::isConnected() const
{
	return connection() != nullptr && connection()->state() == VncConnection::State::Connected;
}
