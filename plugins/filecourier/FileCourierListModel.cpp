#include "FileCourierController.h"
#include "FileCourierListModel.h"

FileCourierListModel::FileCourierListModel(FileCourierController* controller, QObject* parent) :
	QStringListModel(parent),
	m_controller(controller),
	m_scheduledIcon(QStringLiteral(":/filecourier/file-scheduled.png")),
	m_transferringIcon(QStringLiteral(":/filecourier/file-transferring.png")),
	m_finishedIcon(QStringLiteral(":/filecourier/file-finished.png"))
{
	updateFiles();

	connect(m_controller, &FileCourierController::filesChanged, this, &FileCourierListModel::updateFiles);
	connect(m_controller, &FileCourierController::started, this, &FileCourierListModel::updateFiles);
	connect(m_controller, &FileCourierController::progressChanged, this, [this]() {
		Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
	});
}



QVariant FileCourierListModel::data(const QModelIndex& index, int role) const
{
	if (index.isValid() && role == Qt::DecorationRole)
	{
		const auto current = m_controller->currentFileIndex();
		if (index.row() < current)
		{
			return m_finishedIcon;
		}
		if (index.row() == current && m_controller->isRunning())
		{
			return m_transferringIcon;
		}
		return m_scheduledIcon;
	}

	return QStringListModel::data(index, role);
}



void FileCourierListModel::updateFiles()
{
	setStringList(m_controller->files());
}
