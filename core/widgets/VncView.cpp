#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <cmath>

#include "PlatformPluginInterface.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncView.h"


namespace {

// X11 key symbols, the key codes of RFB
namespace KeySym {
constexpr unsigned int Space = 0x0020;
constexpr unsigned int Tab = 0xff09;
constexpr unsigned int Escape = 0xff1b;
constexpr unsigned int Menu = 0xff67;
constexpr unsigned int NumLock = 0xff7f;
constexpr unsigned int F1 = 0xffbe;
constexpr unsigned int F4 = 0xffc1;
constexpr unsigned int ShiftL = 0xffe1;
constexpr unsigned int ControlR = 0xffe4;
constexpr unsigned int ControlL = 0xffe3;
constexpr unsigned int CapsLock = 0xffe5;
constexpr unsigned int MetaL = 0xffe7;
constexpr unsigned int AltL = 0xffe9;
constexpr unsigned int SuperL = 0xffeb;
constexpr unsigned int SuperR = 0xffec;
constexpr unsigned int Delete = 0xffff;
}

// key symbols of characters beyond Latin-1 are the Unicode value plus this
constexpr unsigned int UnicodeKeySymOffset = 0x1000000;
constexpr unsigned int FirstNonLatin1Character = 0x100;

// offsets between ranges of Qt keys and of key symbols that run in parallel
constexpr int FunctionKeyOffset = 0xff0072;
constexpr int MultiKeyOffset = 0xff1200;
constexpr int DeadKeyOffset = 0xff1400;

enum PointerButton {
	LeftButton = 0x01,
	MiddleButton = 0x02,
	RightButton = 0x04,
	WheelUp = 0x08,
	WheelDown = 0x10
};

using KeySequence = QList<QPair<unsigned int, bool>>;

// The key symbol of a key that is no character; 0 for every other key.
unsigned int keySymFromKey(int key)
{
	switch (key)
	{
	case Qt::Key_Escape: return KeySym::Escape;
	case Qt::Key_Tab:
	case Qt::Key_Backtab: return KeySym::Tab;
	case Qt::Key_Backspace: return 0xff08;
	case Qt::Key_Return: return 0xff0d;
	case Qt::Key_Enter: return 0xff8d;
	case Qt::Key_Insert: return 0xff63;
	case Qt::Key_Delete: return KeySym::Delete;
	case Qt::Key_Pause: return 0xff13;
	case Qt::Key_Print: return 0xff61;
	case Qt::Key_Home: return 0xff50;
	case Qt::Key_End: return 0xff57;
	case Qt::Key_Left: return 0xff51;
	case Qt::Key_Up: return 0xff52;
	case Qt::Key_Right: return 0xff53;
	case Qt::Key_Down: return 0xff54;
	case Qt::Key_PageUp: return 0xff55;
	case Qt::Key_PageDown: return 0xff56;
	case Qt::Key_Shift: return KeySym::ShiftL;
	case Qt::Key_Control: return KeySym::ControlL;
	case Qt::Key_Meta:
	case Qt::Key_Super_L: return KeySym::SuperL;
	case Qt::Key_Alt: return KeySym::AltL;
	case Qt::Key_CapsLock: return KeySym::CapsLock;
	case Qt::Key_NumLock: return KeySym::NumLock;
	case Qt::Key_ScrollLock: return 0xff14;
	case Qt::Key_Super_R: return KeySym::SuperR;
	case Qt::Key_Menu: return KeySym::Menu;
	case Qt::Key_Hyper_L: return 0xffed;
	case Qt::Key_Hyper_R: return 0xffee;
	case Qt::Key_Help: return 0xff6a;
	case Qt::Key_Mode_switch: return 0xff7e;
	default:
		break;
	}

	if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
	{
		return unsigned(key - FunctionKeyOffset);
	}
	if (key >= Qt::Key_Multi_key && key <= Qt::Key_Hangul_Special && key != Qt::Key_Codeinput)
	{
		return unsigned(key - MultiKeyOffset);
	}
	if (key >= Qt::Key_Dead_Grave && key <= Qt::Key_Dead_Horn)
	{
		return unsigned(key - DeadKeyOffset);
	}

	return 0;
}



bool isTrackedModifier(unsigned int keySym)
{
	// left and right Shift and Control; left and right Meta, Alt and Super
	return (keySym >= KeySym::ShiftL && keySym <= KeySym::ControlR) || (keySym >= KeySym::MetaL && keySym <= KeySym::SuperR);
}



QPoint roundedPosition(QPointF position)
{
	// halves away from zero
	return {int(std::lround(position.x())), int(std::lround(position.y()))};
}

}



