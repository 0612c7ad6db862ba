#include <QElapsedTimer>
#include <QHostAddress>
#include <QMessageBox>
#include <QThread>

#include <algorithm>

#include "BuiltinFeatures.h"
#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "ComputerMonitoringModel.h"
#include "FeatureManager.h"
#include "MainWindow.h"
#include "MonitoringMode.h"
#include "PluginManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "UserConfig.h"

TalvoMaster::TalvoMaster(QObject* parent) :
	TalvoMasterInterface(parent),
	m_userConfig(new UserConfig(QStringLiteral("TalvoMaster"))),
	m_features(featureList()),
	m_computerManager(new ComputerManager(*m_userConfig, this)),
	m_computerControlListModel(new ComputerControlListModel(this, this)),
	m_computerMonitoringModel(new ComputerMonitoringModel(this)),
	m_localSession(Computer(QUuid::createUuid(), QStringLiteral("localhost"),
							QStringLiteral("%1").arg(QHostAddress(QHostAddress::LocalHost).toString())),
				   TalvoCore::config().talvoServerPort() + TalvoCore::sessionId(), this),
	m_currentMode(TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid())
{
	if (m_userConfig->store() && m_userConfig->store()->isWritable() == false)
	{
		QMessageBox::information(nullptr, tr("No write access"),
								 tr("Could not save your personal settings! Please check the user configuration "
									"file path using Lumeno Settings."));
	}

	connect(m_computerControlListModel, &QAbstractItemModel::modelAboutToBeReset, this,
			&TalvoMasterInterface::computerControlListModelAboutToReset);

	if (TalvoCore::config().enforceSelectedModeForClients())
	{
		connect(m_computerControlListModel, &ComputerControlListModel::activeFeaturesChanged, this,
				&TalvoMaster::enforceDesignatedMode);
		connect(m_computerControlListModel, &ComputerControlListModel::stateChanged, this,
				&TalvoMaster::enforceDesignatedMode);
	}

	m_localSession.start(QSize(-1, -1), ComputerControlInterface::UpdateMode::Background);

	m_computerMonitoringModel->setSourceModel(m_computerControlListModel);
	m_computerMonitoringModel->setSortRole(Qt::InitialSortOrderRole);
	m_computerMonitoringModel->setStateRole(ComputerListModel::StateRole);
	m_computerMonitoringModel->sort(0, Qt::AscendingOrder);

	m_mainWindow = new MainWindow(*this, nullptr);
}



TalvoMaster::~TalvoMaster()
{
	shutdown();

	// its destructor stores the grid's filters and positions into the user configuration
	delete m_mainWindow;
	m_mainWindow = nullptr;

	delete m_computerManager;
	m_computerManager = nullptr;

	if (m_userConfig->store())
	{
		m_userConfig->store()->flush(m_userConfig);
	}
	delete m_userConfig;
}



FeatureList TalvoMaster::featureList() const
{
	auto pluginUids = TalvoCore::pluginManager().pluginUids();
	std::sort(pluginUids.begin(), pluginUids.end(), [](const Plugin::Uid& a, const Plugin::Uid& b) {
		return a.toString() < b.toString();
	});

	// modes first, each group in the order of the sorted plugins and of each provider's own list
	FeatureList features;
	for (const bool modes : {true, false})
	{
		for (const auto& pluginUid : std::as_const(pluginUids))
		{
			for (const auto& feature : TalvoCore::featureManager().features(pluginUid))
			{
				if (feature.testFlag(Feature::Flag::Master) && feature.testFlag(Feature::Flag::Meta) == false &&
					feature.parentUid().isNull() && isDisabled(feature.uid()) == false &&
					feature.testFlag(Feature::Flag::Mode) == modes)
				{
					features.append(feature);
				}
			}
		}
	}
	return features;
}



FeatureList TalvoMaster::childFeatures(Feature::Uid parentUid) const
{
	if (isDisabled(parentUid))
	{
		return {};
	}

	FeatureList features;
	for (const auto& feature : TalvoCore::featureManager().relatedFeatures(parentUid))
	{
		if (feature.testFlag(Feature::Flag::Master) && feature.parentUid() == parentUid &&
			isDisabled(feature.uid()) == false)
		{
			features.append(feature);
		}
	}
	return features;
}



FeatureList TalvoMaster::featuresWithChildren() const
{
	FeatureList features;
	for (const auto& feature : m_features)
	{
		features.append(feature);
		features.append(childFeatures(feature.uid()));
	}
	return features;
}



