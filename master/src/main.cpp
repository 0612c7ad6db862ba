// talvo-master: the teacher's console. Shows a splash screen while the start-up checks run, then the
// master object with its window until the window is closed.
#include <QApplication>
#include <QScreen>
#include <QSplashScreen>

#include <memory>

#include "MainWindow.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"

namespace {

constexpr int MaximumSplashWidth = 1024;
constexpr int FailedStartExitCode = -1;

int splashWidth()
{
	const auto* screen = QGuiApplication::primaryScreen();
	if (screen == nullptr)
	{
		return MaximumSplashWidth;
	}
	return qMin(3 * screen->availableGeometry().width() / 4, MaximumSplashWidth);
}

}


int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	auto application = std::make_unique<QApplication>(argc, argv);
	QApplication::setApplicationDisplayName(QStringLiteral("Lumeno"));
	QObject::connect(application.get(), &QGuiApplication::lastWindowClosed, &QCoreApplication::quit);

	auto core = std::make_unique<TalvoCore>(application.get(), TalvoCore::Component::Master, QStringLiteral("Master"));

	auto pixmap = std::make_unique<QPixmap>(QStringLiteral(":/master/splash.png"));
	auto splash = std::make_unique<QSplashScreen>(pixmap->scaledToWidth(splashWidth(), Qt::SmoothTransformation));
	splash->show();

	int result = FailedStartExitCode;
	if (MainWindow::checkAuthentication() && MainWindow::initAccessControl())
	{
		auto* master = new TalvoMaster(core.get());
		splash->finish(master->dialogParent());
		master->dialogParent()->show();
		result = core->exec();
		delete master;
	}

	splash.reset();
	pixmap.reset();
	core.reset();
	application.reset();

	return result;
}
