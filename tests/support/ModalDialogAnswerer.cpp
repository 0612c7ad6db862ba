// The bodies of ModalDialogAnswerer.h, compiled once for every test that includes it.
#include "ModalDialogAnswerer.h"

ModalDialogAnswerer::ModalDialogAnswerer(std::function<bool(QDialog*)> dialogAction) :
	m_dialogAction(std::move(dialogAction))
{
	connect(&m_timer, &QTimer::timeout, this, &ModalDialogAnswerer::answer);
	m_timer.start(PollInterval);
}

void ModalDialogAnswerer::answer()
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
