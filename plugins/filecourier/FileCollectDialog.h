// The console's window of a file collection: the run's settings, every computer with its files, their state and
// progress, and the overall progress; it starts and cancels the controller's run.
#pragma once

#include <QDialog>

class FileCollectController;
class FileCollectTreeModel;

namespace Ui {
class FileCollectDialog;
}

class FileCollectDialog : public QDialog
{
	Q_OBJECT
public:
	FileCollectDialog(FileCollectController* controller, QWidget* parent);
	~FileCollectDialog() override;

	void accept() override;
	void reject() override;

private:
	void browseDestinationDirectory();
	void startCollection();
	void showFinished();

	FileCollectController* m_controller;
	Ui::FileCollectDialog* m_ui;
	FileCollectTreeModel* m_treeModel;

};
