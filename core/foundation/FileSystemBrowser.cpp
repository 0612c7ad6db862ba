#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "FileSystemBrowser.h"
#include "Filesystem.h"
#include "TalvoCore.h"

FileSystemBrowser::PathFunction FileSystemBrowser::s_expandPath = &FileSystemBrowser::expandWithCore;
FileSystemBrowser::PathFunction FileSystemBrowser::s_shrinkPath = &FileSystemBrowser::shrinkWithCore;


QString FileSystemBrowser::exec(const QString& path, const QString& title, const QString& filter) const
{
	const auto browsePath = m_expandPath ? s_expandPath(path) : path;
	const QFileInfo browsePathInfo(browsePath);

	QString chosenPath;

	switch (m_browseMode)
	{
	case ExistingDirectory:
		chosenPath = QFileDialog::getExistingDirectory(m_parent, title,
													   browsePathInfo.isDir() ? browsePath : QDir::homePath(),
													   QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
		break;
	case ExistingFile:
		chosenPath = QFileDialog::getOpenFileName(m_parent, title,
												  browsePathInfo.isFile() ? browsePathInfo.absolutePath() : QDir::homePath(),
												  filter);
		break;
	case SaveFile:
		chosenPath = QFileDialog::getSaveFileName(m_parent, title,
												  browsePathInfo.isFile() ? browsePathInfo.absolutePath() : QDir::homePath(),
												  filter);
		break;
	default:
		return path;
	}

	if (chosenPath.isEmpty())
	{
		return path;
	}

	return m_shrinkPath ? s_shrinkPath(chosenPath) : chosenPath;
}



void FileSystemBrowser::exec(QLineEdit* lineEdit, const QString& title, const QString& filter) const
{
	if (lineEdit == nullptr)
	{
		qWarning() << "no line edit to browse for";
		return;
	}

	lineEdit->setText(exec(lineEdit->text(), title, filter));
}



void FileSystemBrowser::setPathFunctions(PathFunction expandPath, PathFunction shrinkPath)
{
	s_expandPath = expandPath ? expandPath : &FileSystemBrowser::expandWithCore;
	s_shrinkPath = shrinkPath ? shrinkPath : &FileSystemBrowser::shrinkWithCore;
}



QString FileSystemBrowser::expandWithCore(const QString& path)
{
	return TalvoCore::instance() ? TalvoCore::filesystem().expandPath(path) : path;
}



QString FileSystemBrowser::shrinkWithCore(const QString& path)
{
	return TalvoCore::instance() ? TalvoCore::filesystem().shrinkPath(path) : path;
}
