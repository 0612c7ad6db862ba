#include <QPainter>

#include <algorithm>

#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "FeatureManager.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "UserConfig.h"

// exported by QtWidgets
void qt_blurImage(QImage& blurImage, qreal radius, bool quality, int transposed = 0);

ComputerControlListModel::ComputerControlListModel(TalvoMaster* master, QObject* parent) :
	ComputerListModel(parent),
	m_master(master),
	m_iconHostOffline(QStringLiteral(":/master/host-offline.png")),
	m_iconHostOnline(QStringLiteral(":/master/host-online.png")),
	m_iconHostNameResolutionFailed(QStringLiteral(":/master/host-dns-error.png")),
	m_iconHostAccessDenied(QStringLiteral(":/master/host-access-denied.png")),
	m_iconHostServiceError(QStringLiteral(":/master/host-service-error.png"))
{
	connect(&m_master->computerManager(), &ComputerManager::computerSelectionReset, this, &ComputerControlListModel::reload);
	connect(&m_master->computerManager(), &ComputerManager::computerSelectionChanged, this, &ComputerControlListModel::update);

	updateComputerScreenSize();
	reload();
}



ComputerControlListModel::~ComputerControlListModel()
{
	// interfaces that signal while they are released must not reach a model half torn down
	for (const auto& controlInterface : std::as_const(m_computerControlInterfaces))
	{
		controlInterface->disconnect(this);
	}
}



int ComputerControlListModel::rowCount(const QModelIndex& parent) const
{
	return parent.isValid() ? 0 : int(m_computerControlInterfaces.size());
}



QVariant ComputerControlListModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() == false)
	{
		return {};
	}

	if (index.row() >= rowCount())
	{
		qCritical() << Q_FUNC_INFO << "index out of range!";
		return {};
	}

	const auto controlInterface = m_computerControlInterfaces[index.row()];
	switch (role)
	{
	case Qt::DisplayRole: return displayText(*controlInterface);
	case Qt::DecorationRole: return decoration(*controlInterface);
	case Qt::ToolTipRole: return toolTip(*controlInterface);
	case Qt::InitialSortOrderRole: return sortKey(*controlInterface);
	case UidRole: return uid(*controlInterface);
	case StateRole: return QVariant::fromValue(controlInterface->state());
	case UserLoginNameRole: return controlInterface->userLoginName();
	case FramebufferRole: return controlInterface->framebuffer();
	case ControlInterfaceRole: return QVariant::fromValue(controlInterface);
	default:
		break;
	}

	return {};
}



ComputerControlInterface::Pointer ComputerControlListModel::computerControlInterface(const QModelIndex& index) const
{
	if (index.row() < 0 || index.column() < 0 || index.model() == nullptr || index.row() >= rowCount())
	{
		qCritical() << Q_FUNC_INFO << "invalid ComputerControlInterface requested!";
		return {};
	}
	return m_computerControlInterfaces[index.row()];
}



int ComputerControlListModel::blurRadius(int width)
{
	return std::max(MinimumBlurRadius, width / BlurRadiusDivisor);
}



bool ComputerControlListModel::differsBeyondUptime(const PlatformSessionFunctions::SessionInfo& sessionInfo,
												   PlatformSessionFunctions::SessionInfo other)
{
	other.uptime = sessionInfo.uptime;
	return sessionInfo != other;
}



double ComputerControlListModel::averageAspectRatio(const QList<QSize>& screenSizes)
{
	// seeded with 16:9, so that no screen at all gives exactly that; large screens weigh more
	qint64 widthSum = 16;
	qint64 heightSum = 9;
	for (const auto& size : screenSizes)
	{
		if (size.width() >= 0 && size.height() >= 0)
		{
			widthSum += size.width();
			heightSum += size.height();
		}
	}
	return double(widthSum) / double(heightSum);
}



void ComputerControlListModel::reload()
{
	beginResetModel();

	const auto computers = m_master->computerManager().selectedComputers({});

	// only released: an interface goes with its last reference
	m_computerControlInterfaces.clear();
	m_computerControlInterfaces.reserve(computers.size());
	QSet<QUuid> added;
	for (const auto& computer : computers)
	{
		// a computer the tree shows twice is one row
		if (added.contains(computer.networkObjectUid()) == false)
		{
			added.insert(computer.networkObjectUid());
			auto controlInterface = newInterface(computer);
			m_computerControlInterfaces.append(controlInterface);
			startComputerControlInterface(controlInterface);
		}
	}

	endResetModel();
}



