#include <QDebug>
#include <QSet>

#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "Win32PlatformConfiguration.h"
#include "WindowsDeviceFunctions.h"

#include <cfgmgr32.h>

namespace {

// the published device setup classes, spelt out since mingw-w64 defines them only with INITGUID
constexpr GUID KeyboardClass{0x4d36e96b, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID MouseClass{0x4d36e96f, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID HidClass{0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};

// what the configuration manager writes at most, terminating NUL included
constexpr ULONG DeviceIdLength = 200;

bool containsAny(const QString& text, std::initializer_list<QLatin1String> patterns)
{
	return std::any_of(patterns.begin(), patterns.end(), [&text](QLatin1String pattern) { return text.contains(pattern); });
}

// the device information set of a query, destroyed with its scope
class DeviceInfoSet
{
public:
	explicit DeviceInfoSet(HDEVINFO handle) :
		m_handle(handle)
	{
	}

	~DeviceInfoSet()
	{
		if (isValid())
		{
			SetupDiDestroyDeviceInfoList(m_handle);
		}
	}

	DeviceInfoSet(const DeviceInfoSet&) = delete;
	DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

	bool isValid() const
	{
		return m_handle != INVALID_HANDLE_VALUE;
	}

	HDEVINFO handle() const
	{
		return m_handle;
	}

	// element number index, false past the last one
	bool element(DWORD index, SP_DEVINFO_DATA& data) const
	{
		data = {};
		data.cbSize = sizeof(SP_DEVINFO_DATA);
		return SetupDiEnumDeviceInfo(m_handle, index, &data) != FALSE;
	}

private:
	HDEVINFO m_handle;

};

}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::findDevicesByClass(const GUID& classGuid)
{
	return findDevices(classGuid, Selection::All);
}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::keyboardDevices()
{
	return findDevicesByClass(KeyboardClass);
}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::mouseDevices()
{
	return findDevicesByClass(MouseClass);
}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::findTouchDevices()
{
	return findDevices(HidClass, Selection::TouchOnly);
}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::devicesToDisable()
{
	const Win32PlatformConfiguration config(&TalvoCore::config());

	DeviceList devices;
	if (config.disableKeyboardDevicesForScreenGuard())
	{
		devices += keyboardDevices();
	}
	if (config.disableMouseDevicesForScreenGuard())
	{
		devices += mouseDevices();
	}
	if (config.disableTouchDevicesForScreenGuard())
	{
		devices += findTouchDevices();
	}
	return devices;
}



bool WindowsDeviceFunctions::setDeviceState(const Device& device, State state)
{
	if (device.deviceId.isEmpty())
	{
		qWarning() << "empty instance ID";
		return false;
	}

	const DeviceInfoSet set(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
	if (set.isValid() == false)
	{
		qWarning() << "SetupDiGetClassDevsW failed";
		return false;
	}

	SP_DEVINFO_DATA element;
	for (DWORD index = 0; set.element(index, element); ++index)
	{
		if (readDeviceId(element).compare(device.deviceId, Qt::CaseInsensitive) == 0)
		{
			return changeState(set.handle(), element, device.deviceId, state);
		}
	}

	qWarning().noquote() << "device not found:" << device.deviceId;
	return false;
}



bool WindowsDeviceFunctions::setDeviceState(const DeviceList& devices, State state)
{
	bool allSucceeded = true;
	for (const auto& device : devices)
	{
		allSucceeded = setDeviceState(device, state) && allSucceeded;
	}
	return allSucceeded;
}



QString WindowsDeviceFunctions::displayName(const QString& friendlyName, const QString& description)
{
	if (friendlyName.isEmpty() == false)
	{
		return friendlyName;
	}
	if (description.isEmpty() == false)
	{
		return description;
	}
	return UnknownDeviceName;
}



bool WindowsDeviceFunctions::isTouchDevice(const QString& name, const QString& manufacturer, const QString& ids)
{
	const auto lowerName = name.toLower();
	const auto lowerManufacturer = manufacturer.toLower();
	const auto lowerIds = ids.toLower();
	const auto all = lowerName + QLatin1Char('\n') + lowerManufacturer + QLatin1Char('\n') + lowerIds;

	const std::initializer_list<QLatin1String> touchpadWords{
		QLatin1String("touchpad"), QLatin1String("touch pad"), QLatin1String("precision touchpad"),
		QLatin1String("precision touch pad")};
	const std::initializer_list<QLatin1String> touchpadMakers{
		QLatin1String("synaptics"), QLatin1String("elan"), QLatin1String("alps"), QLatin1String("sentelic"),
		QLatin1String("cypress")};
	const std::initializer_list<QLatin1String> penWords{QLatin1String("pen"), QLatin1String("stylus")};

	const auto touchpadName = containsAny(lowerName, touchpadWords);
	const auto touchpadMaker = containsAny(lowerManufacturer, touchpadMakers) || containsAny(lowerName, touchpadMakers);
	const auto i2cHid = containsAny(all, {QLatin1String("i2c hid"), QLatin1String("hidi2c")});
	const auto screenOrPen = containsAny(all, {QLatin1String("touch screen"), QLatin1String("touchscreen"),
											   QLatin1String("digitizer")}) ||
							 containsAny(all, penWords);
	const auto mouseName = lowerName.contains(QLatin1String("mouse"));
	const auto screenName = containsAny(lowerName, {QLatin1String("touch screen"), QLatin1String("touchscreen"),
													QLatin1String("hid-compliant touch screen"),
													QLatin1String("hid compliant touch screen")});
	const auto screenIds = containsAny(lowerIds, {QLatin1String("touch screen"), QLatin1String("touchscreen")});
	const auto digitizer = lowerName.contains(QLatin1String("digitizer")) ||
						   lowerManufacturer.contains(QLatin1String("digitizer"));
	const auto touchpadWord = containsAny(all, touchpadWords);
	const auto pen = containsAny(all, penWords);

	const auto touchpad = screenOrPen == false && (touchpadName || (mouseName == false && i2cHid && touchpadMaker));
	const auto touchScreen = mouseName == false && touchpadWord == false &&
							 (screenName || screenIds || (digitizer && pen == false));

	return touchpad || touchScreen;
}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::withoutDuplicates(const DeviceList& devices)
{
	DeviceList unique;
	QSet<QString> seenIds;
	for (const auto& device : devices)
	{
		const auto id = device.deviceId.toLower();
		if (seenIds.contains(id) == false)
		{
			seenIds.insert(id);
			unique.append(device);
		}
	}
	return unique;
}



WindowsDeviceFunctions::DeviceList WindowsDeviceFunctions::findDevices(const GUID& classGuid, Selection selection)
{
	const DeviceInfoSet set(SetupDiGetClassDevsW(&classGuid, nullptr, nullptr, DIGCF_PRESENT));
	if (set.isValid() == false)
	{
		qWarning() << "SetupDiGetClassDevsW failed";
		return {};
	}

	DeviceList devices;
	SP_DEVINFO_DATA element;
	for (DWORD index = 0; set.element(index, element); ++index)
	{
		const auto id = readDeviceId(element);
		if (id.isEmpty() ||
			(selection == Selection::TouchOnly && passesTouchTest(set.handle(), element) == false))
		{
			continue;
		}
		devices.append(Device{id, describeDevice(set.handle(), element)});
	}

	return withoutDuplicates(devices);
}



QString WindowsDeviceFunctions::readDeviceId(const SP_DEVINFO_DATA& element)
{
	wchar_t buffer[DeviceIdLength]{};
	if (CM_Get_Device_IDW(element.DevInst, buffer, DeviceIdLength, 0) != CR_SUCCESS)
	{
		return {};
	}
	// the last character stays NUL, whatever was written
	buffer[DeviceIdLength - 1] = 0;
	return QString::fromWCharArray(buffer);
}



QString WindowsDeviceFunctions::readDeviceProperty(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element, DWORD property)
{
	DWORD size = 0;
	SetupDiGetDeviceRegistryPropertyW(deviceInfoSet, &element, property, nullptr, nullptr, 0, &size);
	if (size == 0)
	{
		return {};
	}

	QByteArray buffer(int(size), 0);
	DWORD type = 0;
	if (SetupDiGetDeviceRegistryPropertyW(deviceInfoSet, &element, property, &type,
										  reinterpret_cast<PBYTE>(buffer.data()), size, nullptr) == FALSE)
	{
		return {};
	}

	// whole characters only, and never past the buffer when the terminating NUL is missing
	const auto text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(buffer.constData()),
											  int(size / sizeof(wchar_t)));
	switch (type)
	{
	case REG_SZ:
	case REG_EXPAND_SZ:
		return text.left(text.indexOf(QChar(0)));
	case REG_MULTI_SZ:
		return text.split(QChar(0), Qt::SkipEmptyParts).join(QLatin1Char('\n'));
	default:
		return {};
	}
}



QString WindowsDeviceFunctions::describeDevice(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element)
{
	return displayName(readDeviceProperty(deviceInfoSet, element, SPDRP_FRIENDLYNAME),
					   readDeviceProperty(deviceInfoSet, element, SPDRP_DEVICEDESC));
}



bool WindowsDeviceFunctions::passesTouchTest(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element)
{
	const auto ids = readDeviceProperty(deviceInfoSet, element, SPDRP_HARDWAREID) + QLatin1Char('\n') +
					 readDeviceProperty(deviceInfoSet, element, SPDRP_COMPATIBLEIDS);
	return isTouchDevice(describeDevice(deviceInfoSet, element), readDeviceProperty(deviceInfoSet, element, SPDRP_MFG),
						 ids);
}



bool WindowsDeviceFunctions::changeState(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA& element, const QString& deviceId,
										 State state)
{
	SP_PROPCHANGE_PARAMS parameters{};
	parameters.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
	parameters.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
	parameters.StateChange = state == State::On ? DICS_ENABLE : DICS_DISABLE;
	parameters.Scope = DICS_FLAG_GLOBAL;
	parameters.HwProfile = 0;

	if (SetupDiSetClassInstallParamsW(deviceInfoSet, &element, &parameters.ClassInstallHeader,
									  sizeof(parameters)) == FALSE)
	{
		const auto error = GetLastError();
		qWarning().noquote() << "SetupDiSetClassInstallParamsW failed for" << deviceId << "error" << error;
		return false;
	}

	if (SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, deviceInfoSet, &element) == FALSE)
	{
		const auto error = GetLastError();
		qWarning().noquote() << "SetupDiCallClassInstaller failed for" << deviceId << "error" << error;
		return false;
	}

	return true;
}
