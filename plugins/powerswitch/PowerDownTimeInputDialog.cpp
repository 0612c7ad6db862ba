#include <QPushButton>

#include "PowerDownTimeInputDialog.h"
#include "ui_PowerDownTimeInputDialog.h"

PowerDownTimeInputDialog::PowerDownTimeInputDialog(QWidget* parent) :
	QDialog(parent),
	m_ui(new Ui::PowerDownTimeInputDialog)
{
	m_ui->setupUi(this);

	updateTimeoutSeconds();

	connect(m_ui->minutesSpinBox, &QSpinBox::valueChanged, this, &PowerDownTimeInputDialog::updateTimeoutSeconds);
	connect(m_ui->secondsSpinBox, &QSpinBox::valueChanged, this, &PowerDownTimeInputDialog::updateTimeoutSeconds);
}



PowerDownTimeInputDialog::~PowerDownTimeInputDialog()
{
	delete m_ui;
}



void PowerDownTimeInputDialog::updateTimeoutSeconds()
{
	m_timeoutSeconds = m_ui->minutesSpinBox->value() * 60 + m_ui->secondsSpinBox->value();

	m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(m_timeoutSeconds > 0);
}
