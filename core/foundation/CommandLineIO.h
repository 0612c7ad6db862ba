// Output of command line modules: messages, framed tables and command help blocks.
#pragma once

#include <QList>
#include <QStringList>
#include <utility>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT CommandLineIO
{
public:
	using TableHeader = QStringList;
	using TableRows = QList<QStringList>;
	using Table = std::pair<TableHeader, TableRows>;
	using Arguments = QList<std::pair<QString, QString>>;
	using Examples = QList<std::pair<QString, QStringList>>;

	CommandLineIO() = delete;

	static void print(const QString& message);
	static void newline();
	static void info(const QString& message);
	static void warning(const QString& message);
	static void error(const QString& message);

	static void printTableRuler(const QList<int>& columnWidths, char horizontal, char corner);
	static void printTableRow(const QList<int>& columnWidths, char vertical, const QStringList& columns);
	static void printTable(const Table& table, char horizontal = '-', char vertical = '|', char corner = '+');

	static void printUsage(const QString& module, const QString& command,
						   const Arguments& mandatoryArguments, const Arguments& optionalArguments = {});
	static void printDescription(const QString& description);
	static void printExamples(const QString& module, const QString& command, const Examples& examples);

};
