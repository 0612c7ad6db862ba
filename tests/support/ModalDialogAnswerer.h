// Answers the modal dialogs a widget test provokes, in the order they open: each message box is noted with
// its title, text and icon and answered with the next button the test queued; a file dialog gets the next
// file name queued (an empty one cancels); any other dialog is noted and goes to the test's dialog action,
// which may fill it in and decides whether it is accepted. A dialog nothing was queued for is noted and
// rejected, so a test never hangs on it.
#pragma once

#include <functional>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQueue>
#include <QTimer>

class ModalDialogAnswerer : public QObject
{
public:
	static constexpr int PollInterval = 10;

	struct MessageBox
	{
		QString title;
		QString text;
		QMessageBox::Icon icon{QMessageBox::NoIcon};
		// the buttons it offered, and its default one
		QMessageBox::StandardButtons buttons{QMessageBox::NoButton};
		QMessageBox::StandardButton defaultButton{QMessageBox::NoButton};
	};

	// a dialog that is neither message box nor file dialog, by its class and title
	struct Dialog
	{
		QString className;
		QString title;
	};

	explicit ModalDialogAnswerer(std::function<bool(QDialog*)> dialogAction = {}) :
		m_dialogAction(std::move(dialogAction))
	{
		connect(&m_timer, &QTimer::timeout, this, &ModalDialogAnswerer::answer);
		m_timer.start(PollInterval);
	}

	void answerMessageBox(QMessageBox::StandardButton button)
	{
		m_buttons.enqueue(button);
	}

	void answerFileDialog(const QString& fileName)
	{
		m_fileNames.enqueue(fileName);
	}

	// the message boxes seen so far; taking them forgets them
	QList<MessageBox> takeMessageBoxes()
	{
		return std::exchange(m_messageBoxes, {});
	}

	// file dialogs seen so far, by their caption
	QStringList takeFileDialogs()
	{
		return std::exchange(m_fileDialogs, {});
	}

	// the other dialogs seen so far; taking them forgets them
	QList<Dialog> takeDialogs()
	{
		return std::exchange(m_dialogs, {});
	}

	// dialogs nothing was queued for
	int unexpectedDialogs() const
	{
		return m_unexpected;
	}

private:
	void answer()
	{
		auto* widget = QApplication::activeModalWidget();
		// a dialog is answered once: while an answer closes one, the dialog below it may show again
		// for a moment before it, too, closes
		if (widget == nullptr || widget->isVisible() == false || m_answered.contains(widget))
		{
			return;
		}
		m_answered.removeAll(nullptr);
		m_answered.append(widget);

		if (auto* box = qobject_cast<QMessageBox*>(widget))
		{
			auto* defaultButton = box->defaultButton();
			m_messageBoxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
								   defaultButton ? box->standardButton(defaultButton) : QMessageBox::NoButton});
			auto* button = m_buttons.isEmpty() ? nullptr : box->button(m_buttons.dequeue());
			if (button == nullptr)
			{
				++m_unexpected;
			}
			later(box, [box, button]() { button ? button->click() : box->reject(); });
			return;
		}

		if (auto* dialog = qobject_cast<QFileDialog*>(widget))
		{
			m_fileDialogs.append(dialog->windowTitle());
			const auto fileName = m_fileNames.isEmpty() ? QString() : m_fileNames.dequeue();
			later(dialog, [dialog, fileName]() {
				if (fileName.isEmpty())
				{
					dialog->reject();
					return;
				}
				// typed as a user would: selecting waits for the dialog's file system model
				if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
				{
					edit->setText(fileName);
				}
				// accept() is public in the base class only
				static_cast<QDialog*>(dialog)->accept();
			});
			return;
		}

		auto* dialog = qobject_cast<QDialog*>(widget);
		if (dialog == nullptr)
		{
			++m_unexpected;
			return;
		}

		m_dialogs.append({QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle()});
		if (m_dialogAction == nullptr)
		{
			++m_unexpected;
			later(dialog, [dialog]() { dialog->reject(); });
			return;
		}
		later(dialog, [this, dialog]() {
			if (m_dialogAction(dialog))
			{
				dialog->accept();
			}
			else
			{
				dialog->reject();
			}
		});
	}

	// Answering may open the next dialog, whose event loop runs this timer again only once
	// its slot has returned.
	template<class Function>
	static void later(QObject* context, Function function)
	{
		QMetaObject::invokeMethod(context, function, Qt::QueuedConnection);
	}

	std::function<bool(QDialog*)> m_dialogAction;
	QTimer m_timer;
	QList<QPointer<QWidget>> m_answered;
	QQueue<QMessageBox::StandardButton> m_buttons;
	QQueue<QString> m_fileNames;
	QList<MessageBox> m_messageBoxes;
	QStringList m_fileDialogs;
	QList<Dialog> m_dialogs;
	int m_unexpected{0};

};
