#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTest>

#include "VirtualDisplay.h"

#ifdef TALVO_TEST_WITHOUT_X11

VirtualDisplay::VirtualDisplay() :
	VirtualDisplay(Server{})
{
}

VirtualDisplay::VirtualDisplay(const Server&) :
	m_error(QStringLiteral("built without the X library"))
{
}

VirtualDisplay::~VirtualDisplay() = default;

QList<VirtualDisplay::WindowId> VirtualDisplay::viewableWindows()
{
	return {};
}

QStringList VirtualDisplay::windowTitles()
{
	return {};
}

VirtualDisplay::WindowId VirtualDisplay::findWindow(const QString&)
{
	return 0;
}

VirtualDisplay::WindowId VirtualDisplay::waitForWindow(const QString&, int)
{
	return 0;
}

bool VirtualDisplay::waitForWindowGone(const QString&, int)
{
	return true;
}

void VirtualDisplay::typeKeys(WindowId, const QStringList&)
{
}

void VirtualDisplay::movePointer(QPoint)
{
}

QPoint VirtualDisplay::pointerPosition()
{
	return {};
}

void VirtualDisplay::pressButton(unsigned int)
{
}

void VirtualDisplay::releaseButton(unsigned int)
{
}

void VirtualDisplay::clickButton(unsigned int)
{
}

void VirtualDisplay::pressKey(const QString&)
{
}

void VirtualDisplay::releaseKey(const QString&)
{
}

void VirtualDisplay::closeWindow(WindowId)
{
}

VirtualDisplay::WindowId VirtualDisplay::createWindow(const QString&)
{
	return 0;
}

int VirtualDisplay::takeKeyPresses(WindowId)
{
	return 0;
}

QRect VirtualDisplay::windowGeometry(WindowId)
{
	return {};
}

QImage VirtualDisplay::grabRoot()
{
	return {};
}

void VirtualDisplay::setRootColour(const QColor&)
{
}

void VirtualDisplay::setRootImage(const QImage&)
{
}

int VirtualDisplay::screenSaverTimeout()
{
	return -1;
}

#else

// after Qt: the X headers define names such as None and KeyPress as macros
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace {

Display* xDisplay(void* display)
{
	return static_cast<Display*>(display);
}

// a window may vanish between listing it and asking about it; Xlib's default handler would end the
// whole test for that, this one lets the failing call fail
int ignoreError(Display*, XErrorEvent*)
{
	return 0;
}

}


VirtualDisplay::VirtualDisplay() :
	VirtualDisplay(Server{})
{
}



VirtualDisplay::VirtualDisplay(const Server& server)
{
	const auto program = QStandardPaths::findExecutable(server.program);
	// the library without its development files: XTEST is all we need of it
	m_xtest = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
	if (program.isEmpty() || m_xtest == nullptr)
	{
		m_error = QStringLiteral("%1 or libXtst.so.6 is not available").arg(server.program);
		return;
	}
	m_fakeKeyEvent = reinterpret_cast<FakeKeyEvent>(dlsym(m_xtest, "XTestFakeKeyEvent"));
	m_fakeButtonEvent = reinterpret_cast<FakeButtonEvent>(dlsym(m_xtest, "XTestFakeButtonEvent"));
	m_fakeMotionEvent = reinterpret_cast<FakeMotionEvent>(dlsym(m_xtest, "XTestFakeMotionEvent"));

	// the server picks a free display and names it on standard output
	m_server.start(program, QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
										QStringLiteral("tcp")} + server.arguments);
	const QDeadlineTimer deadline(StartTimeout);
	while (m_server.canReadLine() == false && deadline.hasExpired() == false &&
		   m_server.state() != QProcess::NotRunning)
	{
		m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
	}

	bool valid = false;
	const auto number = m_server.readLine().trimmed().toInt(&valid);
	if (valid == false)
	{
		m_error = QStringLiteral("%1 did not start: ").arg(server.program) +
				  QString::fromLocal8Bit(m_server.readAllStandardError());
		return;
	}

	m_name = QStringLiteral(":%1").arg(number);
	XSetErrorHandler(ignoreError);
	m_display = XOpenDisplay(m_name.toLatin1().constData());
	if (m_display == nullptr || m_fakeKeyEvent == nullptr || m_fakeButtonEvent == nullptr || m_fakeMotionEvent == nullptr)
	{
		m_error = QStringLiteral("could not open display ") + m_name;
	}
}



VirtualDisplay::~VirtualDisplay()
{
	if (m_display)
	{
		XCloseDisplay(xDisplay(m_display));
	}
	if (m_server.state() != QProcess::NotRunning)
	{
		m_server.terminate();
		m_server.waitForFinished(StartTimeout);
	}
	if (m_xtest)
	{
		dlclose(m_xtest);
	}
}



