// Reads a settings file with QSettings and does nothing else: the reference of the configuration load
// benchmark, in a process of its own. Usage: talvo-config-load-reader FILE
#include <QCoreApplication>

#include <cstdio>

#include "SettingsLibraryRead.h"

int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
		return 1;
	}

	return readEveryValue(QString::fromLocal8Bit(argv[1])) >= 0 ? 0 : 1;
}
