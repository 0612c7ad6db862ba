// The main of a Qt Test whose object takes a ConfigurationTestEnvironment, which comes before the application.
#pragma once

#include <QTest>

#include "ConfigurationTestEnvironment.h"

template<class Test>
int runWithConfigurationTestEnvironment(int argc, char** argv)
{
	ConfigurationTestEnvironment environment;
	QCoreApplication application(argc, argv);
	environment.setUp();

	if (environment.isValid() == false)
	{
		qCritical("could not create the test's settings locations");
		return 1;
	}

	Test test(&environment);
	return QTest::qExec(&test, argc, argv);
}
