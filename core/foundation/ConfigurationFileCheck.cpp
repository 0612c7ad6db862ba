#include <QFileInfo>

#include "ConfigurationFileCheck.h"

namespace Configuration {

QString unreadableReason(const QString& path)
{
	QFileInfo info(path);
	for (int links = 0; info.isSymLink(); ++links)
	{
		if (links == MaximumLinkDepth)
		{
			return QStringLiteral("it is reached through more than %1 symbolic links").arg(MaximumLinkDepth);
		}
		info.setFile(info.symLinkTarget());
	}

	// a link to nothing is a missing file, as the settings library and a first save take it
	if (info.exists() == false || info.isFile())
	{
		return {};
	}
	if (info.isDir())
	{
		return QStringLiteral("%1 is a directory").arg(info.filePath());
	}
	return QStringLiteral("%1 is not a regular file").arg(info.filePath());
}

}
