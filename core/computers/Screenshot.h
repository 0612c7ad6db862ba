// A screenshot file of one computer: taken from its framebuffer with a caption, or read back with its metadata.
#pragma once

#include <QDate>
#include <QImage>
#include <QObject>
#include <QTime>

#include "ComputerControlInterface.h"

class TALVO_CORE_EXPORT Screenshot : public QObject
{
	Q_OBJECT
public:
	enum MetaData {
		User,
		Host,
		Date,
		Time
	};
	Q_ENUM(MetaData)

	static constexpr int CaptionFontSize = 14;
	static constexpr int PngQuality = 50;

	explicit Screenshot(const QString& fileName = {}, QObject* parent = nullptr);

	bool take(const ComputerControlInterface::Pointer& computerControlInterface);

	static QString constructFileName(const QString& user, const QString& hostAddress, QDate date, QTime time);
	static QString metaDataKey(MetaData data);

	QString user() const;
	QString host() const;
	QString date() const;
	QString time() const;

	QString property(const QString& key, int section) const;
	QString fileNameSection(int section) const;

	const QString& fileName() const
	{
		return m_fileName;
	}

	const QImage& image() const
	{
		return m_image;
	}

private:
	static QString sanitizedHost(const QString& hostAddress);
	static QString captionUser(const ComputerControlInterface& computerControlInterface);
	static void paintCaption(QImage& image, const QString& caption);
	static QByteArray encode(const QImage& image);
	static void reportError(const QString& message);

	QString m_fileName;
	QImage m_image;

};
