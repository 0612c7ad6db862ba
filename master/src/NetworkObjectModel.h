// Base of the master's item models over a network object directory: the roles every one of them answers.
#pragma once

#include <QAbstractItemModel>

class NetworkObjectModel : public QAbstractItemModel
{
	Q_OBJECT
public:
	enum Roles {
		UidRole = Qt::UserRole,
		TypeRole,
		HostAddressRole,
		MacAddressRole,
		DirectoryAddressRole
	};
	Q_ENUM(Roles)

	using QAbstractItemModel::QAbstractItemModel;

};
