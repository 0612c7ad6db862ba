// Answers the modal dialogs and message boxes that code under test opens in this process, one after the
// other, and keeps what each showed; a dialog that is not answered would hold the test for good.
#pragma once

#include <functional>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class ModalDialogAnswerer : public QObject
{
public:
	static constexpr int PollInterval = 20;

	struct Shown
	{
		QString className;
		QString title;
		QString text;
	};

	// The action runs on each dialog before it is closed: it may fill in fields; it decides whether
	// the dialog is accepted (true) or rejected (false).
	explicit ModalDialogAnswerer(std::function<bool(QDialog*)> action = {}) :
		m_action(std::move(action))
	{
		connect(&m_timer, &QTimer::timeout, this, &ModalDialogAnswerer::answer);
		m_timer.start(PollInterval);
	}

	const QList<Shown>& shown() const
	{
		return m_shown;
	}

private:
	void answer()
	{
		auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
		if (dialog == nullptr || dialog == m_answered)
		{
			return;
		}
		m_answered = dialog;

		auto* messageBox = qobject_cast<QMessageBox*>(dialog);
		m_shown.append({QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(),
						messageBox ? messageBox->text() : QString()});

		const auto accept = m_action ? m_action(dialog) : true;
		if (accept)
		{
			dialog->accept();
		}
		else
		{
			dialog->reject();
		}
	}

	std::function<bool(QDialog*)> m_action;
	QTimer m_timer;
	QPointer<QDialog> m_answered;
	QList<Shown> m_shown;

};
