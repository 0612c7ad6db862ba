// Device discovery and switching: the touch test and the de-duplication over the texts the setup API gives,
// the display name's fallbacks, and the real setup API under Wine, which lists HID devices of its own and
// refuses to switch any device.
#include <QTest>

#include "MessageRecorder.h"
#include "WindowsDeviceFunctions.h"

using Device = WindowsDeviceFunctions::Device;
using DeviceList = WindowsDeviceFunctions::DeviceList;
using State = WindowsDeviceFunctions::State;
Q_DECLARE_METATYPE(WindowsDeviceFunctions::Device)
Q_DECLARE_METATYPE(WindowsDeviceFunctions::State)

namespace {

constexpr GUID HidClass{0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};

}


class tst_WindowsDeviceFunctions : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void touchTest_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<QString>("manufacturer");
		QTest::addColumn<QString>("ids");
		QTest::addColumn<bool>("touch");

		QTest::newRow("touchpad name") << "Precision TouchPad" << "" << "HID\\VID_06CB" << true;
		QTest::newRow("touchpad name with mouse") << "Touchpad mouse" << "" << "" << true;
		QTest::newRow("touchpad with a screen word") << "Touchpad" << "" << "HID\\TOUCHSCREEN" << false;
		QTest::newRow("I2C HID of a touchpad maker") << "HID device" << "ELAN" << "ACPI\\HIDI2C\\ELAN0001" << true;
		QTest::newRow("I2C HID of a touchpad maker named mouse") << "I2C HID mouse" << "ELAN" << "HIDI2C" << false;
		QTest::newRow("I2C HID of another maker") << "HID device" << "Acme" << "HIDI2C\\ACME" << false;
		QTest::newRow("touchpad maker without I2C HID") << "HID device" << "Synaptics" << "USB\\VID_06CB" << false;
		QTest::newRow("screen name") << "HID-compliant touch screen" << "" << "" << true;
		QTest::newRow("screen name in capitals") << "TOUCH SCREEN" << "" << "" << true;
		QTest::newRow("screen name with mouse") << "Touch screen mouse" << "" << "" << false;
		QTest::newRow("screen name with a touchpad word in the ids") << "Touchscreen" << "" << "HID\\TOUCHPAD" << false;
		QTest::newRow("screen ids") << "HID device" << "" << "HID\\TOUCHSCREEN_0001" << true;
		QTest::newRow("digitizer without pen") << "Digitizer" << "" << "" << true;
		QTest::newRow("digitizer maker without pen") << "HID device" << "Digitizer Works" << "" << true;
		QTest::newRow("digitizer with pen") << "Digitizer pen" << "" << "" << false;
		QTest::newRow("digitizer with stylus in the ids") << "Digitizer" << "" << "HID\\STYLUS" << false;
		QTest::newRow("digitizer with pen inside another word") << "Digitizer" << "OpenTech" << "" << false;
		QTest::newRow("mouse") << "HID-compliant mouse" << "Logitech" << "HID\\VID_046D" << false;
		QTest::newRow("keyboard") << "HID Keyboard Device" << "" << "HID\\VID_046D&UP:0001_U:0006" << false;
		QTest::newRow("nothing known") << "" << "" << "" << false;
	}

	void touchTest()
	{
		QFETCH(QString, name);
		QFETCH(QString, manufacturer);
		QFETCH(QString, ids);
		QFETCH(bool, touch);

		QCOMPARE(WindowsDeviceFunctions::isTouchDevice(name, manufacturer, ids), touch);
	}

	void displayName_data()
	{
		QTest::addColumn<QString>("friendlyName");
		QTest::addColumn<QString>("description");
		QTest::addColumn<QString>("displayName");

		QTest::newRow("friendly name") << "Keyboard (USB)" << "HID Keyboard Device" << "Keyboard (USB)";
		QTest::newRow("description") << "" << "HID Keyboard Device" << "HID Keyboard Device";
		QTest::newRow("neither") << "" << "" << "<unknown>";
	}

	void displayName()
	{
		QFETCH(QString, friendlyName);
		QFETCH(QString, description);
		QFETCH(QString, displayName);

		QCOMPARE(WindowsDeviceFunctions::displayName(friendlyName, description), displayName);
	}

	// the first of each ID counts, whatever the letter case; the unlocking uses the same to join the
	// devices disabled at locking with those selected now
	void withoutDuplicates_data()
	{
		QTest::addColumn<DeviceList>("devices");
		QTest::addColumn<DeviceList>("unique");

		const Device keyboard{QStringLiteral("HID\\VID_046D&PID_C31C\\7&1"), QStringLiteral("Keyboard")};
		const Device keyboardInLowerCase{keyboard.deviceId.toLower(), QStringLiteral("Keyboard again")};
		const Device mouse{QStringLiteral("HID\\VID_046D&PID_C077\\7&2"), QStringLiteral("Mouse")};
		const Device touchpad{QStringLiteral("HID\\VID_06CB\\1"), QStringLiteral("Touchpad")};

		QTest::newRow("empty") << DeviceList{} << DeviceList{};
		QTest::newRow("distinct") << DeviceList{keyboard, mouse} << DeviceList{keyboard, mouse};
		QTest::newRow("listed twice") << DeviceList{keyboard, mouse, keyboard} << DeviceList{keyboard, mouse};
		QTest::newRow("IDs differing in letter case") << DeviceList{keyboard, keyboardInLowerCase}
													  << DeviceList{keyboard};
		QTest::newRow("disabled then selected now") << DeviceList{keyboard, mouse} + DeviceList{mouse, touchpad}
													<< DeviceList{keyboard, mouse, touchpad};
	}

	void withoutDuplicates()
	{
		QFETCH(DeviceList, devices);
		QFETCH(DeviceList, unique);

		QCOMPARE(WindowsDeviceFunctions::withoutDuplicates(devices), unique);
	}

	// Wine's own HID devices, each once, with their instance IDs and names
	void wineHidDevices()
	{
		const auto devices = WindowsDeviceFunctions::findDevicesByClass(HidClass);
		QVERIFY(devices.isEmpty() == false);
		QSet<QString> ids;
		for (const auto& device : devices)
		{
			QVERIFY(device.deviceId.isEmpty() == false);
			QVERIFY(device.displayName.isEmpty() == false);
			QVERIFY2(ids.contains(device.deviceId.toLower()) == false, qPrintable(device.deviceId));
			ids.insert(device.deviceId.toLower());
		}
	}

	// Wine finds the device, in any letter case of its ID, and refuses to switch it
	void setDeviceStateOnWine_data()
	{
		QTest::addColumn<bool>("lowerCase");
		QTest::addColumn<State>("state");

		QTest::newRow("disable") << false << State::Off;
		QTest::newRow("enable") << false << State::On;
		QTest::newRow("ID in lower case") << true << State::Off;
	}

	void setDeviceStateOnWine()
	{
		QFETCH(bool, lowerCase);
		QFETCH(State, state);

		const auto devices = WindowsDeviceFunctions::findDevicesByClass(HidClass);
		QVERIFY(devices.isEmpty() == false);
		auto device = devices.first();
		if (lowerCase)
		{
			device.deviceId = device.deviceId.toLower();
		}

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsDeviceFunctions::setDeviceState(device, state), false);
		const auto warnings = recorder.texts(QtWarningMsg);
		QCOMPARE(warnings.size(), 1);
		QVERIFY2(warnings.first().startsWith(QStringLiteral("SetupDiSetClassInstallParamsW failed for %1 error ").arg(device.deviceId)) ||
					 warnings.first().startsWith(QStringLiteral("SetupDiCallClassInstaller failed for %1 error ").arg(device.deviceId)),
				 qPrintable(warnings.first()));
	}

	void setDeviceStateRefuses_data()
	{
		QTest::addColumn<QString>("deviceId");
		QTest::addColumn<QString>("warning");

		QTest::newRow("empty ID") << "" << "empty instance ID";
		QTest::newRow("unknown device") << "HID\\VID_0000&PID_0000\\NONE" << "device not found: HID\\VID_0000&PID_0000\\NONE";
	}

	void setDeviceStateRefuses()
	{
		QFETCH(QString, deviceId);
		QFETCH(QString, warning);

		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsDeviceFunctions::setDeviceState(Device{deviceId, QStringLiteral("x")}, State::Off), false);
		QCOMPARE(recorder.texts(QtWarningMsg), QStringList{warning});
	}

	// every device is tried, also after a failure; only an empty list succeeds under Wine
	void setDeviceStateOfAList()
	{
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		QCOMPARE(WindowsDeviceFunctions::setDeviceState(DeviceList{}, State::Off), true);
		QCOMPARE(recorder.texts(QtWarningMsg), QStringList{});

		const DeviceList devices{Device{QString(), QStringLiteral("a")},
								 Device{QStringLiteral("HID\\NONE\\1"), QStringLiteral("b")}};
		QCOMPARE(WindowsDeviceFunctions::setDeviceState(devices, State::On), false);
		QCOMPARE(recorder.texts(QtWarningMsg),
				 (QStringList{QStringLiteral("empty instance ID"), QStringLiteral("device not found: HID\\NONE\\1")}));
	}

};


QTEST_GUILESS_MAIN(tst_WindowsDeviceFunctions)
#include "tst_WindowsDeviceFunctions.moc"
