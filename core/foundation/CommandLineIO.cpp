#include <QCoreApplication>

#include <cstdio>

#include "CommandLineIO.h"

namespace {

QString coreText(const char* text)
{
	return QCoreApplication::translate("TalvoCore", text);
}

void printTagged(FILE* stream, const QString& tag, const QString& message)
{
	fprintf(stream, "[%s] %s\n", qUtf8Printable(tag), qUtf8Printable(message));
	fflush(stream);
}

}


void CommandLineIO::print(const QString& message)
{
	printf("%s\n", qUtf8Printable(message));
	fflush(stdout);
}



void CommandLineIO::newline()
{
	printf("\n");
}



void CommandLineIO::info(const QString& message)
{
	printTagged(stdout, coreText("INFO"), message);
}



void CommandLineIO::warning(const QString& message)
{
	printTagged(stderr, coreText("WARNING"), message);
}



void CommandLineIO::error(const QString& message)
{
	printTagged(stderr, coreText("ERROR"), message);
}



void CommandLineIO::printTableRuler(const QList<int>& columnWidths, char horizontal, char corner)
{
	printf("%c", corner);
	for (const auto width : columnWidths)
	{
		for (int i = 0; i < width; ++i)
		{
			printf("%c", horizontal);
		}
		printf("%c", corner);
	}
	printf("\n");
}



void CommandLineIO::printTableRow(const QList<int>& columnWidths, char vertical, const QStringList& columns)
{
	printf("%c", vertical);
	for (int column = 0; column < columnWidths.size(); ++column)
	{
		const auto cell = columns.value(column).leftJustified(columnWidths[column] - 1);
		printf(" %s%c", qUtf8Printable(cell), vertical);
		fflush(stdout);
	}
	printf("\n");
}



void CommandLineIO::printTable(const Table& table, char horizontal, char vertical, char corner)
{
	const auto& [header, rows] = table;

	auto columnCount = header.size();
	for (const auto& row : rows)
	{
		columnCount = qMax(columnCount, row.size());
	}

	QList<int> columnWidths(columnCount, 0);
	const auto widen = [&columnWidths](const QStringList& cells) {
		for (int column = 0; column < cells.size(); ++column)
		{
			columnWidths[column] = qMax(columnWidths[column], int(cells[column].size()) + 2);
		}
	};

	widen(header);
	for (const auto& row : rows)
	{
		widen(row);
	}

	printTableRuler(columnWidths, horizontal, corner);
	printTableRow(columnWidths, vertical, header);
	printTableRuler(columnWidths, horizontal, corner);
	for (const auto& row : rows)
	{
		printTableRow(columnWidths, vertical, row);
	}
	printTableRuler(columnWidths, horizontal, corner);
}



void CommandLineIO::printUsage(const QString& module, const QString& command,
							   const Arguments& mandatoryArguments, const Arguments& optionalArguments)
{
	QStringList words;
	for (const auto& [placeholder, option] : mandatoryArguments)
	{
		words.append(option.isEmpty() ? QStringLiteral("<%1>").arg(placeholder)
									  : QStringLiteral("%1 <%2>").arg(option, placeholder));
	}
	for (const auto& [placeholder, option] : optionalArguments)
	{
		words.append(option.isEmpty() ? QStringLiteral("[<%1>]").arg(placeholder)
									  : QStringLiteral("[%1 <%2>]").arg(option, placeholder));
	}

	newline();
	print(coreText("USAGE"));
	newline();
	print(QStringLiteral("    %1 %2 %3\n").arg(module, command, words.join(QLatin1Char(' '))));
}



void CommandLineIO::printDescription(const QString& description)
{
	print(coreText("DESCRIPTION"));
	newline();
	print(QStringLiteral("    %1\n").arg(description));
}



void CommandLineIO::printExamples(const QString& module, const QString& command, const Examples& examples)
{
	print(coreText("EXAMPLES"));
	newline();
	for (const auto& [description, arguments] : examples)
	{
		print(QStringLiteral("    * %1:\n\n        %2 %3 %4\n")
				  .arg(description, module, command, arguments.join(QLatin1Char(' '))));
	}
}
