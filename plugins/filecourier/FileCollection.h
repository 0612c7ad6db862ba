// One computer's part of a file collection run, as the console keeps it.
#pragma once

#include <QFile>
#include <QStringList>
#include <QUuid>

#include <memory>

class FileCollection
{
public:
	using Id = QUuid;
	using TransferId = QUuid;

	enum class State {
		None,
		Scheduled,
		Requesting,
		Transferring,
		Finished
	};

	// a fresh id also here, so that a default value never matches a real collection
	Id id{QUuid::createUuid()};
	State state{State::None};
	QString name;
	QStringList files;
	int currentFileIndex{0};
	TransferId transferId;
	// the file being written; it goes with the entry, keeping what was written
	std::unique_ptr<QFile> outputFile;
	qint64 fileSize{0};
	// the folder the computer searched, as it reported it with its file list; empty before, and from a
	// computer that does not say
	QString sourceDirectory;

};
