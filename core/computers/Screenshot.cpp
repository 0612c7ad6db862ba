#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPainter>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>

#include "CommandLineIO.h"
#include "Filesystem.h"
#include "PlatformPluginInterface.h"
#include "Screenshot.h"
#include "TalvoCore.h"

namespace {

constexpr QChar FileNameSeparator = QLatin1Char('_');
constexpr QChar ReplacementCharacter = QLatin1Char('-');

const auto IconResource = QStringLiteral(":/core/icon16.png");

// caption box: its left edge, the gap below it and the padding around the text
constexpr int CaptionLeft = 14;
constexpr int CaptionBottomGap = 15;
constexpr int CaptionPadding = 7;
constexpr int CaptionIconLeft = 22;
constexpr int CaptionTextGap = 29;
constexpr int CaptionBackgroundAlpha = 160;

constexpr qsizetype PngSignatureSize = 8;
// length, type and checksum around the data of a PNG chunk
constexpr qsizetype PngChunkOverhead = 12;
constexpr qsizetype PngChunkTypeOffset = 4;
constexpr qsizetype PngChunkDataOffset = 8;

bool isPngTextChunk(const QByteArray& type)
{
	return type == "tEXt" || type == "zTXt" || type == "iTXt";
}



// Qt writes the text entries sorted by key; this puts the whole chunks into the given order of their
// keys, so that a viewer lists them as the caption reads. Anything unexpected leaves the data as it is.
QByteArray orderPngTextChunks(const QByteArray& png, const QStringList& keyOrder)
{
	if (png.size() < PngSignatureSize)
	{
		return png;
	}

	QByteArray others = png.left(PngSignatureSize);
	QList<QByteArray> textChunks;
	qsizetype textPosition = -1;
	qsizetype position = PngSignatureSize;

	while (position < png.size())
	{
		if (png.size() - position < PngChunkOverhead)
		{
			return png;
		}
		const auto length = qint64(qFromBigEndian<quint32>(png.constData() + position));
		if (length > png.size() - position - PngChunkOverhead)
		{
			return png;
		}

		const auto chunk = png.mid(position, PngChunkOverhead + length);
		if (isPngTextChunk(chunk.mid(PngChunkTypeOffset, 4)))
		{
			if (textPosition < 0)
			{
				textPosition = others.size();
			}
			textChunks.append(chunk);
		}
		else
		{
			others.append(chunk);
		}
		position += PngChunkOverhead + length;
	}

	const auto rank = [&keyOrder](const QByteArray& chunk) {
		const auto data = chunk.mid(PngChunkDataOffset);
		const auto index = keyOrder.indexOf(QString::fromLatin1(data.left(data.indexOf('\0'))));
		return index < 0 ? keyOrder.size() : index;
	};
	std::stable_sort(textChunks.begin(), textChunks.end(), [&rank](const QByteArray& a, const QByteArray& b) {
		return rank(a) < rank(b);
	});

	if (textPosition >= 0)
	{
		others.insert(textPosition, textChunks.join());
	}
	return others;
}

}


Screenshot::Screenshot(const QString& fileName, QObject* parent) :
	QObject(parent),
	m_fileName(fileName)
{
	if (m_fileName.isEmpty() == false && QFileInfo(m_fileName).isFile())
	{
		m_image.load(m_fileName);
	}
}



bool Screenshot::take(const ComputerControlInterface::Pointer& computerControlInterface)
{
	if (computerControlInterface.isNull())
	{
		reportError(tr("Could not take a screenshot as no computer was given."));
		return false;
	}

	const auto& hostAddress = computerControlInterface->computer().hostAddress();

	// one copy decides: the connection may lose its picture at any moment
	auto image = computerControlInterface->hasValidFramebuffer() ? computerControlInterface->framebuffer() : QImage();
	if (image.isNull())
	{
		reportError(tr("Could not take a screenshot of %1 as its screen content is not available.").arg(hostAddress));
		return false;
	}

	auto loginName = computerControlInterface->userLoginName();
	if (loginName.isEmpty())
	{
		loginName = tr("unknown");
	}

	// an empty setting counts as existing and would put the file into the root directory
	const auto directory = TalvoCore::filesystem().screenshotDirectoryPath();
	if (TalvoCore::filesystem().ensurePathExists(directory) == false || QFileInfo(directory).isDir() == false)
	{
		reportError(tr("Could not take a screenshot as directory %1 doesn't exist and couldn't be created.")
						.arg(directory));
		return false;
	}

	// one moment for the file name and the text entries, so that both tell the same time
	const auto now = QDateTime::currentDateTime();
	const auto date = now.date().toString(Qt::ISODate);
	const auto time = now.time().toString(Qt::ISODate);

	const auto fileName = QDir::toNativeSeparators(directory + QDir::separator() +
												   constructFileName(loginName, hostAddress, now.date(), now.time()));

	const auto user = captionUser(*computerControlInterface);
	paintCaption(image, QStringLiteral("%1@%2 %3 %4").arg(user, hostAddress, date, time));

	image.setText(metaDataKey(User), user);
	image.setText(metaDataKey(Host), hostAddress);
	image.setText(metaDataKey(Date), date);
	image.setText(metaDataKey(Time), time);

	const auto data = encode(image);
	if (data.isEmpty())
	{
		reportError(tr("Could not write screenshot file %1.").arg(fileName));
		return false;
	}

	QFile file(fileName);
	if (TalvoCore::platform().filesystem().openFileSecurely(&file, QFile::WriteOnly | QFile::Truncate,
															QFile::ReadOwner | QFile::WriteOwner) == false)
	{
		reportError(tr("Could not open screenshot file %1 for writing.").arg(fileName));
		return false;
	}

	const auto written = file.write(data) == data.size() && file.flush();
	file.close();
	if (written == false || file.error() != QFile::NoError)
	{
		// a cut-off picture would pass for a screenshot in the list
		file.remove();
		reportError(tr("Could not write screenshot file %1.").arg(fileName));
		return false;
	}

	m_fileName = fileName;
	m_image = image;

	Q_EMIT TalvoCore::filesystem().screenshotDirectoryModified();

	return true;
}



