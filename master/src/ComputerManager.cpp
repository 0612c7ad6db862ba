#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QMessageBox>
#include <QTime>

#include "BuiltinFeatures.h"
#include "CheckableItemProxyModel.h"
#include "ComputerControlInterfaceList.h"
#include "ComputerManager.h"
#include "MonitoringMode.h"
#include "NetworkObjectDirectory.h"
#include "NetworkObjectDirectoryManager.h"
#include "NetworkObjectFilterProxyModel.h"
#include "NetworkObjectOverlayDataModel.h"
#include "NetworkObjectTreeModel.h"
#include "PlatformFilesystemFunctions.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "UserConfig.h"

ComputerManager::ComputerManager(UserConfig& config, QObject* parent) :
	QObject(parent),
	m_config(config),
	m_networkObjectDirectory(TalvoCore::networkObjectDirectoryManager().configuredDirectory())
{
	if (m_networkObjectDirectory == nullptr)
	{
		QMessageBox::critical(nullptr, tr("Missing network object directory plugin"),
							  tr("No default network object directory plugin was found. Please check your "
								 "installation or configure a different network object directory backend via "
								 "Lumeno Settings."));
		qFatal("ComputerManager: missing network object directory plugin!");
	}

	m_networkObjectModel = new NetworkObjectTreeModel(m_networkObjectDirectory, this);
	m_networkObjectOverlayDataModel = new NetworkObjectOverlayDataModel({tr("User"), tr("Logged in since")}, this);
	m_computerTreeModel = new CheckableItemProxyModel(NetworkObjectModel::UidRole, this);
	m_networkObjectFilterProxyModel = new NetworkObjectFilterProxyModel(this);

	m_localHostNames.append(QHostInfo::localHostName().toLower());
	m_localHostAddresses = QHostInfo::fromName(QHostInfo::localHostName()).addresses();

	m_guestUserProperty = TalvoCore::config().guestUserProperty();
	m_guestUserValue = TalvoCore::config().guestUserValue();

	if (QHostInfo::localDomainName().isEmpty() == false)
	{
		m_localHostNames.append(QHostInfo::localHostName().toLower() + QLatin1Char('.') +
								QHostInfo::localDomainName().toLower());
	}

	initNetworkObjectLayer();
	initLocations();
	initComputerTreeModel();
}



ComputerManager::~ComputerManager()
{
	m_config.setCheckedNetworkObjects(m_computerTreeModel->saveStates());
}



void ComputerManager::addLocation(const QString& location)
{
	m_locationFilterList.append(location);
	updateLocationFilterList();
}



void ComputerManager::removeLocation(const QString& location)
{
	if (m_currentLocations.contains(location))
	{
		return;
	}
	m_locationFilterList.removeAll(location);
	updateLocationFilterList();
}



void ComputerManager::updateLocationFilterList()
{
	if (TalvoCore::config().showCurrentLocationOnly())
	{
		m_networkObjectFilterProxyModel->setGroupFilter(m_locationFilterList);
	}
}



ComputerList ComputerManager::selectedComputers(const QModelIndex& parent)
{
	ComputerList computers;

	const auto rows = m_computerTreeModel->rowCount(parent);
	for (int row = 0; row < rows; ++row)
	{
		const auto entry = m_computerTreeModel->index(row, 0, parent);
		if (entry.data(Qt::CheckStateRole).toInt() == Qt::Unchecked)
		{
			continue;
		}

		if (isGroup(entry))
		{
			computers += selectedComputers(entry);
		}
		else if (isComputer(entry))
		{
			computers.append(Computer(entry.data(NetworkObjectModel::UidRole).toUuid(),
									  entry.data(Qt::DisplayRole).toString(),
									  entry.data(NetworkObjectModel::HostAddressRole).toString(),
									  entry.data(NetworkObjectModel::MacAddressRole).toString(),
									  parent.data(Qt::DisplayRole).toString()));
		}
	}

	return computers;
}



