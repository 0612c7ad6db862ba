// The teacher's personal settings of the console, kept in one JSON file per user; an administrator's
// template of the same name is merged over them at every start.
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include "ConfigurationObject.h"
#include "ConfigurationTypedProperty.h"

#define FOREACH_TALVO_USER_CONFIG_PROPERTY(OP) \
	OP(QJsonArray, checkedNetworkObjects, setCheckedNetworkObjects, "CheckedNetworkObjects", "UI", QJsonArray(), Standard) \
	OP(QJsonArray, computerPositions, setComputerPositions, "ComputerPositions", "UI", QJsonArray(), Standard) \
	OP(bool, useCustomComputerPositions, setUseCustomComputerPositions, "UseCustomComputerPositions", "UI", false, Standard) \
	OP(bool, filterPoweredOnComputers, setFilterPoweredOnComputers, "FilterPoweredOnComputers", "UI", false, Standard) \
	OP(bool, filterComputersWithLoggedOnUsers, setFilterComputersWithLoggedOnUsers, "FilterComputersWithLoggedOnUsers", "UI", false, Standard) \
	OP(int, monitoringScreenSize, setMonitoringScreenSize, "MonitoringScreenSize", "UI", 150, Standard) \
	OP(bool, autoAdjustMonitoringIconSize, setAutoAdjustMonitoringIconSize, "AutoAdjustMonitoringIconSize", "UI", false, Standard) \
	OP(int, slideshowDuration, setSlideshowDuration, "SlideshowDuration", "UI", 3000, Standard) \
	OP(bool, spotlightRealtime, setSpotlightRealtime, "SpotlightRealtime", "UI", true, Standard) \
	OP(bool, toolButtonIconOnlyMode, setToolButtonIconOnlyMode, "ToolButtonIconOnlyMode", "UI", false, Standard) \
	OP(bool, noToolTips, setNoToolTips, "NoToolTips", "UI", false, Standard) \
	OP(QJsonObject, splitterStates, setSplitterStates, "SplitterStates", "UI", QVariant(), Standard) \
	OP(QString, windowState, setWindowState, "WindowState", "UI", QString(), Standard) \
	OP(QString, windowGeometry, setWindowGeometry, "WindowGeometry", "UI", QString(), Standard)

class UserConfig : public Configuration::Object
{
	Q_OBJECT
public:
	// a per-user file the store cannot parse is kept under its name with this suffix
	static constexpr auto DamagedFileSuffix = ".damaged";

	explicit UserConfig(const QString& storeName);
	explicit UserConfig(Configuration::Store* store);

	FOREACH_TALVO_USER_CONFIG_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)

private:
	void initProperties();
	void keepDamagedFile();
	void mergeTemplate(const QString& storeName);

};
