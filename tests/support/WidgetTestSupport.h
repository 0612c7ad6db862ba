// Helpers of the widget tests: screens of known geometry on the offscreen platform and answers to modal dialogs.
#pragma once

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace WidgetTestSupport {

// Writes a screen configuration for the offscreen platform and selects it for the application
// created afterwards; the first screen is the primary one.
class OffscreenScreens
{
public:
	explicit OffscreenScreens(const QList<QRect>& screens)
	{
		QJsonArray entries;
		for (int i = 0; i < screens.size(); ++i)
		{
			const auto& screen = screens.at(i);
			entries.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(i)},
									   {QStringLiteral("x"), screen.x()},
									   {QStringLiteral("y"), screen.y()},
									   {QStringLiteral("width"), screen.width()},
									   {QStringLiteral("height"), screen.height()}});
		}

		QFile file(m_directory.filePath(QStringLiteral("screens.json")));
		m_valid = m_directory.isValid() && file.open(QFile::WriteOnly) &&
				  file.write(QJsonDocument(QJsonObject{{QStringLiteral("windowFrameMargins"), false},
													   {QStringLiteral("screens"), entries}})
								 .toJson()) > 0;
		file.close();

		qputenv("QT_QPA_PLATFORM", QFile::encodeName(QStringLiteral("offscreen:configfile=") + file.fileName()));
	}

	bool isValid() const
	{
		return m_valid;
	}

private:
	QTemporaryDir m_directory;
	bool m_valid{false};

};



// Acts once on the next modal widget of a class while the code under test waits in that widget's
// own event loop.
class ModalHandler : public QObject
{
public:
	static constexpr int PollInterval = 10;

	using Action = std::function<void(QWidget*)>;

	ModalHandler(const char* className, const Action& action) :
		m_className(className),
		m_action(action)
	{
		m_timer.setInterval(PollInterval);
		connect(&m_timer, &QTimer::timeout, this, [this]() {
			auto* widget = QApplication::activeModalWidget();
			if (widget && widget->inherits(m_className) && widget->isVisible())
			{
				m_timer.stop();
				m_handled = true;
				m_action(widget);
			}
		});
		m_timer.start();
	}

	bool handled() const
	{
		return m_handled;
	}

private:
	const char* m_className;
	Action m_action;
	QTimer m_timer;
	bool m_handled{false};

};

}
