// The view of one computer's screen apart from its drawing surface: coordinates between view and
// remote screen, input towards the computer, view-only mode and the remote cursor.
#pragma once

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QRect>

#include <memory>

#include "ComputerControlInterface.h"
#include "KeyboardShortcutTrapper.h"
#include "VncConnection.h"

class QCursor;
class QEvent;
class QHoverEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class TALVO_CORE_EXPORT VncView
{
public:
	enum class Shortcut {
		KeysCtrlAltDel,
		KeysCtrlEsc,
		KeysAltTab,
		KeysAltF4,
		KeysWinTab,
		KeysWin,
		KeysMenu,
		KeysAltCtrlF1
	};

	// Starts the computer's connection when it has none and keeps it in real-time updates while the view lives.
	explicit VncView(const ComputerControlInterface::Pointer& computerControlInterface);
	virtual ~VncView();

	VncView(const VncView&) = delete;
	VncView& operator=(const VncView&) = delete;

	const ComputerControlInterface::Pointer& computerControlInterface() const
	{
		return m_computerControlInterface;
	}

	VncConnection* connection() const
	{
		return m_connection;
	}

	// The part of the remote screen shown; a rectangle without width or height shows all of it.
	void setViewport(QRect viewport);

	const QRect& viewport() const
	{
		return m_viewport;
	}

	QSize framebufferSize() const
	{
		return m_framebufferSize;
	}

	QSize effectiveFramebufferSize() const;
	bool isScaledView() const;
	QSize scaledSize() const;
	double scaleFactor() const;
	QPoint mapToFramebuffer(QPoint pos) const;
	QRect mapFromFramebuffer(QRect rect) const;

	void updateFramebufferSize(int width, int height);
	void updateImage(int x, int y, int width, int height);
	void updateCursorShape(const QImage& cursorShape, int xHotSpot, int yHotSpot);
	void updateLocalCursor();

	bool viewOnly() const
	{
		return m_viewOnly;
	}

	virtual void setViewOnly(bool viewOnly);

	void sendShortcut(Shortcut shortcut);
	void handleShortcut(KeyboardShortcutTrapper::Shortcut shortcut);

	// The platform's trapper of local system shortcuts, enabled while the view is interactive; null
	// without a core object.
	KeyboardShortcutTrapper* keyboardShortcutTrapper() const
	{
		return m_keyboardShortcutTrapper.get();
	}

	// True when the event was consumed.
	bool handleEvent(QEvent* event);

	void pressKey(unsigned int keySym);
	void unpressKey(unsigned int keySym);
	void pressModifiers(const QList<unsigned int>& keySyms);
	void unpressModifiers(const QList<unsigned int>& keySyms);
	void unpressAllModifiers();

protected:
	virtual void updateView(int x, int y, int width, int height) = 0;
	virtual QSize viewSize() const = 0;
	virtual void setViewCursor(const QCursor& cursor) = 0;
	virtual void updateGeometry() = 0;

	virtual void hoverEventHandler(QHoverEvent* event);
	virtual void keyEventHandler(QKeyEvent* event);
	virtual void mouseEventHandler(QMouseEvent* event);
	virtual void wheelEventHandler(QWheelEvent* event);

private:
	unsigned int keySymFromText(const QKeyEvent* event) const;
	void sendKeySequence(const QList<QPair<unsigned int, bool>>& keys);

	ComputerControlInterface::Pointer m_computerControlInterface;
	ComputerControlInterface::UpdateMode m_previousUpdateMode;
	// owned by the interface's connection object; a restart of the interface replaces it
	QPointer<VncConnection> m_connection;
	QImage m_cursorShape;
	QPoint m_cursorHotSpot;
	QSize m_framebufferSize{-1, -1};
	bool m_viewOnly{true};
	QRect m_viewport;
	int m_buttonMask{0};
	QMap<unsigned int, bool> m_pressedModifiers;
	std::unique_ptr<KeyboardShortcutTrapper> m_keyboardShortcutTrapper;

};
