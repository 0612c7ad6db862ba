// Prints every line that the platform's standard input reader delivers, one per output line, and ends
// when the reader ends with the input. With "--first-line" it ends after the first line, input still open.
#include <cstdio>

#include <QCoreApplication>
#include <QPointer>

#include "LinuxCoreFunctions.h"
#include "StandardInputReader.h"

int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);

	const auto firstLineOnly = application.arguments().contains(QStringLiteral("--first-line"));

	LinuxCoreFunctions coreFunctions;
	QPointer<StandardInputReader> reader = coreFunctions.newStandardInputReader(&application);

	QObject::connect(reader, &StandardInputReader::lineRead, &application, [&](const QString& line) {
		std::fputs(QStringLiteral("line:%1\n").arg(line).toUtf8().constData(), stdout);
		std::fflush(stdout);
		if (firstLineOnly)
		{
			reader->deleteLater();
			application.quit();
		}
	});

	// the reader goes away by itself once the input has ended
	QObject::connect(reader, &QObject::destroyed, &application, &QCoreApplication::quit);

	return application.exec();
}