void ComputerControlListModel::update()
{
	QList<Computer> computers;
	QSet<QUuid> selectedUids;
	for (const auto& computer : m_master->computerManager().selectedComputers({}))
	{
		if (selectedUids.contains(computer.networkObjectUid()) == false)
		{
			selectedUids.insert(computer.networkObjectUid());
			computers.append(computer);
		}
	}

	for (int row = 0; row < m_computerControlInterfaces.size();)
	{
		const auto controlInterface = m_computerControlInterfaces[row];
		if (selectedUids.contains(controlInterface->computer().networkObjectUid()))
		{
			++row;
			continue;
		}
		stopComputerControlInterface(controlInterface);
		beginRemoveRows({}, row, row);
		m_computerControlInterfaces.removeAt(row);
		endRemoveRows();
	}

	for (int row = 0; row < computers.size(); ++row)
	{
		const auto& computer = computers[row];
		if (row < m_computerControlInterfaces.size() &&
			m_computerControlInterfaces[row]->computer().networkObjectUid() == computer.networkObjectUid())
		{
			continue;
		}

		// a kept computer whose place in the selection changed moves there with its connection,
		// rather than being inserted a second time
		int keptRow = -1;
		for (int later = row + 1; later < m_computerControlInterfaces.size(); ++later)
		{
			if (m_computerControlInterfaces[later]->computer().networkObjectUid() == computer.networkObjectUid())
			{
				keptRow = later;
				break;
			}
		}
		if (keptRow >= 0)
		{
			beginMoveRows({}, keptRow, keptRow, {}, row);
			m_computerControlInterfaces.move(keptRow, row);
			endMoveRows();
			continue;
		}

		beginInsertRows({}, row, row);
		const auto controlInterface = newInterface(computer);
		m_computerControlInterfaces.insert(row, controlInterface);
		startComputerControlInterface(controlInterface);
		endInsertRows();
	}

	updateComputerScreenSize();
}



void ComputerControlListModel::updateComputerScreenSize()
{
	const auto width = m_master->userConfig().monitoringScreenSize();
	const QSize size(width, int(width / aspectRatio()));

	for (const auto& controlInterface : std::as_const(m_computerControlInterfaces))
	{
		controlInterface->setScaledFramebufferSize(size);
	}

	if (size == m_computerScreenSize)
	{
		return;
	}

	m_computerScreenSize = size;
	for (int row = 0; row < rowCount(); ++row)
	{
		const auto changed = index(row);
		Q_EMIT dataChanged(changed, changed, {Qt::DecorationRole, FramebufferRole});
		Q_EMIT dataChanged(changed, changed, {Qt::SizeHintRole});
	}
	Q_EMIT computerScreenSizeChanged();
}



ComputerControlInterface::Pointer ComputerControlListModel::newInterface(const Computer& computer)
{
	return ComputerControlInterface::Pointer::create(computer);
}



void ComputerControlListModel::startComputerControlInterface(const ComputerControlInterface::Pointer& controlInterface)
{
	controlInterface->start(m_computerScreenSize, ComputerControlInterface::UpdateMode::Thumbnails);

	const auto* source = controlInterface.data();
	connect(source, &ComputerControlInterface::framebufferSizeChanged, this,
			&ComputerControlListModel::updateComputerScreenSize);
	connect(source, &ComputerControlInterface::framebufferUpdated, this,
			[this, source]() { notify(source, {Qt::DecorationRole, FramebufferRole}); });
	connect(source, &ComputerControlInterface::activeFeaturesChanged, this, [this, source]() {
		notify(source, {Qt::ToolTipRole});
		Q_EMIT activeFeaturesChanged(interfaceIndex(source));
	});
	connect(source, &ComputerControlInterface::stateChanged, this, [this, source]() {
		Q_EMIT stateChanged(interfaceIndex(source));
		notify(source, {Qt::DisplayRole, Qt::DecorationRole, Qt::SizeHintRole, Qt::ToolTipRole, FramebufferRole});
	});
	connect(source, &ComputerControlInterface::userChanged, this, [this, source]() {
		notify(source, {Qt::DisplayRole, Qt::ToolTipRole, Qt::SizeHintRole});
		const auto row = interfaceIndex(source);
		if (row.isValid())
		{
			m_master->computerManager().updateUser(m_computerControlInterfaces[row.row()]);
		}
	});
	// a view repaints the whole item, thumbnail included, for any change of its data, and the uptime, which
	// changes every second, is in none of it: the views hear of the other session data only, while the
	// computer manager's uptime column gets every change
	connect(source, &ComputerControlInterface::sessionInfoChanged, this,
			[this, source, shown = controlInterface->sessionInfo()]() mutable {
		if (differsBeyondUptime(source->sessionInfo(), shown))
		{
			notify(source, uidRoleContent() == UidRoleContent::SessionMetaDataHash ? QList<int>{Qt::ToolTipRole, UidRole}
																					: QList<int>{Qt::ToolTipRole});
		}
		shown = source->sessionInfo();
		const auto row = interfaceIndex(source);
		if (row.isValid())
		{
			m_master->computerManager().updateSessionInfo(m_computerControlInterfaces[row.row()]);
		}
	});
	connect(source, &ComputerControlInterface::accessControlDetailsChanged, this,
			[this, source]() { notify(source, {Qt::ToolTipRole}); });
}



