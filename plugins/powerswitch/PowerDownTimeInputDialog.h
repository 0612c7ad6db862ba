// Asks the teacher how long the computers wait before they power down.
#pragma once

#include <QDialog>

namespace Ui {
class PowerDownTimeInputDialog;
}

class PowerDownTimeInputDialog : public QDialog
{
	Q_OBJECT
public:
	explicit PowerDownTimeInputDialog(QWidget* parent = nullptr);
	~PowerDownTimeInputDialog() override;

	int timeoutSeconds() const
	{
		return m_timeoutSeconds;
	}

private Q_SLOTS:
	void updateTimeoutSeconds();

private:
	Ui::PowerDownTimeInputDialog* m_ui;
	int m_timeoutSeconds{0};

};
