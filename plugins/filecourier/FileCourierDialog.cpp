#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "FileCourierController.h"
#include "FileCourierDialog.h"
#include "FileCourierListModel.h"

#include "ui_FileCourierDialog.h"

FileCourierDialog::FileCourierDialog(FileCourierController* controller, QWidget* parent) :
	QDialog(parent),
	m_controller(controller),
	m_ui(new Ui::FileCourierDialog),
	m_fileListModel(new FileCourierListModel(controller, this))
{
	m_ui->setupUi(this);
	m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Start"));
	m_ui->fileListView->setModel(m_fileListModel);

	connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &FileCourierDialog::accept);
	connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &FileCourierDialog::reject);

	connect(m_controller, &FileCourierController::progressChanged, m_ui->progressBar, &QProgressBar::setValue);
	connect(m_controller, &FileCourierController::finished, this, [this]() {
		m_ui->buttonBox->setStandardButtons(QDialogButtonBox::Close);
		connect(m_ui->buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::close);
	});
	connect(m_controller, &FileCourierController::errorOccurred, this, &FileCourierDialog::showError);

	auto* screen = parent ? parent->screen() : this->screen();
	const auto available = screen->availableSize();
	move(available.width() / 8, available.height() / 8);
	resize(qRound(qRound(available.width() * 3.0) * 0.25), qRound(qRound(available.height() * 3.0) * 0.25));
}



FileCourierDialog::~FileCourierDialog()
{
	delete m_ui;
}



void FileCourierDialog::accept()
{
	m_ui->optionsGroupBox->setEnabled(false);
	m_ui->buttonBox->setStandardButtons(QDialogButtonBox::Cancel);

	FileCourierController::Flags flags = FileCourierController::Flag::Transfer;
	if (m_ui->transferAndOpenFolder->isChecked())
	{
		flags |= FileCourierController::Flag::OpenTransferFolder;
	}
	if (m_ui->transferAndOpenProgram->isChecked())
	{
		flags |= FileCourierController::Flag::OpenFilesInApplication;
	}
	if (m_ui->overwriteExistingFiles->isChecked())
	{
		flags |= FileCourierController::Flag::OverwriteExistingFiles;
	}

	const auto destinationDirectory = m_ui->destinationDirectoryEdit->text().trimmed();
	if (destinationDirectory.isEmpty() == false)
	{
		m_controller->setDestinationDirectory(destinationDirectory);
	}

	m_controller->setFlags(flags);
	m_controller->start();
}



void FileCourierDialog::reject()
{
	if (m_controller->isRunning())
	{
		m_controller->stop();
	}

	QDialog::reject();
}



void FileCourierDialog::showError(const QString& message)
{
	// the distribution goes on while the teacher reads it
	auto* messageBox = new QMessageBox(QMessageBox::Critical, tr("File transfer error"), message, QMessageBox::Ok, this);
	messageBox->setAttribute(Qt::WA_DeleteOnClose);
	messageBox->open();
}