VncView::VncView(const ComputerControlInterface::Pointer& computerControlInterface) :
	m_computerControlInterface(computerControlInterface)
{
	if (m_computerControlInterface->state() == ComputerControlInterface::State::Disconnected ||
		m_computerControlInterface->connection() == nullptr)
	{
		m_computerControlInterface->start(QSize(-1, -1), ComputerControlInterface::UpdateMode::Thumbnails, nullptr);
	}

	m_previousUpdateMode = m_computerControlInterface->updateMode();

	if (auto* talvoConnection = m_computerControlInterface->connection(); talvoConnection != nullptr)
	{
		m_connection = talvoConnection->vncConnection();
	}

	m_framebufferSize = m_connection ? m_connection->image().size() : QSize(-1, -1);

	if (TalvoCore::instance() != nullptr)
	{
		m_keyboardShortcutTrapper.reset(TalvoCore::platform().inputDevices().newKeyboardShortcutTrapper(nullptr));
	}
	if (m_keyboardShortcutTrapper)
	{
		QObject::connect(m_keyboardShortcutTrapper.get(), &KeyboardShortcutTrapper::shortcutTrapped,
						 m_keyboardShortcutTrapper.get(),
						 [this](KeyboardShortcutTrapper::Shortcut shortcut) { handleShortcut(shortcut); });
	}

	// a presented copy of its own and the remote screen quality
	m_computerControlInterface->setUpdateMode(ComputerControlInterface::UpdateMode::Realtime);
}



VncView::~VncView()
{
	// keys held here must not stay held on the remote computer
	unpressAllModifiers();

	m_computerControlInterface->setUpdateMode(m_previousUpdateMode);

	m_keyboardShortcutTrapper.reset();
}



void VncView::setViewport(QRect viewport)
{
	if (viewport != m_viewport)
	{
		m_viewport = viewport;
		updateGeometry();
	}
}



QSize VncView::effectiveFramebufferSize() const
{
	if (m_viewport.width() > 0 && m_viewport.height() > 0)
	{
		return m_viewport.size();
	}

	return m_framebufferSize;
}



bool VncView::isScaledView() const
{
	const auto size = viewSize();
	const auto effectiveSize = effectiveFramebufferSize();

	return size.width() < effectiveSize.width() || size.height() < effectiveSize.height();
}



QSize VncView::scaledSize() const
{
	const auto effectiveSize = effectiveFramebufferSize();

	if (isScaledView())
	{
		return effectiveSize.scaled(viewSize(), Qt::KeepAspectRatio);
	}

	return effectiveSize;
}



double VncView::scaleFactor() const
{
	const auto effectiveWidth = effectiveFramebufferSize().width();
	if (isScaledView() && effectiveWidth > 0)
	{
		return double(scaledSize().width()) / effectiveWidth;
	}

	return 1;
}



QPoint VncView::mapToFramebuffer(QPoint pos) const
{
	const auto effectiveSize = effectiveFramebufferSize();
	const auto size = scaledSize();

	// a view without room (not laid out yet, or shrunk to nothing) shows nothing to point at
	if (effectiveSize.width() <= 0 || effectiveSize.height() <= 0 || size.width() <= 0 || size.height() <= 0)
	{
		return {0, 0};
	}

	return {int(qint64(pos.x()) * effectiveSize.width() / size.width()) + m_viewport.left(),
			int(qint64(pos.y()) * effectiveSize.height() / size.height()) + m_viewport.top()};
}



