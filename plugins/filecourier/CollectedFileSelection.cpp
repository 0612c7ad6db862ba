#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "CollectedFileSelection.h"
#include "TalvoCore.h"

namespace {

bool liesInside(const QString& path, const QString& root)
{
	return path.isEmpty() == false && path.startsWith(root + QLatin1Char('/'));
}

QStringList listFiles(const QString& directory, const QString& root, const QList<QRegularExpression>& excludePatterns,
					  bool recursive)
{
	const QDir dir(directory);
	if (dir.exists() == false)
	{
		return {};
	}

	QStringList files;
	const auto entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
	for (const auto& entry : entries)
	{
		if (entry.isSymLink() && liesInside(entry.canonicalFilePath(), root) == false)
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "skipping" << entry.fileName() << "which links to" << entry.symLinkTarget()
						 << "outside the source directory";
			}
			continue;
		}

		if (entry.isReadable() == false)
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "skipping non-readable file" << entry.fileName();
			}
			continue;
		}

		const auto excludedBy = std::find_if(excludePatterns.cbegin(), excludePatterns.cend(),
											 [&](const QRegularExpression& pattern) { return pattern.match(entry.fileName()).hasMatch(); });
		if (excludedBy != excludePatterns.cend())
		{
			if (TalvoCore::isDebugging())
			{
				qDebug() << "excluding" << entry.fileName() << "as it matches" << excludedBy->pattern();
			}
			continue;
		}

		files.append(QDir::toNativeSeparators(entry.absoluteFilePath()));
	}

	if (recursive)
	{
		// a linked directory could lead anywhere, or back up into a loop
		const auto directories = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
		for (const auto& subdirectory : directories)
		{
			if (subdirectory.isSymLink() == false)
			{
				files.append(listFiles(subdirectory.absoluteFilePath(), root, excludePatterns, true));
			}
		}
	}

	return files;
}

}



QList<QRegularExpression> wildcardExpressions(const QString& text)
{
	auto words = text;
	words.replace(QLatin1Char(';'), QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char(' '));

	QList<QRegularExpression> expressions;
	const auto parts = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
	for (const auto& word : parts)
	{
		QRegularExpression expression(QString(word).replace(QLatin1Char('*'), QStringLiteral(".*")),
									  QRegularExpression::CaseInsensitiveOption);
		if (expression.isValid() == false)
		{
			// such as "[": taken as it stands instead of matching nothing
			qWarning() << "pattern" << word << "is no valid expression:" << expression.errorString() << "- matching it literally";
			auto literal = QRegularExpression::escape(word);
			literal.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
			expression = QRegularExpression(literal, QRegularExpression::CaseInsensitiveOption);
		}
		expressions.append(expression);
	}

	return expressions;
}



QStringList listFilesInDirectory(const QString& directory, const QList<QRegularExpression>& excludePatterns,
								 bool recursive)
{
	return listFiles(directory, QFileInfo(directory).canonicalFilePath(), excludePatterns, recursive);
}
