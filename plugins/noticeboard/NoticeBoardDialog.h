// The console's dialog in which the teacher writes a text message and its title.
#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class NoticeBoardDialog;
}

class NoticeBoardDialog : public QDialog
{
	Q_OBJECT
public:
	NoticeBoardDialog(QString& textValue, QString& titleValue, QWidget* parent);
	~NoticeBoardDialog() override;

public Q_SLOTS:
	void accept() override;

private:
	std::unique_ptr<Ui::NoticeBoardDialog> m_ui;
	QString& m_textValue;
	QString& m_titleValue;

};