QRect VncView::mapFromFramebuffer(QRect rect) const
{
	const auto effectiveSize = effectiveFramebufferSize();
	if (effectiveSize.width() <= 0 || effectiveSize.height() <= 0)
	{
		return {};
	}

	const auto size = scaledSize();
	const auto xFactor = double(size.width()) / effectiveSize.width();
	const auto yFactor = double(size.height()) / effectiveSize.height();

	return {int((rect.left() - m_viewport.left()) * xFactor), int((rect.top() - m_viewport.top()) * yFactor),
			int(rect.width() * xFactor), int(rect.height() * yFactor)};
}



void VncView::updateFramebufferSize(int width, int height)
{
	m_framebufferSize = QSize(width, height);

	updateGeometry();
}



void VncView::updateImage(int x, int y, int width, int height)
{
	const auto factor = scaleFactor();

	// one pixel more on each side: smooth scaling blends a changed pixel into its neighbours
	updateView(qMax(0, int(std::floor((x - m_viewport.left()) * factor - 1))),
			   qMax(0, int(std::floor((y - m_viewport.top()) * factor - 1))),
			   int(std::ceil(width * factor + 2)),
			   int(std::ceil(height * factor + 2)));
}



void VncView::updateCursorShape(const QImage& cursorShape, int xHotSpot, int yHotSpot)
{
	const auto factor = scaleFactor();
	const auto width = int(cursorShape.width() * factor);
	const auto height = int(cursorShape.height() * factor);

	m_cursorHotSpot = QPoint(int(xHotSpot * factor), int(yHotSpot * factor));

	// a view scaled to nothing has no cursor to show
	if (cursorShape.isNull() || width <= 0 || height <= 0)
	{
		m_cursorShape = QImage();
	}
	else
	{
		m_cursorShape = cursorShape.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	}

	updateLocalCursor();
}



void VncView::updateLocalCursor()
{
	if (m_viewOnly || m_cursorShape.isNull())
	{
		setViewCursor(QCursor(Qt::ArrowCursor));
	}
	else
	{
		setViewCursor(QCursor(QPixmap::fromImage(m_cursorShape), m_cursorHotSpot.x(), m_cursorHotSpot.y()));
	}
}



void VncView::setViewOnly(bool viewOnly)
{
	if (viewOnly == m_viewOnly)
	{
		return;
	}

	m_viewOnly = viewOnly;

	if (m_connection)
	{
		// an interactive view shows the remote cursor as its own
		m_connection->setUseRemoteCursor(viewOnly == false);
	}

	if (m_keyboardShortcutTrapper)
	{
		m_keyboardShortcutTrapper->setEnabled(viewOnly == false);
	}

	updateLocalCursor();
}



void VncView::sendShortcut(Shortcut shortcut)
{
	if (m_viewOnly)
	{
		return;
	}

	unpressAllModifiers();

	switch (shortcut)
	{
	case Shortcut::KeysCtrlAltDel:
		sendKeySequence({{KeySym::ControlL, true}, {KeySym::AltL, true}, {KeySym::Delete, true},
						 {KeySym::Delete, false}, {KeySym::AltL, false}, {KeySym::ControlL, false}});
		break;
	case Shortcut::KeysCtrlEsc:
		sendKeySequence({{KeySym::ControlL, true}, {KeySym::Escape, true}, {KeySym::Escape, false}, {KeySym::ControlL, false}});
		break;
	case Shortcut::KeysAltTab:
		sendKeySequence({{KeySym::AltL, true}, {KeySym::Tab, true}, {KeySym::Tab, false}, {KeySym::AltL, false}});
		break;
	case Shortcut::KeysAltF4:
		sendKeySequence({{KeySym::AltL, true}, {KeySym::F4, true}, {KeySym::F4, false}, {KeySym::AltL, false}});
		break;
	case Shortcut::KeysWinTab:
		sendKeySequence({{KeySym::SuperL, true}, {KeySym::Tab, true}, {KeySym::Tab, false}, {KeySym::SuperL, false}});
		break;
	case Shortcut::KeysWin:
		sendKeySequence({{KeySym::SuperL, true}, {KeySym::SuperL, false}});
		break;
	case Shortcut::KeysMenu:
		sendKeySequence({{KeySym::Menu, true}, {KeySym::Menu, false}});
		break;
	case Shortcut::KeysAltCtrlF1:
		sendKeySequence({{KeySym::ControlL, true}, {KeySym::AltL, true}, {KeySym::F1, true},
						 {KeySym::F1, false}, {KeySym::AltL, false}, {KeySym::ControlL, false}});
		break;
	default:
		qWarning() << "unknown shortcut" << int(shortcut);
		break;
	}
}



