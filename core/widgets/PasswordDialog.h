// The sign-in dialog for log-on authentication: user name and password, checked with the platform before it closes.
#pragma once

#include <QDialog>

#include <memory>

#include "AuthenticationCredentials.h"
#include "CryptoCore.h"

namespace Ui {
class PasswordDialog;
}

class TALVO_CORE_EXPORT PasswordDialog : public QDialog
{
	Q_OBJECT
public:
	explicit PasswordDialog(QWidget* parent = nullptr);
	~PasswordDialog() override;

	QString username() const;
	CryptoCore::PlaintextPassword password() const;

	AuthenticationCredentials credentials() const;

	void accept() override;

public Q_SLOTS:
	void updateOkButton();

private:
	std::unique_ptr<Ui::PasswordDialog> m_ui;

};
