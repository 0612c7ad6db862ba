// Prints the system's version and the wire form of a feature message, to show the core works.
#include <QBuffer>
#include <QCoreApplication>
#include <QUuid>

#include "CommandLineIO.h"
#include "FeatureMessage.h"
#include "TalvoCore.h"

int main(int argc, char** argv)
{
	QCoreApplication app(argc, argv);

	enum class Argument { Text };

	FeatureMessage message(QUuid(QStringLiteral("{e75ae9c8-ac17-4d00-8f0d-019348346208}")), 0);
	message.addArgument(Argument::Text, QStringLiteral("hello classroom"));

	QBuffer buffer;
	buffer.open(QBuffer::WriteOnly);
	if (message.sendAsRfbMessage(&buffer) == false)
	{
		CommandLineIO::error(QStringLiteral("could not encode feature message"));
		return 1;
	}

	CommandLineIO::print(QStringLiteral("talvo %1").arg(TalvoCore::versionString()));
	CommandLineIO::printTable({{QStringLiteral("Field"), QStringLiteral("Value")},
							   {{QStringLiteral("feature"), message.featureUid().toString()},
								{QStringLiteral("command"), QString::number(message.command())},
								{QStringLiteral("arguments"), TalvoCore::stringify(message.arguments())},
								{QStringLiteral("bytes"), QString::number(buffer.size())}}});
	CommandLineIO::print(QString::fromLatin1(buffer.data().toHex(' ')));

	return 0;
}
