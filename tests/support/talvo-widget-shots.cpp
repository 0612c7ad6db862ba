// Shows the shared widgets on the X display it runs on and writes what the display shows as PNG files:
// the lock widget, the sign-in and about dialogs and three stacked toasts, with the core's own style;
// and the toasts once more as a compositing desktop shows their translucent shadows.
// Usage: talvo-widget-shots OUTPUT_DIRECTORY (scripts/widget-shots.sh runs it on an Xvfb server).
// It lives beside the journaling platform plugin, so the lock widget blocks no real input device.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

#include "AboutDialog.h"
#include "LockWidget.h"
#include "PasswordDialog.h"
#include "TalvoCore.h"
#include "Toast.h"

namespace {

// long enough for the fades and moves of the toasts and for the X server to draw
constexpr int SettleTime = 1000;
constexpr int ExposeTimeout = 10000;
constexpr int Margin = 20;
const QColor DesktopColour(0x6b, 0x8f, 0xb3);

void settle(int milliseconds = SettleTime)
{
	const QDeadlineTimer deadline(milliseconds);
	while (deadline.hasExpired() == false)
	{
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	}
}

bool waitUntilExposed(QWidget* widget)
{
	const QDeadlineTimer deadline(ExposeTimeout);
	while (widget->windowHandle() == nullptr || widget->windowHandle()->isExposed() == false)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	}
	settle();
	return true;
}

bool writeShot(const QDir& directory, const QString& name, const QRect& area)
{
	const auto path = directory.filePath(name);
	const auto shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
	if (shot.save(path, "PNG") == false)
	{
		fprintf(stderr, "could not write %s\n", qPrintable(path));
		return false;
	}
	printf("%s\n", qPrintable(path));
	return true;
}

}


int main(int argc, char* argv[])
{
	TalvoCore::setupApplicationParameters();
	QApplication application(argc, argv);
	if (argc != 2 || QGuiApplication::platformName() != QLatin1String("xcb"))
	{
		fprintf(stderr, "usage: %s OUTPUT_DIRECTORY, on an X display\n", argv[0]);
		return 2;
	}
	const QDir directory(QString::fromLocal8Bit(argv[1]));
	if (QDir().mkpath(directory.path()) == false)
	{
		fprintf(stderr, "cannot create %s\n", argv[1]);
		return 1;
	}

	TalvoCore core(&application, TalvoCore::Component::Master, QStringLiteral("WidgetShots"));
	bool written = true;
	const auto screen = QGuiApplication::primaryScreen()->geometry();

	// something behind the dialogs and toasts, as on a desktop; its style reaches none of its children
	QLabel desktop;
	desktop.setObjectName(QStringLiteral("desktop"));
	desktop.setStyleSheet(QStringLiteral("#desktop { background: %1; }").arg(DesktopColour.name()));
	desktop.setGeometry(screen);
	desktop.show();
	waitUntilExposed(&desktop);

	{
		LockWidget lock(LockWidget::ColourAndPicture, QPixmap(QStringLiteral(":/core/icon128.png")));
		written = waitUntilExposed(&lock) && writeShot(directory, QStringLiteral("lock-widget.png"), screen) && written;
	}

	{
		PasswordDialog dialog(&desktop);
		dialog.move(Margin * 5, Margin * 5);
		dialog.show();
		written = waitUntilExposed(&dialog) &&
				  writeShot(directory, QStringLiteral("password-dialog.png"), dialog.frameGeometry().adjusted(-Margin, -Margin, Margin, Margin)) &&
				  written;
	}

	{
		AboutDialog dialog(&desktop);
		dialog.move(Margin * 5, Margin * 5);
		dialog.show();
		written = waitUntilExposed(&dialog) &&
				  writeShot(directory, QStringLiteral("about-dialog.png"), dialog.frameGeometry().adjusted(-Margin, -Margin, Margin, Margin)) &&
				  written;
	}

	const QList<std::pair<Toast::Preset, QString>> toasts{
		{Toast::PresetInformation, QStringLiteral("Restarting the service")},
		{Toast::PresetSuccess, QStringLiteral("The service is running again.")},
		{Toast::PresetError, QStringLiteral("The configuration could not be written to the computer.")}};
	QRect toastArea;
	QList<Toast*> shown;
	for (const auto& [preset, text] : toasts)
	{
		auto* toast = new Toast(&desktop);
		shown.append(toast);
		toast->setTitle(QStringLiteral("Service control"));
		toast->setText(text);
		toast->setDuration(0);
		toast->applyPreset(preset);
		toast->show();
		settle();
		toastArea |= toast->frameGeometry();
	}
	settle();
	const auto area = toastArea.adjusted(-Margin, -Margin, Margin, Margin);
	written = writeShot(directory, QStringLiteral("toasts.png"), area) && written;

	// without a compositing manager X shows the translucent shadow margins black; this is what a
	// desktop with one shows
	QImage composed(area.size(), QImage::Format_RGB32);
	composed.fill(DesktopColour);
	{
		QPainter painter(&composed);
		for (auto* toast : std::as_const(shown))
		{
			painter.drawPixmap(toast->pos() - area.topLeft(), toast->grab());
		}
	}
	const auto composedPath = directory.filePath(QStringLiteral("toasts-composited.png"));
	written = composed.save(composedPath, "PNG") && written;
	printf("%s\n", qPrintable(composedPath));
	Toast::reset();

	return written ? 0 : 1;
}
