// talvo-worker: runs the worker side of one feature for the server's worker manager.
#include <QApplication>
#include <QIcon>

#include "TalvoWorker.h"

int main(int argc, char** argv)
{
	TalvoCore::setupApplicationParameters();

	auto* application = new QApplication(argc, argv);
	QApplication::setWindowIcon(QIcon(QStringLiteral(":/core/icon64.png")));

	const auto arguments = QCoreApplication::arguments();
	if (arguments.size() < 2)
	{
		qFatal("Not enough arguments (feature)");
	}

	const auto featureUid = QUuid::fromString(arguments.at(1));
	if (featureUid.isNull())
	{
		qFatal("Invalid feature UID given");
	}

	auto* worker = new TalvoWorker(featureUid);

	const auto exitCode = worker->core().exec();

	delete worker;
	delete application;

	return exitCode;
}