Configuration::Object* TalvoMaster::userSettingsObject()
{
	return m_userConfig;
}



QWidget* TalvoMaster::dialogParent()
{
	return m_mainWindow;
}



void TalvoMaster::refreshFeatureMenus()
{
	if (m_mainWindow)
	{
		m_mainWindow->refreshFeatureMenus();
	}
}



const ComputerControlInterfaceList& TalvoMaster::allComputers() const
{
	return m_computerControlListModel->computerControlInterfaces();
}



ComputerControlInterfaceList TalvoMaster::chosenComputers()
{
	return m_mainWindow ? m_mainWindow->chosenComputers() : ComputerControlInterfaceList();
}



ComputerControlInterfaceList TalvoMaster::visibleComputers()
{
	ComputerControlInterfaceList computers;
	for (int row = 0; row < m_computerMonitoringModel->rowCount(); ++row)
	{
		const auto source = m_computerMonitoringModel->mapToSource(m_computerMonitoringModel->index(row, 0));
		computers.append(m_computerControlListModel->computerControlInterface(source));
	}
	return computers;
}



void TalvoMaster::runFeature(const Feature& feature)
{
	const auto computers = visibleComputers();
	auto& featureManager = TalvoCore::featureManager();

	if (feature.testFlag(Feature::Flag::Mode) == false)
	{
		featureManager.startFeature(*this, feature, computers);
		return;
	}

	stopAllFeatures(computers);

	const auto& currentModeFeature = featureManager.feature(m_currentMode);
	const auto children = childFeatures(feature.uid());
	const bool childIsCurrent = std::any_of(children.cbegin(), children.cend(), [&currentModeFeature](const Feature& child) {
		return child.uid() == currentModeFeature.uid();
	});

	if (m_currentMode == feature.uid() || childIsCurrent)
	{
		startMonitoring(computers);
		return;
	}

	// a mode its provider refuses is not what the computers show: they stay in monitoring
	if (featureManager.startFeature(*this, feature, computers))
	{
		m_currentMode = feature.uid();
	}
	else
	{
		qWarning() << Q_FUNC_INFO << "the mode" << feature.name() << "did not start";
		startMonitoring(computers);
	}
}



void TalvoMaster::enforceDesignatedMode(const QModelIndex& index)
{
	const auto controlInterface = m_computerControlListModel->computerControlInterface(index);
	if (controlInterface.isNull() || controlInterface->state() != ComputerControlInterface::State::Connected)
	{
		return;
	}

	const auto designated = controlInterface->designatedModeFeature();
	if (designated.isNull() || designated == TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid())
	{
		return;
	}

	auto& featureManager = TalvoCore::featureManager();
	const auto& active = controlInterface->activeFeatures();
	if (active.contains(designated) || active.contains(featureManager.metaFeatureUid(designated)))
	{
		return;
	}

	featureManager.startFeature(*this, featureManager.feature(designated), {controlInterface});
}



void TalvoMaster::stopAllFeatures(const ComputerControlInterfaceList& computerControlInterfaces)
{
	for (const auto& feature : featuresWithChildren())
	{
		TalvoCore::featureManager().stopFeature(*this, feature, computerControlInterfaces);
	}
}



void TalvoMaster::shutdown()
{
	stopAllFeatures(allComputers());

	// the connection threads send what is queued while this thread waits without an event loop
	QElapsedTimer timer;
	timer.start();
	for (;;)
	{
		const auto& computers = allComputers();
		const bool empty = std::all_of(computers.cbegin(), computers.cend(), [](const ComputerControlInterface::Pointer& computer) {
			return computer->isMessageQueueEmpty();
		});
		if (empty || timer.elapsed() >= MessageQueueWaitTimeout)
		{
			break;
		}
		QThread::msleep(MessageQueuePollInterval);
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << Q_FUNC_INFO << "finished in" << timer.elapsed() << "ms";
	}
}



bool TalvoMaster::isDisabled(Feature::Uid featureUid) const
{
	return TalvoCore::config().disabledFeatures().contains(featureUid.toString());
}



void TalvoMaster::startMonitoring(const ComputerControlInterfaceList& computerControlInterfaces)
{
	// the built-in provider answers false for monitoring: it is what every computer shows anyway
	TalvoCore::featureManager().startFeature(*this, TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature(),
											 computerControlInterfaces);
	m_currentMode = TalvoCore::builtinFeatures().monitoringMode().monitoringModeFeature().uid();
}
