// Delivers the lines of the process's standard input as signals in the owner's thread.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT StandardInputReader : public QObject
{
	Q_OBJECT
public:
	using QObject::QObject;

Q_SIGNALS:
	void lineRead(const QString& line);

};
