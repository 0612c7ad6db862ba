// Loads the plugin file into a process with the given kind of application object and reports the
// process's own top-level windows before the load, while the plugin lives and after it is gone:
// "before N loaded N visible N unloaded N". Windows only.
#include <cstdio>

#include <QGuiApplication>
#include <QPluginLoader>

#include <windows.h>

namespace {

struct WindowCount
{
	int all{0};
	int visible{0};
};

BOOL CALLBACK countOwnWindow(HWND window, LPARAM parameter)
{
	DWORD processId = 0;
	GetWindowThreadProcessId(window, &processId);
	if (processId == GetCurrentProcessId())
	{
		auto* count = reinterpret_cast<WindowCount*>(parameter);
		++count->all;
		if (IsWindowVisible(window))
		{
			++count->visible;
		}
	}
	return TRUE;
}

WindowCount ownTopLevelWindows()
{
	WindowCount count;
	EnumWindows(countOwnWindow, reinterpret_cast<LPARAM>(&count));
	return count;
}

int probe(const QString& pluginFile)
{
	const auto before = ownTopLevelWindows();

	QPluginLoader loader(pluginFile);
	if (loader.instance() == nullptr)
	{
		std::fprintf(stdout, "load failed: %s\n", qPrintable(loader.errorString()));
		return 1;
	}
	if (QCoreApplication::instance() != nullptr)
	{
		QCoreApplication::processEvents();
	}
	const auto loaded = ownTopLevelWindows();

	loader.unload();
	const auto unloaded = ownTopLevelWindows();

	std::fprintf(stdout, "before %d loaded %d visible %d unloaded %d\n", before.all, loaded.all,
				 loaded.visible - before.visible, unloaded.all);
	std::fflush(stdout);
	return 0;
}

}


int main(int argc, char** argv)
{
	// usage: win32-platform-window-probe none|core|gui PLUGIN_FILE
	if (argc != 3)
	{
		return 2;
	}

	const auto pluginFile = QString::fromLocal8Bit(argv[2]);
	if (qstrcmp(argv[1], "gui") == 0)
	{
		QGuiApplication application(argc, argv);
		return probe(pluginFile);
	}

	if (qstrcmp(argv[1], "core") == 0)
	{
		QCoreApplication application(argc, argv);
		return probe(pluginFile);
	}

	return probe(pluginFile);
}
