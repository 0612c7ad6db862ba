#include <QRegularExpression>

#include "ComputerControlListModel.h"
#include "ComputerMonitoringModel.h"
#include "ComputerMonitoringView.h"
#include "FeatureManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "UserConfig.h"

namespace {

TalvoMaster* findMaster()
{
	auto* master = TalvoCore::instance() ? TalvoCore::instance()->findChild<TalvoMaster*>() : nullptr;
	if (master == nullptr)
	{
		qCritical() << Q_FUNC_INFO << "no master object among the core object's children";
	}
	return master;
}

}

ComputerMonitoringView::ComputerMonitoringView() :
	m_master(findMaster()),
	m_autoAdjustComputerScreenSize(TalvoCore::config().autoAdjustMonitoringIconSize() ||
								   (m_master && m_master->userConfig().autoAdjustMonitoringIconSize()))
{
	m_iconSizeAutoAdjustTimer.setInterval(IconSizeAutoAdjustTimeout);
	m_iconSizeAutoAdjustTimer.setSingleShot(true);
}



ComputerMonitoringModel* ComputerMonitoringView::dataModel() const
{
	return m_master->computerMonitoringModel();
}



QString ComputerMonitoringView::searchFilter() const
{
	return dataModel()->filterRegularExpression().pattern();
}



void ComputerMonitoringView::setSearchFilter(const QString& searchFilter)
{
	dataModel()->setFilterRegularExpression(searchFilter);
}



void ComputerMonitoringView::setFilterPoweredOnComputers(bool enabled)
{
	dataModel()->setStateFilter(enabled ? ComputerControlInterface::State::Connected : ComputerControlInterface::State::None);
}



void ComputerMonitoringView::setFilterComputersWithLoggedOnUsers(bool enabled)
{
	dataModel()->setFilterNonEmptyUserLoginNames(enabled);
}



void ComputerMonitoringView::setComputerScreenSize(int size)
{
	if (size == m_computerScreenSize)
	{
		return;
	}

	m_computerScreenSize = std::clamp(size, MinimumComputerScreenSize, MaximumComputerScreenSize);
	m_master->userConfig().setMonitoringScreenSize(m_computerScreenSize);
	m_master->computerControlListModel()->updateComputerScreenSize();
}



void ComputerMonitoringView::setAutoAdjustComputerScreenSize(bool enabled)
{
	m_autoAdjustComputerScreenSize = enabled;
	if (enabled)
	{
		performIconSizeAutoAdjust();
	}
}



void ComputerMonitoringView::initiateIconSizeAutoAdjust()
{
	m_iconSizeAutoAdjustTimer.start();
}



void ComputerMonitoringView::runFeature(const Feature& feature)
{
	auto targets = selectedComputerControlInterfaces();
	if (targets.isEmpty())
	{
		targets = m_master->visibleComputers();
	}

	auto& featureManager = TalvoCore::featureManager();
	if (feature.testFlag(Feature::Flag::Mode) == false)
	{
		featureManager.startFeature(*m_master, feature, targets);
		return;
	}

	// an active mode is switched off, with every other mode; an inactive one replaces them
	const auto active = isFeatureOrRelatedFeatureActive(targets, feature.uid());
	for (const auto& mode : m_master->features())
	{
		if (mode.testFlag(Feature::Flag::Mode) == false || (active == false && mode.uid() == feature.uid()))
		{
			continue;
		}
		featureManager.stopFeature(*m_master, mode, targets);
		for (const auto& child : m_master->childFeatures(mode.uid()))
		{
			featureManager.stopFeature(*m_master, child, targets);
		}
	}

	if (active == false)
	{
		featureManager.startFeature(*m_master, feature, targets);
	}
}



bool ComputerMonitoringView::isFeatureOrRelatedFeatureActive(const ComputerControlInterfaceList& computerControlInterfaces,
															  Feature::Uid featureUid) const
{
	const auto relatedFeatures = TalvoCore::featureManager().relatedFeatures(featureUid);
	for (const auto& controlInterface : computerControlInterfaces)
	{
		const auto& active = controlInterface->activeFeatures();
		if (active.contains(featureUid) ||
			std::any_of(relatedFeatures.cbegin(), relatedFeatures.cend(),
						[&active](const Feature& related) { return active.contains(related.uid()); }))
		{
			return true;
		}
	}
	return false;
}



void ComputerMonitoringView::saveConfiguration()
{
	auto& userConfig = m_master->userConfig();
	userConfig.setFilterPoweredOnComputers(dataModel()->stateFilter() != ComputerControlInterface::State::None);
	userConfig.setFilterComputersWithLoggedOnUsers(dataModel()->filterNonEmptyUserLoginNames());
	userConfig.setComputerPositions(savePositions());
	userConfig.setUseCustomComputerPositions(useCustomComputerPositions());
}



bool ComputerMonitoringView::performIconSizeAutoAdjust()
{
	m_iconSizeAutoAdjustTimer.stop();
	return m_autoAdjustComputerScreenSize && dataModel()->rowCount() > 0;
}



void ComputerMonitoringView::initializeView(QObject* self)
{
	auto* listModel = m_master->computerControlListModel();

	QObject::connect(&m_iconSizeAutoAdjustTimer, &QTimer::timeout, self, [this]() { performIconSizeAutoAdjust(); });
	QObject::connect(dataModel(), &QAbstractItemModel::rowsInserted, self, [this]() { initiateIconSizeAutoAdjust(); });
	QObject::connect(dataModel(), &QAbstractItemModel::rowsRemoved, self, [this]() { initiateIconSizeAutoAdjust(); });
	QObject::connect(listModel, &ComputerControlListModel::computerScreenSizeChanged, self,
					 [this, listModel]() { setIconSize(listModel->computerScreenSize()); });

	setColors(TalvoCore::config().computerMonitoringBackgroundColor(), TalvoCore::config().computerMonitoringTextColor());
	setComputerScreenSize(m_master->userConfig().monitoringScreenSize());
	setIconSize(listModel->computerScreenSize());
	loadPositions(m_master->userConfig().computerPositions());
	setUseCustomComputerPositions(m_master->userConfig().useCustomComputerPositions());
}
