// The console's window of one distribution: the files with their state, the options, the progress.
#pragma once

#include <QDialog>

class FileCourierController;
class FileCourierListModel;

namespace Ui {
class FileCourierDialog;
}

class FileCourierDialog : public QDialog
{
	Q_OBJECT
public:
	FileCourierDialog(FileCourierController* controller, QWidget* parent);
	~FileCourierDialog() override;

	void accept() override;
	void reject() override;

private:
	void showError(const QString& message);

	FileCourierController* m_controller;
	Ui::FileCourierDialog* m_ui;
	FileCourierListModel* m_fileListModel;

};