void ComputerControlListModel::stopComputerControlInterface(const ComputerControlInterface::Pointer& controlInterface)
{
	m_master->stopAllFeatures({controlInterface});

	controlInterface->disconnect(this);
	controlInterface->disconnect(&m_master->computerManager());

	m_master->computerManager().clearOverlayData(controlInterface);
}



QModelIndex ComputerControlListModel::interfaceIndex(const ComputerControlInterface* controlInterface) const
{
	for (int row = 0; row < m_computerControlInterfaces.size(); ++row)
	{
		if (m_computerControlInterfaces[row].data() == controlInterface)
		{
			return index(row);
		}
	}
	return {};
}



void ComputerControlListModel::notify(const ComputerControlInterface* controlInterface, const QList<int>& roles)
{
	const auto changed = interfaceIndex(controlInterface);
	if (changed.isValid())
	{
		Q_EMIT dataChanged(changed, changed, roles);
	}
}



double ComputerControlListModel::aspectRatio() const
{
	switch (ComputerListModel::aspectRatio())
	{
	case AspectRatio::AR16_10: return 16.0 / 10.0;
	case AspectRatio::AR3_2: return 3.0 / 2.0;
	case AspectRatio::AR4_3: return 4.0 / 3.0;
	case AspectRatio::Auto:
	{
		QList<QSize> sizes;
		sizes.reserve(m_computerControlInterfaces.size());
		for (const auto& controlInterface : m_computerControlInterfaces)
		{
			sizes.append(controlInterface->screenSize());
		}
		return averageAspectRatio(sizes);
	}
	default:
		break;
	}
	return 16.0 / 9.0;
}



QImage ComputerControlListModel::decoration(const ComputerControlInterface& controlInterface) const
{
	const auto size = controlInterface.scaledFramebufferSize();
	switch (controlInterface.state())
	{
	case ComputerControlInterface::State::HostNameResolutionFailed:
		return fittedIcon(m_iconHostNameResolutionFailed, size);
	case ComputerControlInterface::State::ServerNotRunning:
		return fittedIcon(m_iconHostServiceError, size);
	case ComputerControlInterface::State::AuthenticationFailed:
	case ComputerControlInterface::State::AccessControlFailed:
		return fittedIcon(m_iconHostAccessDenied, size);
	case ComputerControlInterface::State::Connected:
	{
		auto image = controlInterface.scaledFramebuffer();
		if (image.isNull())
		{
			return fittedIcon(m_iconHostOnline, size);
		}
		switch (visibilityMode())
		{
		case VisibilityMode::Normal:
			return image;
		case VisibilityMode::Blurred:
			qt_blurImage(image, blurRadius(image.width()), false);
			return image;
		default:
			return fittedIcon(m_iconHostOnline, size);
		}
	}
	default:
		break;
	}
	return fittedIcon(m_iconHostOffline, size);
}



QImage ComputerControlListModel::fittedIcon(const QImage& icon, QSize size) const
{
	if (size.isEmpty())
	{
		return icon;
	}

	QImage image(size, QImage::Format_ARGB32);
	image.fill(Qt::transparent);
	const auto scaled = icon.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
	QPainter painter(&image);
	painter.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
	return image;
}



QString ComputerControlListModel::displayText(const ComputerControlInterface& controlInterface) const
{
	if (displayRoleContent() == DisplayRoleContent::ComputerName)
	{
		return controlInterface.computerName();
	}

	if (controlInterface.state() == ComputerControlInterface::State::Connected &&
		controlInterface.userLoginName().isEmpty() == false)
	{
		auto user = controlInterface.userFullName();
		if (user.isEmpty())
		{
			user = TalvoCore::stripDomain(controlInterface.userLoginName());
		}
		if (displayRoleContent() == DisplayRoleContent::UserName)
		{
			return user;
		}
		return QStringLiteral("%1 - %2").arg(user, controlInterface.computerName());
	}

	if (displayRoleContent() == DisplayRoleContent::UserName)
	{
		return tr("[no user]");
	}
	return controlInterface.computerName();
}