void VncView::handleShortcut(KeyboardShortcutTrapper::Shortcut shortcut)
{
	using Trapped = KeyboardShortcutTrapper::Shortcut;

	switch (shortcut)
	{
	case Trapped::AltTab:
		sendKeySequence({{KeySym::Tab, true}, {KeySym::Tab, false}});
		break;
	case Trapped::AltEsc:
	case Trapped::CtrlEsc:
		sendKeySequence({{KeySym::Escape, true}, {KeySym::Escape, false}});
		break;
	case Trapped::AltSpace:
		sendKeySequence({{KeySym::Space, true}, {KeySym::Space, false}});
		break;
	case Trapped::AltF4:
		sendKeySequence({{KeySym::F4, true}, {KeySym::F4, false}});
		break;
	case Trapped::SuperKeyDown:
		pressModifiers({KeySym::SuperL});
		break;
	case Trapped::SuperKeyUp:
		unpressModifiers({KeySym::SuperL});
		break;
	default:
		break;
	}
}



bool VncView::handleEvent(QEvent* event)
{
	switch (event->type())
	{
	case QEvent::MouseButtonPress:
	case QEvent::MouseButtonRelease:
	case QEvent::MouseButtonDblClick:
	case QEvent::MouseMove:
		mouseEventHandler(static_cast<QMouseEvent*>(event));
		return true;
	case QEvent::KeyPress:
	case QEvent::KeyRelease:
		keyEventHandler(static_cast<QKeyEvent*>(event));
		return true;
	case QEvent::FocusOut:
		unpressAllModifiers();
		return false;
	case QEvent::Wheel:
		wheelEventHandler(static_cast<QWheelEvent*>(event));
		return true;
	case QEvent::HoverMove:
		hoverEventHandler(static_cast<QHoverEvent*>(event));
		return true;
	default:
		break;
	}

	return false;
}



void VncView::pressKey(unsigned int keySym)
{
	if (m_connection)
	{
		m_connection->keyEvent(keySym, true);
	}
}



void VncView::unpressKey(unsigned int keySym)
{
	if (m_connection)
	{
		m_connection->keyEvent(keySym, false);
	}
}



void VncView::pressModifiers(const QList<unsigned int>& keySyms)
{
	for (const auto keySym : keySyms)
	{
		m_pressedModifiers[keySym] = true;
		pressKey(keySym);
	}
}



void VncView::unpressModifiers(const QList<unsigned int>& keySyms)
{
	for (const auto keySym : keySyms)
	{
		m_pressedModifiers.remove(keySym);
		unpressKey(keySym);
	}
}



void VncView::unpressAllModifiers()
{
	for (auto it = m_pressedModifiers.constBegin(); it != m_pressedModifiers.constEnd(); ++it)
	{
		unpressKey(it.key());
	}

	m_pressedModifiers.clear();
}



void VncView::hoverEventHandler(QHoverEvent* event)
{
	if (event != nullptr && m_connection && m_viewOnly == false)
	{
		const auto pos = mapToFramebuffer(roundedPosition(event->position()));
		m_connection->mouseEvent(pos.x(), pos.y(), m_buttonMask);
	}
}



