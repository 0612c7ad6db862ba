// Reads lines through the Windows platform's standard input reader and prints them as "line:TEXT" and
// what it logs as "log:TEXT", both on standard output, until the reader is gone. With --first-line it
// deletes the reader after the first line, with --delete-reader or --delete-parent at once, while
// nothing has arrived.
#include <cstdio>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "StandardInputReader.h"
#include "WindowsCoreFunctions.h"

namespace {

void printMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
	Q_UNUSED(type)
	Q_UNUSED(context)
	std::fprintf(stdout, "log:%s\n", qUtf8Printable(message));
	std::fflush(stdout);
}

}


int main(int argc, char** argv)
{
	QCoreApplication application(argc, argv);
	qInstallMessageHandler(printMessage);

	const auto mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();

	WindowsCoreFunctions core;
	auto parent = std::make_unique<QObject>();
	QPointer<StandardInputReader> reader = core.newStandardInputReader(parent.get());

	QObject::connect(reader, &StandardInputReader::lineRead, &application, [&reader, &mode](const QString& line) {
		std::fprintf(stdout, "line:%s\n", qUtf8Printable(line));
		std::fflush(stdout);
		if (mode == "--first-line" && reader)
		{
			reader->deleteLater();
		}
	});
	QObject::connect(reader, &QObject::destroyed, &application, &QCoreApplication::quit, Qt::QueuedConnection);

	if (mode == "--delete-reader")
	{
		QTimer::singleShot(0, &application, [&reader]() { delete reader; });
	}
	else if (mode == "--delete-parent")
	{
		QTimer::singleShot(0, &application, [&parent]() { parent.reset(); });
	}

	return application.exec();
}
