// A virtual keyboard made through the kernel's uinput module for one test, and its evdev node.
#pragma once

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

class UinputDevice
{
public:
	// the node appears once udev or devtmpfs has seen the device
	static constexpr int NodeTimeout = 3000;
	static constexpr int NodePollInterval = 20;

	UinputDevice()
	{
		m_fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
		if (m_fd < 0)
		{
			m_error = QStringLiteral("/dev/uinput is not available (no uinput module or no permission)");
			return;
		}

		uinput_setup setup{};
		setup.id.bustype = BUS_VIRTUAL;
		setup.id.vendor = 0x7a1f;
		setup.id.product = 0x0001;
		std::strncpy(setup.name, "talvo test keyboard", UINPUT_MAX_NAME_SIZE - 1);

		char sysName[64] = {};
		if (::ioctl(m_fd, UI_SET_EVBIT, EV_KEY) != 0 || ::ioctl(m_fd, UI_SET_KEYBIT, KEY_A) != 0 ||
			::ioctl(m_fd, UI_DEV_SETUP, &setup) != 0 || ::ioctl(m_fd, UI_DEV_CREATE) != 0)
		{
			m_error = QStringLiteral("uinput refused to create a device");
			return;
		}
		m_created = true;

		if (::ioctl(m_fd, UI_GET_SYSNAME(sizeof(sysName) - 1), sysName) < 0)
		{
			m_error = QStringLiteral("uinput did not name its device");
			return;
		}

		const auto events = QDir(QStringLiteral("/sys/devices/virtual/input/%1").arg(QString::fromLatin1(sysName)))
								.entryList({QStringLiteral("event*")}, QDir::Dirs);
		if (events.isEmpty())
		{
			m_error = QStringLiteral("the uinput device has no event interface");
			return;
		}

		const auto path = QStringLiteral("/dev/input/") + events.first();
		const QDeadlineTimer deadline(NodeTimeout);
		while (QFileInfo::exists(path) == false && deadline.hasExpired() == false)
		{
			QThread::msleep(NodePollInterval);
		}
		if (QFileInfo::exists(path) == false)
		{
			m_error = QStringLiteral("no device node %1 appeared (no udev or devtmpfs here)").arg(path);
			return;
		}

		m_devicePath = path;
	}

	~UinputDevice()
	{
		if (m_created)
		{
			::ioctl(m_fd, UI_DEV_DESTROY);
		}
		if (m_fd >= 0)
		{
			::close(m_fd);
		}
	}

	UinputDevice(const UinputDevice&) = delete;
	UinputDevice& operator=(const UinputDevice&) = delete;

	bool isValid() const
	{
		return m_devicePath.isEmpty() == false;
	}

	const QString& error() const
	{
		return m_error;
	}

	const QString& devicePath() const
	{
		return m_devicePath;
	}

	// Whether another process holds the exclusive grab: this process's own attempt fails then.
	bool isGrabbedElsewhere() const
	{
		const auto fd = ::open(QFile::encodeName(m_devicePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0)
		{
			return false;
		}
		const auto grabbed = ::ioctl(fd, EVIOCGRAB, 1) != 0 && errno == EBUSY;
		if (grabbed == false)
		{
			::ioctl(fd, EVIOCGRAB, 0);
		}
		::close(fd);
		return grabbed;
	}

private:
	int m_fd{-1};
	bool m_created{false};
	QString m_devicePath;
	QString m_error;

};
