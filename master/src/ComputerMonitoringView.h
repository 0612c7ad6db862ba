// The view-independent part of a monitoring view: thumbnail size and its automatic adjustment,
// filters and search, the view's saved settings, and features run on the chosen computers.
#pragma once

#include <QJsonArray>
#include <QTimer>

#include "ComputerControlInterface.h"

class ComputerMonitoringModel;
class TalvoMaster;

class ComputerMonitoringView
{
public:
	static constexpr int DefaultComputerScreenSize = 150;
	static constexpr int MinimumComputerScreenSize = 50;
	static constexpr int MaximumComputerScreenSize = 1000;
	static constexpr int IconSizeAutoAdjustTimeout = 250;

	ComputerMonitoringView();
	virtual ~ComputerMonitoringView() = default;

	ComputerMonitoringView(const ComputerMonitoringView&) = delete;
	ComputerMonitoringView& operator=(const ComputerMonitoringView&) = delete;

	ComputerMonitoringModel* dataModel() const;

	QString searchFilter() const;
	void setSearchFilter(const QString& searchFilter);

	void setFilterPoweredOnComputers(bool enabled);
	void setFilterComputersWithLoggedOnUsers(bool enabled);

	int computerScreenSize() const
	{
		return m_computerScreenSize;
	}

	void setComputerScreenSize(int size);

	bool autoAdjustComputerScreenSize() const
	{
		return m_autoAdjustComputerScreenSize;
	}

	void setAutoAdjustComputerScreenSize(bool enabled);
	void initiateIconSizeAutoAdjust();

	void runFeature(const Feature& feature);
	bool isFeatureOrRelatedFeatureActive(const ComputerControlInterfaceList& computerControlInterfaces,
										 Feature::Uid featureUid) const;

	void saveConfiguration();

	virtual ComputerControlInterfaceList selectedComputerControlInterfaces() const = 0;
	virtual void alignComputers() = 0;
	virtual void setColors(const QColor& backgroundColor, const QColor& textColor) = 0;
	virtual QJsonArray savePositions() = 0;
	virtual bool useCustomComputerPositions() = 0;
	virtual void loadPositions(const QJsonArray& positions) = 0;
	virtual void setUseCustomComputerPositions(bool enabled) = 0;
	virtual void setIconSize(const QSize& size) = 0;
	virtual bool performIconSizeAutoAdjust();

protected:
	void initializeView(QObject* self);

	TalvoMaster* master() const
	{
		return m_master;
	}

	QTimer& iconSizeAutoAdjustTimer()
	{
		return m_iconSizeAutoAdjustTimer;
	}

private:
	TalvoMaster* m_master;
	int m_computerScreenSize{DefaultComputerScreenSize};
	bool m_autoAdjustComputerScreenSize;
	QTimer m_iconSizeAutoAdjustTimer;

};
