// Path placeholders and the paths of keys, screenshots and the programs.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Filesystem : public QObject
{
	Q_OBJECT
public:
	using QObject::QObject;

	QString expandPath(QString path) const;
	QString shrinkPath(QString path) const;
	bool ensurePathExists(const QString& path) const;

	QString privateKeyPath(const QString& name) const;
	QString publicKeyPath(const QString& name) const;

	QString screenshotDirectoryPath() const;

	QString serverFilePath() const;
	QString workerFilePath() const;

Q_SIGNALS:
	void screenshotDirectoryModified();

private:
	QString keyFilePath(const QString& baseDirectory, const QString& name) const;

};