bool ComputerManager::saveComputerAndUsersList(const QString& fileName)
{
	QStringList lines{tr("Computer name;Hostname;User")};

	const auto computers = selectedComputers({});
	for (const auto& computer : computers)
	{
		const auto networkObjectIndex = findNetworkObject(computer.networkObjectUid());
		if (networkObjectIndex.isValid() == false)
		{
			continue;
		}

		const auto user = overlayIndex(networkObjectIndex, OverlayDataColumnUser).data().toString();
		lines.append(csvField(computer.name()) + QLatin1Char(';') + csvField(computer.hostAddress()) +
					 QLatin1Char(';') + csvField(user));
	}

	// the file ends with a line break
	lines.append(QString());

	QFile outputFile(fileName);
	if (TalvoCore::platform().filesystem().openFileSecurely(&outputFile, QFile::WriteOnly | QFile::Truncate,
															QFile::ReadOwner | QFile::WriteOwner) == false)
	{
		qWarning() << "could not open" << fileName << "to save the computer and user list:"
				   << outputFile.errorString();
		return false;
	}

	const auto content = lines.join(QStringLiteral("\r\n")).toUtf8();
	const auto written = outputFile.write(content);
	outputFile.close();
	if (written != content.size() || outputFile.error() != QFile::NoError)
	{
		qWarning() << "could not write the computer and user list to" << fileName << "- wrote" << written
				   << "of" << content.size() << "bytes:" << outputFile.errorString();
		return false;
	}

	return true;
}



void ComputerManager::updateUser(const ComputerControlInterface::Pointer& controlInterface)
{
	const auto networkObjectIndex = findNetworkObject(controlInterface->computer().networkObjectUid());
	if (networkObjectIndex.isValid() == false)
	{
		return;
	}

	auto user = controlInterface->userFullName();
	if (user.isEmpty())
	{
		user = TalvoCore::stripDomain(controlInterface->userLoginName());
	}
	setOverlayValue(networkObjectIndex, OverlayDataColumnUser, user);

	const auto nameSource = controlInterface->nameSource();
	if ((nameSource == Computer::NameSource::UserFullName || nameSource == Computer::NameSource::UserLoginName) &&
		controlInterface->computerName().isEmpty() == false)
	{
		setOverlayValue(networkObjectIndex, 0, controlInterface->computerName());
	}

	const auto isGuest =
		(m_guestUserProperty == PlatformUserFunctions::UserProperty::LoginName &&
		 controlInterface->userLoginName() == m_guestUserValue) ||
		(m_guestUserProperty == PlatformUserFunctions::UserProperty::FullName &&
		 controlInterface->userFullName() == m_guestUserValue);
	if (isGuest)
	{
		ComputerControlInterfaceList interfaces;
		interfaces.append(controlInterface);
		TalvoCore::builtinFeatures().monitoringMode().identifyUser(interfaces);
	}
}



void ComputerManager::updateSessionInfo(const ComputerControlInterface::Pointer& controlInterface)
{
	const auto networkObjectIndex = findNetworkObject(controlInterface->computer().networkObjectUid());
	if (networkObjectIndex.isValid() == false)
	{
		return;
	}

	setOverlayValue(networkObjectIndex, OverlayDataColumnLoggedInSince,
					formatUptime(controlInterface->sessionInfo().uptime));

	switch (controlInterface->nameSource())
	{
	case Computer::NameSource::HostAddress:
	case Computer::NameSource::SessionClientAddress:
	case Computer::NameSource::SessionClientName:
	case Computer::NameSource::SessionHostName:
	case Computer::NameSource::SessionMetaData:
		if (controlInterface->computerName().isEmpty() == false)
		{
			setOverlayValue(networkObjectIndex, 0, controlInterface->computerName());
		}
		break;
	default:
		break;
	}
}



void ComputerManager::clearOverlayData(const ComputerControlInterface::Pointer& controlInterface)
{
	const auto networkObjectIndex = findNetworkObject(controlInterface->computer().networkObjectUid());
	if (networkObjectIndex.isValid() == false)
	{
		return;
	}

	setOverlayValue(networkObjectIndex, OverlayDataColumnUser, {});
	setOverlayValue(networkObjectIndex, OverlayDataColumnLoggedInSince, {});
	setOverlayValue(networkObjectIndex, 0, {});
}



QString ComputerManager::formatUptime(int seconds)
{
	if (seconds < 0)
	{
		return {};
	}

	const auto timeText = QTime(0, 0).addSecs(seconds % SecondsPerDay).toString(QStringLiteral("hh:mm:ss"));
	if (seconds < SecondsPerDay)
	{
		return timeText;
	}

	const auto days = seconds < 2 * SecondsPerDay ? tr("1 day") : tr("%1 days").arg(seconds / SecondsPerDay);
	return days + QStringLiteral(", ") + timeText;
}



