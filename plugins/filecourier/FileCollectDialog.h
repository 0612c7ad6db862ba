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
	// folders named in the text on computers that found nothing; those of more computers are counted only
	static constexpr int MaximumNamedFolders = 3;

	// a computer that answered with an empty list, by its name in the list and the folder it searched
	struct EmptySearch
	{
		QString name;
		QString folder;
	};

	FileCollectDialog(FileCollectController* controller, QWidget* parent);
	~FileCollectDialog() override;

	// What the teacher is told about the computers that found nothing, out of all computers of the run and
	// for the pattern collected; empty when there are none.
	static QString nothingMatchedText(const QList<EmptySearch>& emptySearches, int computerCount, const QString& pattern);

	void accept() override;
	void reject() override;

private:
	void browseDestinationDirectory();
	void startCollection();
	void showFinished();
	QList<EmptySearch> emptySearches() const;

	FileCollectController* m_controller;
	Ui::FileCollectDialog* m_ui;
	FileCollectTreeModel* m_treeModel;

};
