#include <QFile>

#include "TeardownTestDirectory.h"

TeardownTestDirectory::TeardownTestDirectory(QObject* parent) :
	NetworkObjectDirectory(parent)
{
}



// runs this library's code: after the library is unloaded it would crash
TeardownTestDirectory::~TeardownTestDirectory()
{
	noteEvent("directory destroyed");
}



void TeardownTestDirectory::update()
{
}



void TeardownTestDirectory::noteEvent(const char* event)
{
	const auto fileName = qEnvironmentVariable(LogFileVariable);
	if (fileName.isEmpty())
	{
		return;
	}

	QFile file(fileName);
	if (file.open(QFile::WriteOnly | QFile::Append) == false)
	{
		qCritical() << "could not open teardown log" << fileName << file.errorString();
		return;
	}
	file.write(event);
	file.write("\n");
}
