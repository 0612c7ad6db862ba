// A remote screen widget through the relay that stands in for talvo-server to a test VNC server that
// records the input it receives: keys, pointer, shortcuts, view-only mode, the update mode of the
// computer, the remote cursor and the widget's size following the remote screen.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "SandboxedTestMain.h"
#include "ComputerControlInterface.h"
#include "ConnectionTestSupport.h"
#include "RecordedInput.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

using namespace ConnectionTestSupport;

namespace {

constexpr int StateTimeout = 20000;

struct KeyStroke
{
	bool press;
	int key;
	Qt::KeyboardModifiers modifiers;
	QString text;
};

KeyStroke press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
	return {true, key, modifiers, text};
}

KeyStroke release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
	return {false, key, modifiers, text};
}

// Press and release of a key without modifiers.
QList<KeyStroke> type(int key, const QString& text = {})
{
	return {press(key, Qt::NoModifier, text), release(key, Qt::NoModifier, text)};
}

struct PointerAction
{
	QEvent::Type type;
	QPointF position;
	Qt::MouseButton button{Qt::NoButton};
	QPoint angleDelta{};
};

PointerAction mouse(QEvent::Type type, QPointF position, Qt::MouseButton button = Qt::NoButton)
{
	return {type, position, button, {}};
}

PointerAction wheel(QPointF position, QPoint angleDelta)
{
	return {QEvent::Wheel, position, Qt::NoButton, angleDelta};
}

QString key(unsigned int keySym, bool pressed)
{
	return RecordedInput::key(keySym, pressed);
}

QString pointer(int x, int y, int mask)
{
	return RecordedInput::pointer(x, y, mask);
}

// The server draws its cursor into the screen of a view-only console, where this test's pointer left
// it: within the top-left corner. Everything else must be the pattern.
bool showsPatternOutsidePointerArea(const QImage& image)
{
	constexpr int PointerAreaWidth = 100;
	constexpr int PointerAreaHeight = 80;

	if (image.size() != QSize(PatternWidth, PatternHeight))
	{
		return false;
	}
	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = y < PointerAreaHeight ? PointerAreaWidth : 0; x < image.width(); ++x)
		{
			const auto expected = TestVncPattern::pixel(x, y, PatternWidth);
			if (image.pixel(x, y) != qRgb(expected.red, expected.green, expected.blue))
			{
				return false;
			}
		}
	}
	return true;
}

void sendKeys(QWidget* widget, const QList<KeyStroke>& strokes)
{
	for (const auto& stroke : strokes)
	{
		QKeyEvent event(stroke.press ? QEvent::KeyPress : QEvent::KeyRelease, stroke.key, stroke.modifiers, stroke.text);
		QApplication::sendEvent(widget, &event);
	}
}

void sendPointer(QWidget* widget, const QList<PointerAction>& actions)
{
	Qt::MouseButtons buttons;
	for (const auto& action : actions)
	{
		const auto global = QPointF(widget->mapToGlobal(QPoint(0, 0))) + action.position;
		switch (action.type)
		{
		case QEvent::Wheel:
		{
			QWheelEvent event(action.position, global, QPoint(), action.angleDelta, buttons, Qt::NoModifier,
							  Qt::NoScrollPhase, false);
			QApplication::sendEvent(widget, &event);
			break;
		}
		case QEvent::HoverMove:
		{
			QHoverEvent event(QEvent::HoverMove, action.position, global, action.position);
			QApplication::sendEvent(widget, &event);
			break;
		}
		default:
		{
			if (action.type == QEvent::MouseButtonRelease)
			{
				buttons &= ~action.button;
			}
			else
			{
				buttons |= action.button;
			}
			QMouseEvent event(action.type, action.position, global, action.button, buttons, Qt::NoModifier);
			QApplication::sendEvent(widget, &event);
			break;
		}
		}
	}
}

}

Q_DECLARE_METATYPE(KeyStroke)
Q_DECLARE_METATYPE(PointerAction)
Q_DECLARE_METATYPE(VncView::Shortcut)


