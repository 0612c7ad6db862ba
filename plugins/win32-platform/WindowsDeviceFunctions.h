// Finds the keyboards, mice and touch devices present and enables or disables single devices through the
// setup API, for the input lock. Static operations only; nothing is kept between calls.
#pragma once

#include <QList>
#include <QString>

#include <windows.h>
#include <setupapi.h>

class WindowsDeviceFunctions
{
public:
	struct Device
	{
		// as the configuration manager returns it, letter case unchanged
		QString deviceId;
		QString displayName;

		bool operator==(const Device& other) const
		{
			return deviceId == other.deviceId && displayName == other.displayName;
		}
	};
	using DeviceList = QList<Device>;

	enum class State {
		Off = 0,
		On = 1
	};

	static inline const QString UnknownDeviceName{QStringLiteral("<unknown>")};

	static DeviceList findDevicesByClass(const GUID& classGuid);
	static DeviceList keyboardDevices();
	static DeviceList mouseDevices();
	static DeviceList findTouchDevices();
	static DeviceList devicesToDisable();

	static bool setDeviceState(const Device& device, State state);
	static bool setDeviceState(const DeviceList& devices, State state);

	// Decisions over the texts the setup API gives, apart from it so that they can be checked on any
	// device data.
	// the friendly name, else the description, else UnknownDeviceName
	static QString displayName(const QString& friendlyName, const QString& description);
	// name, manufacturer and ids (hardware ids, then compatible ids, one a line) in any letter case
	static bool isTouchDevice(const QString& name, const QString& manufacturer, const QString& ids);
	// every device once: the first of those whose IDs differ in letter case only
	static DeviceList withoutDuplicates(const DeviceList& devices);

private:
	enum class Selection {
		All,
		TouchOnly
	};

	static DeviceList findDevices(const GUID& classGuid, Selection selection);
	static QString readDeviceId(const SP_DEVINFO_DATA& element);
	static QString readDeviceProperty(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element, DWORD property);
	static QString describeDevice(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element);
	static bool passesTouchTest(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element);
	static bool changeState(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element, const QString& deviceId, State state);

};