void VncView::keyEventHandler(QKeyEvent* event)
{
	if (event == nullptr)
	{
		return;
	}

	const bool pressed = event->type() == QEvent::KeyPress;
	event->accept();

	auto keySym = keySymFromKey(event->key());
	if (keySym == 0)
	{
		keySym = keySymFromText(event);

		const auto modifiers = event->modifiers();
		if (keySym != 0 &&
			(modifiers.testFlag(Qt::GroupSwitchModifier) ||
			 (modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::AltModifier)) ||
			 (m_pressedModifiers.contains(KeySym::AltL) && m_pressedModifiers.contains(KeySym::ControlL))))
		{
			// a character typed with AltGr (or Control and Alt) must reach the remote side as the character alone
			unpressModifiers({KeySym::AltL, KeySym::ControlL});
		}
	}

	if ((m_pressedModifiers.contains(KeySym::SuperL) || m_pressedModifiers.contains(KeySym::SuperR)) &&
		event->key() == Qt::Key_Delete)
	{
		// Super+Delete stands for the secure attention sequence, which no local desktop lets through
		if (pressed)
		{
			unpressAllModifiers();
			if (m_connection)
			{
				m_connection->keyEvent(KeySym::ControlL, true);
				m_connection->keyEvent(KeySym::AltL, true);
				m_connection->keyEvent(KeySym::Delete, true);
				m_connection->keyEvent(KeySym::Delete, false);
				m_connection->keyEvent(KeySym::AltL, false);
				m_connection->keyEvent(KeySym::ControlL, false);
			}
		}
		return;
	}

	// the lock states are the local keyboard's; sending them would toggle the remote one out of step
	if (keySym == 0 || keySym == KeySym::NumLock || keySym == KeySym::CapsLock)
	{
		return;
	}

	if (isTrackedModifier(keySym))
	{
		if (pressed)
		{
			m_pressedModifiers[keySym] = true;
		}
		else
		{
			m_pressedModifiers.remove(keySym);
		}
	}

	if (m_connection)
	{
		m_connection->keyEvent(keySym, pressed);
	}
}



void VncView::mouseEventHandler(QMouseEvent* event)
{
	if (event == nullptr || m_viewOnly)
	{
		return;
	}

	static constexpr struct
	{
		Qt::MouseButton button;
		int mask;
	} buttons[] = {
		{Qt::LeftButton, LeftButton},
		{Qt::MiddleButton, MiddleButton},
		{Qt::RightButton, RightButton}
	};

	const auto type = event->type();
	if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonRelease)
	{
		for (const auto& button : buttons)
		{
			if (event->button() == button.button)
			{
				if (type == QEvent::MouseButtonRelease)
				{
					m_buttonMask &= ~button.mask;
				}
				else
				{
					m_buttonMask |= button.mask;
				}
			}
		}
	}

	if (m_connection)
	{
		const auto pos = mapToFramebuffer(roundedPosition(event->position()));
		m_connection->mouseEvent(pos.x(), pos.y(), m_buttonMask);
	}
}



void VncView::wheelEventHandler(QWheelEvent* event)
{
	if (event == nullptr || m_connection.isNull())
	{
		return;
	}

	const auto pos = mapToFramebuffer(roundedPosition(event->position()));
	const auto wheelButton = event->angleDelta().y() < 0 ? WheelDown : WheelUp;

	// a wheel step is a click of its button
	m_connection->mouseEvent(pos.x(), pos.y(), m_buttonMask | wheelButton);
	m_connection->mouseEvent(pos.x(), pos.y(), m_buttonMask);
}



unsigned int VncView::keySymFromText(const QKeyEvent* event) const
{
	// with Control alone the event's text is a control character; the remote side needs the letter
	if (m_pressedModifiers.size() == 1 && m_pressedModifiers.contains(KeySym::ControlL))
	{
		const auto portableText = QKeySequence(event->key()).toString(QKeySequence::PortableText);
		if (portableText.size() == 1)
		{
			return portableText.at(0).toLower().unicode();
		}
	}

	const auto text = event->text();
	if (text.isEmpty() == false && text.at(0).unicode() != 0)
	{
		const unsigned int unit = text.at(0).unicode();
		return unit >= FirstNonLatin1Character ? unit + UnicodeKeySymOffset : unit;
	}

	return 0;
}



void VncView::sendKeySequence(const KeySequence& keys)
{
	for (const auto& key : keys)
	{
		if (key.second)
		{
			pressKey(key.first);
		}
		else
		{
			unpressKey(key.first);
		}
	}
}