class tst_VncViewWidget : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		m_vncServer.setRecordFile(m_directory.filePath(QStringLiteral("input")));
		QVERIFY(m_vncServer.start());
		QVERIFY(m_relay.startForToken(m_vncServer.port()));

		m_computer = newComputer();
	}

	void sendsKeys_data()
	{
		QTest::addColumn<QList<KeyStroke>>("strokes");
		QTest::addColumn<QStringList>("recorded");

		const auto ctrl = Qt::ControlModifier;
		const auto shift = Qt::ShiftModifier;
		const auto alt = Qt::AltModifier;
		const auto altGr = Qt::GroupSwitchModifier;
		const QString controlC(QChar(0x03));

		QTest::newRow("Control+C sends the letter, not the control character")
			<< QList<KeyStroke>{press(Qt::Key_Control, ctrl), press(Qt::Key_C, ctrl, controlC),
								release(Qt::Key_C, ctrl, controlC), release(Qt::Key_Control)}
			<< QStringList{key(0xffe3, true), key(0x63, true), key(0x63, false), key(0xffe3, false)};
		QTest::newRow("Control+Shift+C sends the text")
			<< QList<KeyStroke>{press(Qt::Key_Shift, shift), press(Qt::Key_Control, shift | ctrl),
								press(Qt::Key_C, shift | ctrl, controlC), release(Qt::Key_C, shift | ctrl, controlC),
								release(Qt::Key_Control, shift), release(Qt::Key_Shift)}
			<< QStringList{key(0xffe1, true), key(0xffe3, true), key(0x3, true), key(0x3, false),
						   key(0xffe3, false), key(0xffe1, false)};
		QTest::newRow("a released Control no longer turns letters")
			<< QList<KeyStroke>{press(Qt::Key_Control, ctrl), release(Qt::Key_Control)} + type(Qt::Key_A, QStringLiteral("a"))
			<< QStringList{key(0xffe3, true), key(0xffe3, false), key(0x61, true), key(0x61, false)};
		QTest::newRow("a character with Control and Alt releases Alt and Control first")
			<< QList<KeyStroke>{press(Qt::Key_Control, ctrl), press(Qt::Key_Alt, ctrl | alt),
								press(Qt::Key_At, ctrl | alt, QStringLiteral("@")), release(Qt::Key_At, ctrl | alt, QStringLiteral("@")),
								release(Qt::Key_Alt, ctrl), release(Qt::Key_Control)}
			<< QStringList{key(0xffe3, true), key(0xffe9, true),
						   key(0xffe9, false), key(0xffe3, false), key(0x40, true),
						   key(0xffe9, false), key(0xffe3, false), key(0x40, false),
						   key(0xffe9, false), key(0xffe3, false)};
		QTest::newRow("a character with AltGr releases Alt and Control first")
			<< QList<KeyStroke>{press(Qt::Key_AltGr, altGr), press(Qt::Key_At, altGr, QStringLiteral("@")),
								release(Qt::Key_At, altGr, QStringLiteral("@")), release(Qt::Key_AltGr)}
			<< QStringList{key(0xffe9, false), key(0xffe3, false), key(0x40, true),
						   key(0xffe9, false), key(0xffe3, false), key(0x40, false)};
		QTest::newRow("Num Lock and Caps Lock send nothing")
			<< type(Qt::Key_NumLock) + type(Qt::Key_CapsLock) << QStringList();
		QTest::newRow("Super+Delete sends Control+Alt+Delete once")
			<< QList<KeyStroke>{press(Qt::Key_Super_L), press(Qt::Key_Delete), release(Qt::Key_Delete), release(Qt::Key_Super_L)}
			<< QStringList{key(0xffeb, true), key(0xffeb, false),
						   key(0xffe3, true), key(0xffe9, true), key(0xffff, true),
						   key(0xffff, false), key(0xffe9, false), key(0xffe3, false),
						   key(0xffff, false), key(0xffeb, false)};
		QTest::newRow("Return") << type(Qt::Key_Return, QStringLiteral("\r")) << QStringList{key(0xff0d, true), key(0xff0d, false)};
		QTest::newRow("Backtab is Tab") << type(Qt::Key_Backtab) << QStringList{key(0xff09, true), key(0xff09, false)};
		QTest::newRow("F35") << type(Qt::Key_F35) << QStringList{key(0xffe0, true), key(0xffe0, false)};
		QTest::newRow("Super_R") << type(Qt::Key_Super_R) << QStringList{key(0xffec, true), key(0xffec, false)};
		QTest::newRow("a dead key") << type(Qt::Key_Dead_Grave) << QStringList{key(0xfe50, true), key(0xfe50, false)};
		QTest::newRow("the last dead key") << type(Qt::Key_Dead_Horn) << QStringList{key(0xfe62, true), key(0xfe62, false)};
		QTest::newRow("Multi_key") << type(Qt::Key_Multi_key) << QStringList{key(0xff20, true), key(0xff20, false)};
		QTest::newRow("a Latin-1 character") << type(Qt::Key_Adiaeresis, QStringLiteral("\u00e4"))
											 << QStringList{key(0xe4, true), key(0xe4, false)};
		QTest::newRow("a non-Latin character") << type(0x416, QStringLiteral("\u0436"))
											   << QStringList{key(0x1000436, true), key(0x1000436, false)};
		QTest::newRow("Codeinput goes by its text, which it has none of") << type(Qt::Key_Codeinput) << QStringList();
	}

	void sendsKeys()
	{
		QFETCH(QList<KeyStroke>, strokes);
		QFETCH(QStringList, recorded);

		const auto widget = connectedWidget(false);
		QVERIFY(widget);

		QStringList received;
		QVERIFY(m_input.record(connection(), [&]() { sendKeys(widget.get(), strokes); }, &received));
		QCOMPARE(received, recorded);
	}

	void sendsPointer_data()
	{
		QTest::addColumn<QList<PointerAction>>("actions");
		QTest::addColumn<QStringList>("recorded");

		using E = QEvent;
		QTest::newRow("left click") << QList<PointerAction>{mouse(E::MouseButtonPress, {10, 20}, Qt::LeftButton),
															mouse(E::MouseButtonRelease, {10, 20}, Qt::LeftButton)}
									<< QStringList{pointer(10, 20, 1), pointer(10, 20, 0)};
		QTest::newRow("middle click") << QList<PointerAction>{mouse(E::MouseButtonPress, {11, 21}, Qt::MiddleButton),
															  mouse(E::MouseButtonRelease, {11, 21}, Qt::MiddleButton)}
									  << QStringList{pointer(11, 21, 2), pointer(11, 21, 0)};
		QTest::newRow("right click") << QList<PointerAction>{mouse(E::MouseButtonPress, {12, 22}, Qt::RightButton),
															 mouse(E::MouseButtonRelease, {12, 22}, Qt::RightButton)}
									 << QStringList{pointer(12, 22, 4), pointer(12, 22, 0)};
		QTest::newRow("drag with two buttons")
			<< QList<PointerAction>{mouse(E::MouseButtonPress, {5, 5}, Qt::LeftButton), mouse(E::MouseButtonPress, {6, 6}, Qt::RightButton),
									mouse(E::MouseMove, {7, 7}), mouse(E::MouseButtonRelease, {8, 8}, Qt::LeftButton),
									mouse(E::MouseButtonRelease, {9, 9}, Qt::RightButton)}
			<< QStringList{pointer(5, 5, 1), pointer(6, 6, 5), pointer(7, 7, 5), pointer(8, 8, 4), pointer(9, 9, 0)};
		QTest::newRow("double click presses again")
			<< QList<PointerAction>{mouse(E::MouseButtonPress, {3, 4}, Qt::LeftButton), mouse(E::MouseButtonRelease, {3, 4}, Qt::LeftButton),
									mouse(E::MouseButtonDblClick, {3, 4}, Qt::LeftButton), mouse(E::MouseButtonRelease, {3, 4}, Qt::LeftButton)}
			<< QStringList{pointer(3, 4, 1), pointer(3, 4, 0), pointer(3, 4, 1), pointer(3, 4, 0)};
		QTest::newRow("wheel down") << QList<PointerAction>{wheel({30, 40}, {0, -120})}
									<< QStringList{pointer(30, 40, 16), pointer(30, 40, 0)};
		QTest::newRow("wheel up") << QList<PointerAction>{wheel({30, 40}, {0, 120})}
								  << QStringList{pointer(30, 40, 8), pointer(30, 40, 0)};
		QTest::newRow("horizontal wheel goes up") << QList<PointerAction>{wheel({31, 41}, {-120, 0})}
												  << QStringList{pointer(31, 41, 8), pointer(31, 41, 0)};
		QTest::newRow("wheel while a button is held")
			<< QList<PointerAction>{mouse(E::MouseButtonPress, {1, 2}, Qt::LeftButton), wheel({1, 2}, {0, -120}),
									mouse(E::MouseButtonRelease, {1, 2}, Qt::LeftButton)}
			<< QStringList{pointer(1, 2, 1), pointer(1, 2, 17), pointer(1, 2, 1), pointer(1, 2, 0)};
		QTest::newRow("positions round halves away from zero")
			<< QList<PointerAction>{mouse(E::MouseMove, {10.5, 20.4}), mouse(E::MouseMove, {10.49, 20.5})}
			<< QStringList{pointer(11, 20, 0), pointer(10, 21, 0)};
		QTest::newRow("hover moves the pointer") << QList<PointerAction>{mouse(E::HoverMove, {50, 60})}
												 << QStringList{pointer(50, 60, 0)};
	}

	void sendsPointer()
	{
		QFETCH(QList<PointerAction>, actions);
		QFETCH(QStringList, recorded);

		const auto widget = connectedWidget(false);
		QVERIFY(widget);
		// the remote screen fits: view and remote coordinates are the same
		QCOMPARE(widget->isScaledView(), false);

		QStringList received;
		QVERIFY(m_input.record(connection(), [&]() { sendPointer(widget.get(), actions); }, &received));
		QCOMPARE(received, recorded);
	}

	void sendsShortcuts_data()
	{
		QTest::addColumn<QList<KeyStroke>>("held");
		QTest::addColumn<VncView::Shortcut>("shortcut");
		QTest::addColumn<QStringList>("recorded");

		using S = VncView::Shortcut;
		const QList<KeyStroke> none;
		QTest::newRow("Ctrl+Alt+Del") << none << S::KeysCtrlAltDel
									  << QStringList{key(0xffe3, true), key(0xffe9, true), key(0xffff, true),
													 key(0xffff, false), key(0xffe9, false), key(0xffe3, false)};
		QTest::newRow("Ctrl+Esc") << none << S::KeysCtrlEsc
								  << QStringList{key(0xffe3, true), key(0xff1b, true), key(0xff1b, false), key(0xffe3, false)};
		QTest::newRow("Alt+Tab") << none << S::KeysAltTab
								 << QStringList{key(0xffe9, true), key(0xff09, true), key(0xff09, false), key(0xffe9, false)};
		QTest::newRow("Alt+F4") << none << S::KeysAltF4
								<< QStringList{key(0xffe9, true), key(0xffc1, true), key(0xffc1, false), key(0xffe9, false)};
		QTest::newRow("Win+Tab") << none << S::KeysWinTab
								 << QStringList{key(0xffeb, true), key(0xff09, true), key(0xff09, false), key(0xffeb, false)};
		QTest::newRow("Win") << none << S::KeysWin << QStringList{key(0xffeb, true), key(0xffeb, false)};
		QTest::newRow("Menu") << none << S::KeysMenu << QStringList{key(0xff67, true), key(0xff67, false)};
		QTest::newRow("Alt+Ctrl+F1") << none << S::KeysAltCtrlF1
									 << QStringList{key(0xffe3, true), key(0xffe9, true), key(0xffbe, true),
													key(0xffbe, false), key(0xffe9, false), key(0xffe3, false)};
		QTest::newRow("Win while Shift is held releases Shift first")
			<< QList<KeyStroke>{press(Qt::Key_Shift, Qt::ShiftModifier)} << S::KeysWin
			<< QStringList{key(0xffe1, true), key(0xffe1, false), key(0xffeb, true), key(0xffeb, false)};
		QTest::newRow("an unknown shortcut only releases the held keys")
			<< QList<KeyStroke>{press(Qt::Key_Control, Qt::ControlModifier)} << S(42)
			<< QStringList{key(0xffe3, true), key(0xffe3, false)};
	}

	void sendsShortcuts()
	{
		QFETCH(QList<KeyStroke>, held);
		QFETCH(VncView::Shortcut, shortcut);
		QFETCH(QStringList, recorded);

		const auto widget = connectedWidget(false);
		QVERIFY(widget);

		if (int(shortcut) == 42)
		{
			QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unknown shortcut 42")));
		}

		QStringList received;
		QVERIFY(m_input.record(connection(), [&]() {
			sendKeys(widget.get(), held);
			widget->sendShortcut(shortcut);
		}, &received));
		QCOMPARE(received, recorded);
	}

	// The Linux trapper never reports a shortcut by itself; its signal is what a trapping platform gives.
	void forwardsTrappedShortcuts_data()
	{
		QTest::addColumn<QList<KeyboardShortcutTrapper::Shortcut>>("trapped");
		QTest::addColumn<QStringList>("recorded");

		using T = KeyboardShortcutTrapper::Shortcut;
		QTest::newRow("Alt+Tab") << QList<T>{T::AltTab} << QStringList{key(0xff09, true), key(0xff09, false)};
		QTest::newRow("Alt+Esc") << QList<T>{T::AltEsc} << QStringList{key(0xff1b, true), key(0xff1b, false)};
		QTest::newRow("Ctrl+Esc") << QList<T>{T::CtrlEsc} << QStringList{key(0xff1b, true), key(0xff1b, false)};
		QTest::newRow("Alt+Space") << QList<T>{T::AltSpace} << QStringList{key(0x20, true), key(0x20, false)};
		QTest::newRow("Alt+F4") << QList<T>{T::AltF4} << QStringList{key(0xffc1, true), key(0xffc1, false)};
		QTest::newRow("Super down and up") << QList<T>{T::SuperKeyDown, T::SuperKeyUp}
										   << QStringList{key(0xffeb, true), key(0xffeb, false)};
		QTest::newRow("Super held while the view goes") << QList<T>{T::SuperKeyDown}
														<< QStringList{key(0xffeb, true), key(0xffeb, false)};
		QTest::newRow("no shortcut") << QList<T>{T::NoShortcut} << QStringList();
	}

	void forwardsTrappedShortcuts()
	{
		QFETCH(QList<KeyboardShortcutTrapper::Shortcut>, trapped);
		QFETCH(QStringList, recorded);

		auto widget = connectedWidget(false);
		QVERIFY(widget);
		QVERIFY(widget->keyboardShortcutTrapper() != nullptr);

		QStringList received;
		QVERIFY(m_input.record(connection(), [&]() {
			for (const auto shortcut : trapped)
			{
				Q_EMIT widget->keyboardShortcutTrapper()->shortcutTrapped(shortcut);
			}
			widget.reset();
		}, &received));
		QCOMPARE(received, recorded);
	}

	void releasesHeldModifiers_data()
	{
		QTest::addColumn<QList<KeyStroke>>("held");
		QTest::addColumn<bool>("focusLost");
		QTest::addColumn<QStringList>("recorded");

		const QList<KeyStroke> shiftAndControl{press(Qt::Key_Shift, Qt::ShiftModifier),
											   press(Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier)};
		// ascending key symbols: Shift_L before Control_L
		const QStringList pressedAndReleased{key(0xffe1, true), key(0xffe3, true), key(0xffe1, false), key(0xffe3, false)};
		QTest::newRow("when the view goes") << shiftAndControl << false << pressedAndReleased;
		QTest::newRow("when the view loses focus") << shiftAndControl << true << pressedAndReleased;
		QTest::newRow("a lock key is no modifier") << type(Qt::Key_CapsLock) << false << QStringList();
	}

	void releasesHeldModifiers()
	{
		QFETCH(QList<KeyStroke>, held);
		QFETCH(bool, focusLost);
		QFETCH(QStringList, recorded);

		auto widget = connectedWidget(false);
		QVERIFY(widget);

		QStringList received;
		QVERIFY(m_input.record(connection(), [&]() {
			sendKeys(widget.get(), held);
			if (focusLost)
			{
				QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
				QApplication::sendEvent(widget.get(), &focusOut);
			}
			widget.reset();
		}, &received));
		QCOMPARE(received, recorded);
	}

	void viewOnlySendsNothing()
	{
		const auto widget = connectedWidget(true);
		QVERIFY(widget);
		QVERIFY(widget->viewOnly());

		QStringList received;
		QVERIFY(m_input.record(connection(), [&]() {
			sendKeys(widget.get(), {press(Qt::Key_Control, Qt::ControlModifier), press(Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"))});
			sendKeys(widget.get(), type(Qt::Key_A, QStringLiteral("a")) + type(Qt::Key_F1));
			sendPointer(widget.get(), {mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton), mouse(QEvent::MouseMove, {12, 12}),
									   mouse(QEvent::MouseButtonRelease, {12, 12}, Qt::LeftButton),
									   mouse(QEvent::MouseButtonDblClick, {12, 12}, Qt::RightButton),
									   mouse(QEvent::HoverMove, {20, 20}), wheel({20, 20}, {0, -120})});
			widget->sendShortcut(VncView::Shortcut::KeysCtrlAltDel);
		}, &received));
		QCOMPARE(received, QStringList());
	}

	// A view starts a computer without connection, keeps it in real-time updates with a presented
	// copy of its own while it lives, and gives it back its mode.
	void keepsRealtimeWhileViewing_data()
	{
		QTest::addColumn<bool>("startedBefore");
		QTest::addColumn<ComputerControlInterface::UpdateMode>("modeBefore");
		QTest::addColumn<ComputerControlInterface::UpdateMode>("modeAfter");

		using M = ComputerControlInterface::UpdateMode;
		QTest::newRow("a computer not started starts in thumbnails") << false << M::Background << M::Thumbnails;
		QTest::newRow("a computer in the background") << true << M::Background << M::Background;
		QTest::newRow("a computer in thumbnails without ping") << true << M::ThumbnailsNoPing << M::ThumbnailsNoPing;
	}

	void keepsRealtimeWhileViewing()
	{
		QFETCH(bool, startedBefore);
		QFETCH(ComputerControlInterface::UpdateMode, modeBefore);
		QFETCH(ComputerControlInterface::UpdateMode, modeAfter);

		const auto computer = newComputer();
		TalvoConnection* connectionBefore = nullptr;
		if (startedBefore)
		{
			computer->start({}, modeBefore);
			QTRY_COMPARE_WITH_TIMEOUT(computer->state(), ComputerControlInterface::State::Connected, StateTimeout);
			connectionBefore = computer->connection();
		}
		QCOMPARE(computer->updateMode(), modeBefore);

		{
			VncViewWidget widget(computer, {});
			QVERIFY(computer->connection() != nullptr);
			if (startedBefore)
			{
				QCOMPARE(computer->connection(), connectionBefore);
			}
			QCOMPARE(widget.connection(), computer->connection()->vncConnection());
			QCOMPARE(computer->updateMode(), ComputerControlInterface::UpdateMode::Realtime);
			QVERIFY(widget.connection()->isControlFlagSet(VncConnection::ControlFlag::CopyPresentedImage));
			QTRY_VERIFY_WITH_TIMEOUT(showsPatternOutsidePointerArea(widget.connection()->image()), StateTimeout);
			QTRY_COMPARE_WITH_TIMEOUT(widget.size(), QSize(PatternWidth, PatternHeight), StateTimeout);
		}

		QCOMPARE(computer->updateMode(), modeAfter);
		QVERIFY(computer->connection()->vncConnection()->isControlFlagSet(VncConnection::ControlFlag::CopyPresentedImage) == false);
	}

	// An interactive view asks for the remote cursor and shows it; a view-only one shows the arrow.
	void showsRemoteCursorWhileInteractive()
	{
		const auto widget = connectedWidget(false);
		QVERIFY(widget);
		QCOMPARE(widget->cursor().shape(), Qt::ArrowCursor);

		QTRY_COMPARE_WITH_TIMEOUT(widget->cursor().shape(), Qt::BitmapCursor, StateTimeout);
		QVERIFY(widget->cursor().pixmap().isNull() == false);

		widget->setViewOnly(true);
		QCOMPARE(widget->cursor().shape(), Qt::ArrowCursor);
	}

	// A remote screen that changes its size keeps the connection; the widget takes the new size.
	void followsRemoteScreenSize()
	{
		const auto widget = connectedWidget(true);
		QVERIFY(widget);
		QSignalSpy sizeHintChanged(widget.get(), &VncViewWidget::sizeHintChanged);
		QList<VncConnection::State> states;
		connect(widget->connection(), &VncConnection::stateChanged, this, [&]() {
			states.append(widget->connection()->state());
		});

		const QSize grown(PatternWidth + 37, PatternHeight + 30);
		for (const auto& size : {grown, QSize(PatternWidth, PatternHeight)})
		{
			QVERIFY(m_vncServer.requestSize(size));
			QTRY_COMPARE_WITH_TIMEOUT(widget->size(), size, StateTimeout);
			QCOMPARE(widget->framebufferSize(), size);
			QVERIFY(sizeHintChanged.isEmpty() == false);
			QTRY_COMPARE_WITH_TIMEOUT(widget->connection()->image().size(), size, StateTimeout);
			QTRY_VERIFY_WITH_TIMEOUT(widget->connection()->hasValidFramebuffer(), StateTimeout);
			sizeHintChanged.clear();
		}

		QVERIFY2(states.isEmpty(), qPrintable(QDebug::toString(states)));
		QCOMPARE(widget->connection()->state(), VncConnection::State::Connected);
		QTRY_VERIFY_WITH_TIMEOUT(showsPatternOutsidePointerArea(widget->connection()->image()), StateTimeout);
	}

private:
	ComputerControlInterface::Pointer newComputer() const
	{
		return ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("pc01"), QStringLiteral("127.0.0.1")), m_relay.port());
	}

	VncConnection* connection() const
	{
		return m_computer->connection() != nullptr ? m_computer->connection()->vncConnection() : nullptr;
	}

	// A widget on the shared computer, connected and showing the screen.
	std::unique_ptr<VncViewWidget> connectedWidget(bool viewOnly)
	{
		auto widget = std::make_unique<VncViewWidget>(m_computer, QRect());
		if (QTest::qWaitFor([&]() {
				return widget->connection() != nullptr &&
					   widget->connection()->state() == VncConnection::State::Connected &&
					   widget->connection()->hasValidFramebuffer() &&
					   widget->size() == QSize(PatternWidth, PatternHeight);
			}, StateTimeout) == false)
		{
			qWarning() << "the widget did not connect";
			return {};
		}
		widget->setViewOnly(viewOnly);
		return widget;
	}

	QTemporaryDir m_directory;
	TestVncServer m_vncServer;
	TestRelay m_relay;
	ComputerControlInterface::Pointer m_computer;
	RecordedInput m_input{m_directory.filePath(QStringLiteral("input"))};

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_VncViewWidget, QApplication>(argc, argv);
}

#include "tst_VncViewWidget.moc"
