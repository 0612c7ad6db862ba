// Asks the service for the number of a platform session, as the programs of a session do, and prints
// "id:NUMBER" and every log line as "log:TEXT". Usage: talvo-session-id-probe PLATFORM-SESSION-ID
#include <cstdio>

#include <QCoreApplication>

#include "PlatformSessionManager.h"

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

	const auto sessionId = PlatformSessionManager::resolveSessionId(application.arguments().value(1), TalvoCore::Component::Server);
	std::fprintf(stdout, "id:%d\n", sessionId);
	std::fflush(stdout);

	return 0;
}
