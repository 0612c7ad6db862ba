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

	explicit ModalDialogAnswerer(std::function<bool(QDialog*)> dialogAction = {});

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
	void answer();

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
