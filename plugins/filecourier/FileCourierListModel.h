// The distribution dialog's file list: each file's path with an icon for scheduled, being sent or finished.
#pragma once

#include <QIcon>
#include <QStringListModel>

class FileCourierController;

class FileCourierListModel : public QStringListModel
{
	Q_OBJECT
public:
	FileCourierListModel(FileCourierController* controller, QObject* parent);

	QVariant data(const QModelIndex& index, int role) const override;

private:
	void updateFiles();

	FileCourierController* m_controller;
	const QIcon m_scheduledIcon;
	const QIcon m_transferringIcon;
	const QIcon m_finishedIcon;

};