QList<VirtualDisplay::WindowId> VirtualDisplay::viewableWindows()
{
	auto* display = xDisplay(m_display);
	Window root = 0;
	Window parent = 0;
	Window* children = nullptr;
	unsigned int count = 0;
	if (display == nullptr || XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
	{
		return {};
	}

	QList<WindowId> windows;
	for (unsigned int i = 0; i < count; ++i)
	{
		XWindowAttributes attributes;
		if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
		{
			windows.append(children[i]);
		}
	}

	if (children)
	{
		XFree(children);
	}
	return windows;
}



QStringList VirtualDisplay::windowTitles()
{
	QStringList titles;
	const auto windows = viewableWindows();
	for (const auto window : windows)
	{
		titles.append(windowTitle(window));
	}
	return titles;
}



VirtualDisplay::WindowId VirtualDisplay::findWindow(const QString& title)
{
	auto* display = xDisplay(m_display);
	Window root = 0;
	Window parent = 0;
	Window* children = nullptr;
	unsigned int count = 0;
	if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
	{
		return 0;
	}

	WindowId found = 0;
	for (unsigned int i = 0; i < count && found == 0; ++i)
	{
		XWindowAttributes attributes;
		if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
			windowTitle(children[i]) == title)
		{
			found = children[i];
		}
	}

	if (children)
	{
		XFree(children);
	}
	return found;
}



VirtualDisplay::WindowId VirtualDisplay::waitForWindow(const QString& title, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	WindowId window = 0;
	while ((window = findWindow(title)) == 0 && deadline.hasExpired() == false)
	{
		QTest::qWait(PollInterval);
	}
	return window;
}



bool VirtualDisplay::waitForWindowGone(const QString& title, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (findWindow(title) != 0)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QTest::qWait(PollInterval);
	}
	return true;
}



void VirtualDisplay::typeKeys(WindowId window, const QStringList& keys)
{
	auto* display = xDisplay(m_display);
	XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);

	for (const auto& chord : keys)
	{
		const auto parts = chord.split(QLatin1Char('+'));
		for (const auto& part : parts)
		{
			m_fakeKeyEvent(display, keycode(part), True, CurrentTime);
		}
		for (auto it = parts.crbegin(); it != parts.crend(); ++it)
		{
			m_fakeKeyEvent(display, keycode(*it), False, CurrentTime);
		}
	}

	XSync(display, False);
}



void VirtualDisplay::movePointer(QPoint position)
{
	auto* display = xDisplay(m_display);
	// screen -1: the screen the pointer is on, the only one here
	m_fakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime);
	XSync(display, False);
}



QPoint VirtualDisplay::pointerPosition()
{
	auto* display = xDisplay(m_display);
	Window root = 0;
	Window child = 0;
	int rootX = 0;
	int rootY = 0;
	int windowX = 0;
	int windowY = 0;
	unsigned int mask = 0;
	if (display == nullptr ||
		XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask) == False)
	{
		return {-1, -1};
	}
	return {rootX, rootY};
}



void VirtualDisplay::pressButton(unsigned int button)
{
	auto* display = xDisplay(m_display);
	m_fakeButtonEvent(display, button, True, CurrentTime);
	XSync(display, False);
}



void VirtualDisplay::releaseButton(unsigned int button)
{
	auto* display = xDisplay(m_display);
	m_fakeButtonEvent(display, button, False, CurrentTime);
	XSync(display, False);
}



void VirtualDisplay::clickButton(unsigned int button)
{
	pressButton(button);
	releaseButton(button);
}



void VirtualDisplay::pressKey(const QString& keyName)
{
	auto* display = xDisplay(m_display);
	m_fakeKeyEvent(display, keycode(keyName), True, CurrentTime);
	XSync(display, False);
}



void VirtualDisplay::releaseKey(const QString& keyName)
{
	auto* display = xDisplay(m_display);
	m_fakeKeyEvent(display, keycode(keyName), False, CurrentTime);
	XSync(display, False);
}



void VirtualDisplay::closeWindow(WindowId window)
{
	auto* display = xDisplay(m_display);
	XEvent event{};
	event.xclient.type = ClientMessage;
	event.xclient.window = window;
	event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
	event.xclient.format = 32;
	event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
	event.xclient.data.l[1] = CurrentTime;
	XSendEvent(display, window, False, NoEventMask, &event);
	XSync(display, False);
}



VirtualDisplay::WindowId VirtualDisplay::createWindow(const QString& title)
{
	auto* display = xDisplay(m_display);
	const auto window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, WindowWidth, WindowHeight, 0,
											BlackPixel(display, DefaultScreen(display)),
											WhitePixel(display, DefaultScreen(display)));
	XSelectInput(display, window, KeyPressMask | StructureNotifyMask);

	const auto utf8Title = title.toUtf8();
	XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
					XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
					reinterpret_cast<const unsigned char*>(utf8Title.constData()), int(utf8Title.size()));
	XMapWindow(display, window);
	XSync(display, False);

	return window;
}



