#include <QDir>
#include <QRegularExpression>

#include "FileCollectController.h"
#include "FileCourierConfiguration.h"
#include "FileCourierPlugin.h"
#include "Filesystem.h"
#include "TalvoCore.h"

namespace {

// control characters and what file systems refuse in a name
const QRegularExpression& groupNameRemovals()
{
	static const QRegularExpression removals(QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}<>:\"/\\\\|?*]"));
	return removals;
}

}


FileCollectController::FileCollectController(FileCourierPlugin* plugin) :
	QObject(plugin),
	m_outputDirectory(TalvoCore::filesystem().expandPath(plugin->configuration().collectedFilesDestinationDirectory())),
	m_groupingMode(plugin->configuration().collectedFilesGroupingMode()),
	m_groupingAttributes({plugin->configuration().collectedFilesGroupingAttribute1(),
						  plugin->configuration().collectedFilesGroupingAttribute2(),
						  plugin->configuration().collectedFilesGroupingAttribute3()})
{
}



QString FileCollectController::outputDirectory() const
{
	return m_collectionName.isEmpty() ? m_outputDirectory : m_outputDirectory + QDir::separator() + m_collectionName;
}



void FileCollectController::setOutputDirectory(const QString& outputDirectory)
{
	m_outputDirectory = outputDirectory;
}



void FileCollectController::setCollectionName(const QString& collectionName)
{
	m_collectionName = collectionName;
}



QString FileCollectController::outputFilePath(const ComputerControlInterface::Pointer& computer, const QString& fileName) const
{
	// a computer of either kind sends its own separators
	const auto relativeName = QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'));
	const auto directory = outputDirectory();

	auto path = directory + QDir::separator() + relativeName;
	const auto group = m_groupingMode == CollectedFilesGroupingMode::None ? QString() : groupName(computer);
	if (group.isEmpty() == false)
	{
		path = directory + QDir::separator() + group +
			   (m_groupingMode == CollectedFilesGroupingMode::PrefixFilenames ? QStringLiteral("_") : QString(QDir::separator())) +
			   relativeName;
	}

	// the run's folder lies in the output folder, whatever the collection is called, and the file in the run's
	const auto base = QDir::cleanPath(m_outputDirectory);
	const auto runDirectory = QDir::cleanPath(directory);
	const auto cleaned = QDir::cleanPath(path);
	if (relativeName.isEmpty() || QDir::isAbsolutePath(relativeName) ||
		(runDirectory != base && runDirectory.startsWith(base + QLatin1Char('/')) == false) ||
		cleaned.startsWith(runDirectory + QLatin1Char('/')) == false)
	{
		qWarning() << "refusing to write collected file" << fileName << "of collection" << m_collectionName
				   << "outside" << base;
		return {};
	}

	return QDir::toNativeSeparators(cleaned);
}



QString FileCollectController::groupName(const ComputerControlInterface::Pointer& computer) const
{
	const auto fullName = TalvoCore::stripDomain(computer->userFullName());
	const auto words = fullName.split(QLatin1Char(' '), Qt::SkipEmptyParts);

	QStringList values;
	for (const auto attribute : m_groupingAttributes)
	{
		switch (attribute)
		{
		case CollectedFilesGroupingAttribute::None:
			break;
		case CollectedFilesGroupingAttribute::UserLoginName:
			values.append(TalvoCore::stripDomain(computer->userLoginName()));
			break;
		case CollectedFilesGroupingAttribute::FullNameOfUser:
			values.append(fullName);
			break;
		case CollectedFilesGroupingAttribute::FirstPartOfUserName:
			if (words.isEmpty() == false)
			{
				values.append(words.mid(0, words.size() - 1).join(QLatin1Char(' ')));
			}
			break;
		case CollectedFilesGroupingAttribute::LastPartOfUserName:
			if (words.isEmpty() == false)
			{
				values.append(words.last());
			}
			break;
		case CollectedFilesGroupingAttribute::DeviceName:
			values.append(computer->computerName());
			break;
		}
	}

	return values.join(QLatin1Char('_')).remove(groupNameRemovals());
}
