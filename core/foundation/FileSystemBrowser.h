// Lets the user pick a file or directory for a path field, starting where the field points.
#pragma once

#include <QString>

#include "TalvoCoreExport.h"

class QLineEdit;
class QWidget;

class TALVO_CORE_EXPORT FileSystemBrowser
{
public:
	enum BrowseMode {
		ExistingDirectory,
		ExistingFile,
		SaveFile
	};

	using PathFunction = QString (*)(const QString& path);

	explicit FileSystemBrowser(BrowseMode browseMode, QWidget* parent = nullptr) :
		m_parent(parent),
		m_browseMode(browseMode)
	{
	}

	void setExpandPath(bool enabled)
	{
		m_expandPath = enabled;
	}

	void setShrinkPath(bool enabled)
	{
		m_shrinkPath = enabled;
	}

	QString exec(const QString& path, const QString& title = {}, const QString& filter = {}) const;
	void exec(QLineEdit* lineEdit, const QString& title = {}, const QString& filter = {}) const;

	// Placeholder expansion and shrinking; by default the core's path service, or unchanged
	// paths in a process without a core object. Tests put their own in place.
	static void setPathFunctions(PathFunction expandPath, PathFunction shrinkPath);

private:
	static QString expandWithCore(const QString& path);
	static QString shrinkWithCore(const QString& path);

	QWidget* m_parent;
	BrowseMode m_browseMode;
	bool m_expandPath{true};
	bool m_shrinkPath{true};

	static PathFunction s_expandPath;
	static PathFunction s_shrinkPath;

};
