// Which files of a computer's source directory a collection sends: wildcard words and the directory listing.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QStringList>

// One case-insensitive, unanchored expression per word of the text; words are separated by spaces, ";" or
// ",", and "*" stands for any run of characters.
QList<QRegularExpression> wildcardExpressions(const QString& text);

// The readable files of the directory whose names no exclusion matches, as absolute paths with native
// separators; with recursive, those of its sub-directories follow, depth first. No symbolic link leads out
// of the directory: a linked file counts only when its target lies inside it, a linked directory is never
// entered.
QStringList listFilesInDirectory(const QString& directory, const QList<QRegularExpression>& excludePatterns,
								 bool recursive);
