// The console's model of the locations and computers to choose from: the directory wrapped in the tree,
// overlay, filter and check box models, the console's own location, and the export of the selection.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include "Computer.h"
#include "ComputerControlInterface.h"
#include "PlatformUserFunctions.h"

class CheckableItemProxyModel;
class NetworkObjectDirectory;
class NetworkObjectFilterProxyModel;
class NetworkObjectOverlayDataModel;
class NetworkObjectTreeModel;
class UserConfig;

using ComputerList = QList<Computer>;

class ComputerManager : public QObject
{
	Q_OBJECT
public:
	enum OverlayDataColumns {
		OverlayDataColumnUser = 1,
		OverlayDataColumnLoggedInSince
	};

	static constexpr int SecondsPerDay = 86400;

	ComputerManager(UserConfig& config, QObject* parent = nullptr);
	~ComputerManager() override;

	NetworkObjectTreeModel* networkObjectModel() const
	{
		return m_networkObjectModel;
	}

	CheckableItemProxyModel* computerTreeModel() const
	{
		return m_computerTreeModel;
	}

	const QStringList& currentLocations() const
	{
		return m_currentLocations;
	}

	void addLocation(const QString& location);
	void removeLocation(const QString& location);
	void updateLocationFilterList();

	ComputerList selectedComputers(const QModelIndex& parent);

	bool saveComputerAndUsersList(const QString& fileName);

	void updateUser(const ComputerControlInterface::Pointer& controlInterface);
	void updateSessionInfo(const ComputerControlInterface::Pointer& controlInterface);
	void clearOverlayData(const ComputerControlInterface::Pointer& controlInterface);

	// how long a session has lasted, as the Logged in since column shows it
	static QString formatUptime(int seconds);
	// one field of the exported list, made harmless for spreadsheet programs
	static QString csvField(const QString& text);

Q_SIGNALS:
	void computerSelectionReset();
	void computerSelectionChanged();

private:
	void initNetworkObjectLayer();
	void initLocations();
	void initComputerTreeModel();

	QString findLocationOfComputer(const QStringList& hostNames, const QList<QHostAddress>& hostAddresses,
								   const QModelIndex& parent);
	ComputerList computersAtLocation(const QString& locationName, const QModelIndex& parent, bool parentMatched);
	bool hasSubLocations(const QModelIndex& index) const;
	QModelIndex findNetworkObject(const QUuid& uid, const QModelIndex& parent = {}) const;

	QModelIndex overlayIndex(const QModelIndex& treeIndex, int column) const;
	void setOverlayValue(const QModelIndex& treeIndex, int column, const QVariant& value);

	static bool isGroup(const QModelIndex& index);
	static bool isComputer(const QModelIndex& index);

	UserConfig& m_config;
	NetworkObjectDirectory* m_networkObjectDirectory{nullptr};
	NetworkObjectTreeModel* m_networkObjectModel{nullptr};
	NetworkObjectOverlayDataModel* m_networkObjectOverlayDataModel{nullptr};
	NetworkObjectFilterProxyModel* m_networkObjectFilterProxyModel{nullptr};
	CheckableItemProxyModel* m_computerTreeModel{nullptr};

	QStringList m_currentLocations;
	QStringList m_locationFilterList;
	QStringList m_localHostNames;
	QList<QHostAddress> m_localHostAddresses;

	PlatformUserFunctions::UserProperty m_guestUserProperty{PlatformUserFunctions::UserProperty::None};
	QString m_guestUserValue;

};