int VirtualDisplay::takeKeyPresses(WindowId window)
{
	auto* display = xDisplay(m_display);
	XSync(display, False);

	int count = 0;
	XEvent event;
	while (XCheckTypedWindowEvent(display, window, KeyPress, &event))
	{
		++count;
	}
	return count;
}



QRect VirtualDisplay::windowGeometry(WindowId window)
{
	auto* display = xDisplay(m_display);
	XWindowAttributes attributes;
	Window child = 0;
	int x = 0;
	int y = 0;
	if (XGetWindowAttributes(display, window, &attributes) == 0 ||
		XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) == False)
	{
		return {};
	}

	return QRect(x, y, attributes.width, attributes.height);
}



QImage VirtualDisplay::grabRoot()
{
	auto* display = xDisplay(m_display);
	if (display == nullptr)
	{
		return {};
	}

	XSync(display, False);
	const auto root = DefaultRootWindow(display);
	XWindowAttributes attributes;
	if (XGetWindowAttributes(display, root, &attributes) == 0)
	{
		return {};
	}

	auto* xImage = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
	if (xImage == nullptr)
	{
		return {};
	}

	QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
	for (int y = 0; y < attributes.height; ++y)
	{
		auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
		for (int x = 0; x < attributes.width; ++x)
		{
			// Xvfb's 24-bit visual keeps red, green and blue in the masks' usual places
			line[x] = QRgb(XGetPixel(xImage, x, y)) | 0xff000000;
		}
	}
	XDestroyImage(xImage);

	return image;
}



void VirtualDisplay::setRootColour(const QColor& colour)
{
	auto* display = xDisplay(m_display);
	if (display == nullptr)
	{
		return;
	}

	const auto root = DefaultRootWindow(display);
	XSetWindowBackground(display, root, colour.rgb() & 0xffffff);
	XClearWindow(display, root);
	XSync(display, False);
}



void VirtualDisplay::setRootImage(const QImage& image)
{
	auto* display = xDisplay(m_display);
	if (display == nullptr || image.isNull())
	{
		return;
	}

	// the X server's 24-bit true colour with 32 bits per pixel is the picture's RGB32 layout
	auto pixels = image.convertToFormat(QImage::Format_RGB32);
	const auto screen = DefaultScreen(display);
	const auto root = DefaultRootWindow(display);
	const auto depth = DefaultDepth(display, screen);
	auto* xImage = XCreateImage(display, DefaultVisual(display, screen), unsigned(depth), ZPixmap, 0,
								reinterpret_cast<char*>(pixels.bits()), unsigned(pixels.width()),
								unsigned(pixels.height()), 32, int(pixels.bytesPerLine()));
	if (xImage == nullptr)
	{
		return;
	}
	const auto pixmap = XCreatePixmap(display, root, unsigned(pixels.width()), unsigned(pixels.height()), unsigned(depth));
	auto* gc = XCreateGC(display, pixmap, 0, nullptr);
	XPutImage(display, pixmap, gc, xImage, 0, 0, 0, 0, unsigned(pixels.width()), unsigned(pixels.height()));
	XSetWindowBackgroundPixmap(display, root, pixmap);
	XClearWindow(display, root);
	XFreeGC(display, gc);
	XFreePixmap(display, pixmap);
	// the pixels are the picture's
	xImage->data = nullptr;
	XDestroyImage(xImage);
	XSync(display, False);
}



int VirtualDisplay::screenSaverTimeout()
{
	auto* display = xDisplay(m_display);
	if (display == nullptr)
	{
		return -1;
	}

	int timeout = 0;
	int interval = 0;
	int preferBlanking = 0;
	int allowExposures = 0;
	XGetScreenSaver(display, &timeout, &interval, &preferBlanking, &allowExposures);
	return timeout;
}



unsigned int VirtualDisplay::keycode(const QString& keyName)
{
	return XKeysymToKeycode(xDisplay(m_display), XStringToKeysym(keyName.toLatin1().constData()));
}



QString VirtualDisplay::windowTitle(WindowId window)
{
	auto* display = xDisplay(m_display);
	Atom type = 0;
	int format = 0;
	unsigned long count = 0;
	unsigned long remaining = 0;
	unsigned char* data = nullptr;
	QString title;

	const auto netWmName = XInternAtom(display, "_NET_WM_NAME", False);
	const auto utf8String = XInternAtom(display, "UTF8_STRING", False);
	if (XGetWindowProperty(display, window, netWmName, 0, MaximumTitleLength, False, utf8String,
						   &type, &format, &count, &remaining, &data) == Success && data)
	{
		title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
		XFree(data);
	}

	return title;
}

#endif
