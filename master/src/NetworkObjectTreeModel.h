// The directory's tree as a lazily loaded item model with one column; stores nothing per item.
#pragma once

#include "NetworkObject.h"
#include "NetworkObjectModel.h"

class NetworkObjectDirectory;

class NetworkObjectTreeModel : public NetworkObjectModel
{
	Q_OBJECT
public:
	NetworkObjectTreeModel(NetworkObjectDirectory* directory, QObject* parent = nullptr);

	QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
	QModelIndex parent(const QModelIndex& child) const override;
	int rowCount(const QModelIndex& parent = {}) const override;
	int columnCount(const QModelIndex& parent = {}) const override;
	bool hasChildren(const QModelIndex& parent = {}) const override;
	QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
	void fetchMore(const QModelIndex& parent) override;
	bool canFetchMore(const QModelIndex& parent) const override;

private:
	QModelIndex objectIndex(NetworkObject::ModelId modelId, int column) const;
	NetworkObject::ModelId modelId(const QModelIndex& index) const;
	const NetworkObject& object(const QModelIndex& index) const;

	NetworkObjectDirectory* m_directory;

};