QString ComputerManager::csvField(const QString& text)
{
	auto field = text;

	// a spreadsheet program would run such a cell as a formula
	static const QString formulaStarts = QStringLiteral("=+-@");
	if (field.isEmpty() == false && formulaStarts.contains(field.at(0)))
	{
		field.prepend(QLatin1Char('\''));
	}

	if (field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"')) ||
		field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n')))
	{
		field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
		field = QLatin1Char('"') + field + QLatin1Char('"');
	}

	return field;
}



void ComputerManager::initNetworkObjectLayer()
{
	m_networkObjectDirectory->update();
	m_networkObjectDirectory->setUpdateInterval(TalvoCore::config().networkObjectDirectoryUpdateInterval());

	m_networkObjectOverlayDataModel->setSourceModel(m_networkObjectModel);
	m_networkObjectFilterProxyModel->setSourceModel(m_networkObjectOverlayDataModel);
	m_computerTreeModel->setException(NetworkObjectModel::TypeRole, QVariant::fromValue(NetworkObject::Type::Label));
	m_computerTreeModel->setSourceModel(m_networkObjectFilterProxyModel);

	const auto hideLocalComputer = TalvoCore::config().hideLocalComputer();
	const auto hideOwnSession = TalvoCore::config().hideOwnSession();

	QStringList localHostNames;
	QStringList ownSessionNames;

	if (hideLocalComputer || hideOwnSession)
	{
		localHostNames.append(QStringLiteral("localhost"));
		localHostNames.append(QHostAddress(QHostAddress::LocalHost).toString());
		localHostNames.append(QHostAddress(QHostAddress::LocalHostIPv6).toString());
		localHostNames.append(m_localHostNames);
		for (const auto& address : std::as_const(m_localHostAddresses))
		{
			localHostNames.append(address.toString());
		}
	}

	if (hideOwnSession)
	{
		const auto port = QString::number(TalvoCore::config().talvoServerPort() + TalvoCore::sessionId());
		for (const auto& name : std::as_const(localHostNames))
		{
			ownSessionNames.append(QStringLiteral("%1:%2").arg(name, port));
		}
		qDebug() << "ComputerManager: excluding own session via" << ownSessionNames;

		if (hideLocalComputer == false)
		{
			localHostNames.clear();
		}
	}

	if (hideLocalComputer)
	{
		qDebug() << "ComputerManager: excluding local computer via" << localHostNames;
	}

	m_networkObjectFilterProxyModel->setComputerExcludeFilter(localHostNames + ownSessionNames);
	m_networkObjectFilterProxyModel->setEmptyGroupsExcluded(TalvoCore::config().hideEmptyLocations());
}



void ComputerManager::initLocations()
{
	for (const auto& hostName : std::as_const(m_localHostNames))
	{
		qDebug() << "ComputerManager: initializing locations for hostname" << hostName;
	}
	for (const auto& address : std::as_const(m_localHostAddresses))
	{
		qDebug() << "ComputerManager: initializing locations for host address" << address.toString();
	}

	const auto location = findLocationOfComputer(m_localHostNames, m_localHostAddresses, {});
	if (location.isEmpty() == false)
	{
		m_currentLocations.append(location);
	}
	qDebug() << "ComputerManager: found locations" << m_currentLocations;

	if (TalvoCore::config().showCurrentLocationOnly())
	{
		if (m_currentLocations.isEmpty())
		{
			QMessageBox::warning(nullptr, tr("Location detection failed"),
								 tr("The location of this computer could not be determined. This indicates a "
									"problem with the system configuration. No locations and computers will be "
									"displayed in the \"Locations & computers\" panel."));
			qWarning() << "ComputerManager: location detection failed";
			m_currentLocations = QStringList{tr("Unknown location")};
		}

		m_locationFilterList = m_currentLocations;
		updateLocationFilterList();
	}
}



void ComputerManager::initComputerTreeModel()
{
	QJsonArray checkedNetworkObjects;
	if (TalvoCore::config().autoSelectCurrentLocation())
	{
		for (const auto& location : std::as_const(m_currentLocations))
		{
			const auto computers = computersAtLocation(location, {}, false);
			for (const auto& computer : computers)
			{
				checkedNetworkObjects.append(computer.networkObjectUid().toString(QUuid::WithBraces));
			}
		}
	}
	else
	{
		checkedNetworkObjects = m_config.checkedNetworkObjects();
	}

	m_computerTreeModel->loadStates(checkedNetworkObjects);

	connect(m_computerTreeModel, &QAbstractItemModel::modelReset, this, &ComputerManager::computerSelectionReset);
	connect(m_computerTreeModel, &QAbstractItemModel::layoutChanged, this, &ComputerManager::computerSelectionReset);
	connect(m_computerTreeModel, &QAbstractItemModel::rowsInserted, this, &ComputerManager::computerSelectionChanged);
	connect(m_computerTreeModel, &QAbstractItemModel::rowsRemoved, this, &ComputerManager::computerSelectionChanged);
	connect(m_computerTreeModel, &QAbstractItemModel::dataChanged, this,
			[this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
				if (roles.contains(Qt::CheckStateRole))
				{
					Q_EMIT computerSelectionChanged();
				}
			});
}



QString ComputerManager::findLocationOfComputer(const QStringList& hostNames,
												const QList<QHostAddress>& hostAddresses,
												const QModelIndex& parent)
{
	auto* model = m_networkObjectModel;

	const auto rows = model->rowCount(parent);
	for (int row = 0; row < rows; ++row)
	{
		const auto entry = model->index(row, 0, parent);

		if (isGroup(entry))
		{
			if (model->canFetchMore(entry))
			{
				model->fetchMore(entry);
			}

			const auto location = findLocationOfComputer(hostNames, hostAddresses, entry);
			if (location.isEmpty() == false)
			{
				return location;
			}
		}
		else if (isComputer(entry))
		{
			const auto hostAddress = entry.data(NetworkObjectModel::HostAddressRole).toString().toLower();
			QHostAddress address;
			if (hostNames.contains(hostAddress) ||
				(address.setAddress(hostAddress) && hostAddresses.contains(address)))
			{
				return parent.data(Qt::DisplayRole).toString();
			}
		}
	}

	return {};
}



ComputerList ComputerManager::computersAtLocation(const QString& locationName, const QModelIndex& parent,
												  bool parentMatched)
{
	auto* model = m_computerTreeModel;
	const auto rows = model->rowCount(parent);

	ComputerList computers;
	computers.reserve(rows);

	for (int row = 0; row < rows; ++row)
	{
		const auto entry = model->index(row, 0, parent);

		if (isGroup(entry))
		{
			const auto matched = parentMatched || entry.data(Qt::DisplayRole).toString() == locationName;
			if (matched || hasSubLocations(entry))
			{
				computers += computersAtLocation(locationName, entry, matched);
			}
		}
		else if (isComputer(entry) && parentMatched)
		{
			computers.append(Computer(entry.data(NetworkObjectModel::UidRole).toUuid(),
									  entry.data(Qt::DisplayRole).toString(),
									  entry.data(NetworkObjectModel::HostAddressRole).toString(),
									  entry.data(NetworkObjectModel::MacAddressRole).toString()));
		}
	}

	return computers;
}



bool ComputerManager::hasSubLocations(const QModelIndex& index) const
{
	const auto* model = index.model();
	const auto rows = model->rowCount(index);
	for (int row = 0; row < rows; ++row)
	{
		if (isGroup(model->index(row, 0, index)))
		{
			return true;
		}
	}
	return false;
}



QModelIndex ComputerManager::findNetworkObject(const QUuid& uid, const QModelIndex& parent) const
{
	const auto rows = m_networkObjectModel->rowCount(parent);
	for (int row = 0; row < rows; ++row)
	{
		const auto entry = m_networkObjectModel->index(row, 0, parent);
		if (isGroup(entry))
		{
			const auto found = findNetworkObject(uid, entry);
			if (found.isValid())
			{
				return found;
			}
		}
		else if (isComputer(entry) && entry.data(NetworkObjectModel::UidRole).toUuid() == uid)
		{
			return entry;
		}
	}

	return {};
}



QModelIndex ComputerManager::overlayIndex(const QModelIndex& treeIndex, int column) const
{
	const auto nameCell = m_networkObjectOverlayDataModel->mapFromSource(treeIndex);
	if (column == 0)
	{
		return nameCell;
	}
	return m_networkObjectOverlayDataModel->index(nameCell.row(), column, nameCell.parent());
}



void ComputerManager::setOverlayValue(const QModelIndex& treeIndex, int column, const QVariant& value)
{
	m_networkObjectOverlayDataModel->setData(overlayIndex(treeIndex, column), value, Qt::DisplayRole);
}



bool ComputerManager::isGroup(const QModelIndex& index)
{
	const auto type = index.data(NetworkObjectModel::TypeRole).value<NetworkObject::Type>();
	return type == NetworkObject::Type::Location || type == NetworkObject::Type::DesktopGroup;
}



bool ComputerManager::isComputer(const QModelIndex& index)
{
	return index.data(NetworkObjectModel::TypeRole).value<NetworkObject::Type>() == NetworkObject::Type::Host;
}
