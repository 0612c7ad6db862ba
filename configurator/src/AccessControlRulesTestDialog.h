// Shows which action the configured access-control rules decide on for a scenario the administrator
// describes; it stays open, so the inputs can be changed and tested again.
#pragma once

#include <QDialog>

namespace Ui {
class AccessControlRulesTestDialog;
}

class AccessControlRulesTestDialog : public QDialog
{
	Q_OBJECT
public:
	explicit AccessControlRulesTestDialog(QWidget* parent = nullptr);
	~AccessControlRulesTestDialog() override;

	int exec() override;
	void accept() override;

private:
	Ui::AccessControlRulesTestDialog* m_ui;

};