QString Screenshot::constructFileName(const QString& user, const QString& hostAddress, QDate date, QTime time)
{
	static const QRegularExpression invalidUserCharacters(QStringLiteral("[^a-z0-9.]"));

	const auto userName = TalvoCore::stripDomain(user.isEmpty() ? tr("unknown") : user)
							  .toLower()
							  .remove(invalidUserCharacters);

	return QStringLiteral("%1_%2_%3_%4.png")
		.arg(userName, sanitizedHost(hostAddress), date.toString(Qt::ISODate), time.toString(Qt::ISODate))
		.replace(QLatin1Char(':'), ReplacementCharacter);
}



QString Screenshot::metaDataKey(MetaData data)
{
	return QString::fromLatin1(QMetaEnum::fromType<MetaData>().valueToKey(data));
}



QString Screenshot::user() const
{
	return property(metaDataKey(User), User);
}



QString Screenshot::host() const
{
	return property(metaDataKey(Host), Host);
}



QString Screenshot::date() const
{
	return QLocale::system().toString(QDate::fromString(property(metaDataKey(Date), Date), Qt::ISODate),
									  QLocale::ShortFormat);
}



QString Screenshot::time() const
{
	return property(metaDataKey(Time), Time).section(QLatin1Char('.'), 0, 0).replace(ReplacementCharacter, QLatin1Char(':'));
}



QString Screenshot::property(const QString& key, int section) const
{
	const auto value = m_image.text(key);
	if (value.isEmpty() == false)
	{
		return value;
	}

	return fileNameSection(section);
}



QString Screenshot::fileNameSection(int section) const
{
	return QFileInfo(m_fileName).fileName().section(FileNameSeparator, section, section);
}



QString Screenshot::sanitizedHost(const QString& hostAddress)
{
	// the host goes into a file name: nothing of it may name another directory or split the name's parts
	auto host = hostAddress;
	for (auto& character : host)
	{
		if (character == QLatin1Char('/') || character == QLatin1Char('\\') || character == FileNameSeparator ||
			character.category() == QChar::Other_Control)
		{
			character = ReplacementCharacter;
		}
	}
	return host;
}



QString Screenshot::captionUser(const ComputerControlInterface& computerControlInterface)
{
	const auto& loginName = computerControlInterface.userLoginName();
	const auto& fullName = computerControlInterface.userFullName();

	if (loginName.isEmpty())
	{
		return tr("unknown");
	}
	if (fullName.isEmpty())
	{
		return loginName;
	}
	return QStringLiteral("%1 (%2)").arg(loginName, fullName);
}



void Screenshot::paintCaption(QImage& image, const QString& caption)
{
	const QPixmap icon(IconResource);

	QPainter painter(&image);
	auto font = painter.font();
	font.setPointSize(CaptionFontSize);
	font.setWeight(QFont::Bold);
	painter.setFont(font);

	const auto metrics = painter.fontMetrics();
	const auto advance = metrics.horizontalAdvance(caption);
	const auto textHeight = metrics.boundingRect(caption).height();

	// the box's last row is the image height minus CaptionBottomGap
	const auto boxHeight = textHeight + 2 * CaptionPadding;
	const QRect box(CaptionLeft, image.height() - CaptionBottomGap + 1 - boxHeight,
					advance + icon.width() + 2 * CaptionLeft, boxHeight);

	painter.fillRect(box, QColor(255, 255, 255, CaptionBackgroundAlpha));
	painter.drawPixmap(CaptionIconLeft, box.top() + (boxHeight - icon.height()) / 2, icon);
	painter.drawText(icon.width() + CaptionTextGap, box.top() + CaptionPadding + metrics.ascent(), caption);
}



QByteArray Screenshot::encode(const QImage& image)
{
	QByteArray data;
	QBuffer buffer(&data);
	QImageWriter writer(&buffer, "PNG");
	writer.setQuality(PngQuality);
	if (buffer.open(QBuffer::WriteOnly) == false || writer.write(image) == false)
	{
		qCritical() << "could not encode the screenshot:" << writer.errorString();
		return {};
	}

	return orderPngTextChunks(data, {metaDataKey(User), metaDataKey(Host), metaDataKey(Date), metaDataKey(Time)});
}



void Screenshot::reportError(const QString& message)
{
	qCritical().noquote() << message;

	// a command line program has nobody in front of a window
	if (TalvoCore::instance() && TalvoCore::component() == TalvoCore::Component::CLI)
	{
		CommandLineIO::error(message);
	}
	else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
	{
		QMessageBox::critical(nullptr, tr("Screenshot"), message);
	}
}
