// The console's master object: the per-user settings, the computer manager, the watched computers and
// their monitoring model, the teacher's own session, the master feature list and the current mode.
#pragma once

#include "ComputerControlInterface.h"
#include "Feature.h"
#include "TalvoMasterInterface.h"

class ComputerControlListModel;
class ComputerManager;
class ComputerMonitoringModel;
class MainWindow;
class UserConfig;

class TalvoMaster : public TalvoMasterInterface
{
	Q_OBJECT
public:
	// how long the exit waits at most for the computers' pending messages, and how often it looks
	static constexpr int MessageQueueWaitTimeout = 60000;
	static constexpr int MessageQueuePollInterval = 10;

	explicit TalvoMaster(QObject* parent = nullptr);
	~TalvoMaster() override;

	const FeatureList& features() const
	{
		return m_features;
	}

	Feature::Uid currentMode() const
	{
		return m_currentMode;
	}

	UserConfig& userConfig()
	{
		return *m_userConfig;
	}

	ComputerManager& computerManager()
	{
		return *m_computerManager;
	}

	ComputerControlListModel* computerControlListModel() const
	{
		return m_computerControlListModel;
	}

	ComputerMonitoringModel* computerMonitoringModel() const
	{
		return m_computerMonitoringModel;
	}

	MainWindow* mainWindow() const
	{
		return m_mainWindow;
	}

	FeatureList featureList() const;
	FeatureList childFeatures(Feature::Uid parentUid) const;
	FeatureList featuresWithChildren() const;

	QWidget* dialogParent() override;

	Configuration::Object* userSettingsObject() override;
	void refreshFeatureMenus() override;
	ComputerControlInterface& ownSessionComputer() override
	{
		return m_localSession;
	}

	const ComputerControlInterfaceList& allComputers() const override;
	ComputerControlInterfaceList chosenComputers() override;
	ComputerControlInterfaceList visibleComputers() override;

public Q_SLOTS:
	void runFeature(const Feature& feature);
	void enforceDesignatedMode(const QModelIndex& index);
	void stopAllFeatures(const ComputerControlInterfaceList& computerControlInterfaces);

private:
	void shutdown();
	bool isDisabled(Feature::Uid featureUid) const;
	void startMonitoring(const ComputerControlInterfaceList& computerControlInterfaces);

	UserConfig* m_userConfig;
	const FeatureList m_features;
	ComputerManager* m_computerManager;
	ComputerControlListModel* m_computerControlListModel;
	ComputerMonitoringModel* m_computerMonitoringModel;
	ComputerControlInterface m_localSession;
	MainWindow* m_mainWindow{nullptr};
	Feature::Uid m_currentMode;

};