QString ComputerControlListModel::sortKey(const ComputerControlInterface& controlInterface) const
{
	const auto& computer = controlInterface.computer();
	switch (sortOrder())
	{
	case SortOrder::ComputerAndUserName:
		return computer.location() + controlInterface.computerName() + computer.hostAddress() +
			   controlInterface.userLoginName();
	case SortOrder::UserName:
		return controlInterface.userFullName().isEmpty() ? controlInterface.userLoginName()
														 : controlInterface.userFullName();
	case SortOrder::ComputerName:
		return computer.location() + controlInterface.computerName() + computer.hostAddress();
	case SortOrder::LastPartOfUserName:
	{
		const auto words = controlInterface.userFullName().split(QLatin1Char(' '), Qt::SkipEmptyParts);
		return words.isEmpty() ? controlInterface.userLoginName() : words.last();
	}
	default:
		break;
	}
	return {};
}



QVariant ComputerControlListModel::uid(const ComputerControlInterface& controlInterface) const
{
	switch (uidRoleContent())
	{
	case UidRoleContent::NetworkObjectUid:
		return controlInterface.computer().networkObjectUid();
	case UidRoleContent::SessionMetaDataHash:
	{
		const auto& metaData = controlInterface.sessionInfo().metaData;
		if (metaData.isEmpty())
		{
			return controlInterface.computer().networkObjectUid();
		}
		return QUuid::createUuidV5(QUuid(QLatin1String(SessionMetaDataNamespace)), metaData.toUtf8());
	}
	default:
		break;
	}
	return {};
}



QString ComputerControlListModel::toolTip(const ComputerControlInterface& controlInterface) const
{
	// every text that comes from a computer or the directory is escaped: tool tips are rich text
	using State = ComputerControlInterface::State;
	QString state;
	switch (controlInterface.state())
	{
	case State::Connecting: state = tr("Establishing connection"); break;
	case State::HostOffline: state = tr("Computer offline or switched off"); break;
	case State::HostNameResolutionFailed: state = tr("Hostname could not be resolved"); break;
	case State::ServerNotRunning: state = tr("Lumeno server unreachable or not running"); break;
	case State::AuthenticationFailed: state = tr("Authentication failed or access denied"); break;
	case State::AccessControlFailed: state = controlInterface.accessControlDetails(); break;
	case State::Connected:
		state = controlInterface.hasValidFramebuffer() ? tr("Online and connected") : tr("Establishing connection");
		break;
	default: state = tr("Disconnected"); break;
	}

	const auto& computer = controlInterface.computer();
	const auto name = tr("Name: %1").arg(controlInterface.computerName());
	const auto location = tr("Location: %1").arg(computer.location());
	QString host;
	if (QHostAddress(computer.hostAddress()).isNull())
	{
		host = tr("Hostname: %1").arg(computer.hostAddress().isEmpty() ? QStringLiteral("<%1>").arg(tr("unknown"))
																		: computer.hostAddress());
	}
	else
	{
		host = tr("IP address: %1").arg(computer.hostAddress());
	}

	if (controlInterface.state() != State::Connected)
	{
		return QStringLiteral("<b>%1</b><br>%2<br>%3<br>%4")
			.arg(state.toHtmlEscaped(), name.toHtmlEscaped(), location.toHtmlEscaped(), host.toHtmlEscaped());
	}

	QString user;
	if (controlInterface.userLoginName().isEmpty())
	{
		user = tr("No user logged on");
	}
	else
	{
		user = tr("Logged on user: %1")
				   .arg(controlInterface.userFullName().isEmpty()
							? controlInterface.userLoginName()
							: QStringLiteral("%1 (%2)").arg(controlInterface.userFullName(), controlInterface.userLoginName()));
	}

	return QStringLiteral("<b>%1</b><br>%2<br>%3<br>%4<br>%5<br>%6")
		.arg(state.toHtmlEscaped(), name.toHtmlEscaped(), location.toHtmlEscaped(), host.toHtmlEscaped(),
			 activeFeatures(controlInterface).toHtmlEscaped(), user.toHtmlEscaped());
}



QString ComputerControlListModel::activeFeatures(const ComputerControlInterface& controlInterface) const
{
	QStringList names;
	for (const auto& feature : TalvoCore::featureManager().features())
	{
		if (feature.testFlag(Feature::Flag::Master) && feature.displayName().isEmpty() == false &&
			controlInterface.activeFeatures().contains(feature.uid()))
		{
			names.append(feature.displayName());
		}
	}

	if (names.isEmpty())
	{
		return tr("No features active");
	}
	return tr("Active features: %1").arg(names.join(QStringLiteral(", ")));
}
