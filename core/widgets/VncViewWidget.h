// The widget that shows one computer's screen, scaled to fit, with a busy indicator while not connected.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "VncView.h"

class TALVO_CORE_EXPORT VncViewWidget : public QWidget, public VncView
{
	Q_OBJECT
public:
	static constexpr int BusyIndicatorInterval = 25;
	static constexpr int BusyIndicatorSize = 100;
	static constexpr int BusyIndicatorPenWidth = 20;
	static constexpr int BusyIndicatorSpan = 270;
	static constexpr int BusyIndicatorStep = 5;
	static constexpr int BorderTimeout = 500;

	VncViewWidget(const ComputerControlInterface::Pointer& computerControlInterface, QRect viewport,
				  QWidget* parent = nullptr);
	~VncViewWidget() override;

	QSize sizeHint() const override;

	void setViewOnly(bool viewOnly) override;

	void updateConnectionState();
	void drawBusyIndicator(QPainter* painter);

Q_SIGNALS:
	void mouseAtBorder();
	void sizeHintChanged();

protected:
	bool event(QEvent* event) override;
	bool eventFilter(QObject* object, QEvent* event) override;
	void focusInEvent(QFocusEvent* event) override;
	void focusOutEvent(QFocusEvent* event) override;
	void paintEvent(QPaintEvent* event) override;
	void resizeEvent(QResizeEvent* event) override;

	void updateView(int x, int y, int width, int height) override;
	QSize viewSize() const override;
	void setViewCursor(const QCursor& cursor) override;
	void updateGeometry() override;
	void mouseEventHandler(QMouseEvent* event) override;

private:
	bool isConnected() const;

	bool m_viewOnlyBeforeFocusLoss{true};
	QTimer m_busyTimer;
	int m_busyIndicatorAngle{0};
	QTimer m_borderTimer;
	QImage m_scaledImage;
	QRect m_scaledImageSource;
	bool m_repaintNeeded{true};
	bool m_runningOnWayland{false};

};
