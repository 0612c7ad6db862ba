#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>
#include <QtDebug>

#include <cstring>
#include <new>

#include "FramebufferScaler.h"
#include "VncFramebuffer.h"


QImage VncFramebuffer::image() const
{
	QReadLocker locker(&m_presentedImageLock);
	return m_presentedImage;
}



QImage VncFramebuffer::thumbnail()
{
	rescale();

	QMutexLocker locker(&m_thumbnailMutex);
	return m_thumbnail;
}



void VncFramebuffer::rescale()
{
	QMutexLocker locker(&m_thumbnailMutex);

	if (isValid() == false || m_thumbnailSize == QSize(0, 0))
	{
		m_thumbnail = QImage();
		return;
	}

	if (m_rescalePending == false)
	{
		return;
	}

	QReadLocker imageLocker(&m_presentedImageLock);
	if (m_presentedImage.isNull() == false && m_presentedImage.size().isValid())
	{
		// in this thread, and only where the screen changed: Qt's smooth scaling hands every large
		// source to its thread pool, however small the thumbnail
		if (m_rescaleAll || m_thumbnail.size() != m_thumbnailSize || m_thumbnail.format() != m_presentedImage.format() ||
			FramebufferScaler::canScale(m_presentedImage, m_thumbnailSize) == false)
		{
			m_thumbnail = FramebufferScaler::scaled(m_presentedImage, m_thumbnailSize);
		}
		else
		{
			FramebufferScaler::rescale(m_presentedImage, m_thumbnail, m_rescaleRect);
		}
		m_rescaleRect = {};
		m_rescaleAll = false;
		m_rescalePending = false;
	}
}



void VncFramebuffer::setThumbnailSize(QSize size)
{
	QMutexLocker locker(&m_thumbnailMutex);
	if (m_thumbnailSize != size)
	{
		m_thumbnailSize = size;
		m_rescalePending = true;
	}
}



QSize VncFramebuffer::thumbnailSize() const
{
	QMutexLocker locker(&m_thumbnailMutex);
	return m_thumbnailSize;
}



void VncFramebuffer::clearThumbnail()
{
	QMutexLocker locker(&m_thumbnailMutex);
	m_thumbnail = QImage();
}



uint8_t* VncFramebuffer::initialize(qint64 width, qint64 height, bool presentCopy)
{
	if (width < 0 || height < 0 || width > MaximumDimension || height > MaximumDimension)
	{
		qCritical() << "refusing framebuffer of" << width << "x" << height << "pixels";
		return nullptr;
	}

	uint8_t* buffer = m_emptyBuffer;
	const auto bytes = width * height * BytesPerPixel;
	if (bytes > 0)
	{
		buffer = new (std::nothrow) uint8_t[size_t(bytes)]();
		if (buffer == nullptr)
		{
			qCritical() << "could not allocate framebuffer of" << bytes << "bytes";
			return nullptr;
		}
		m_image = QImage(buffer, int(width), int(height), int(width) * BytesPerPixel, QImage::Format_RGB32,
						 freeBuffer, buffer);
	}
	else
	{
		// a server that denies access sends an empty framebuffer
		m_image = QImage();
	}

	m_dirtyRects.clear();
	m_painted = false;
	m_updatedRect = {};
	{
		QMutexLocker locker(&m_thumbnailMutex);
		m_rescaleAll = true;
	}
	m_presentCopy = presentCopy;
	{
		QWriteLocker locker(&m_presentedImageLock);
		m_presentedImage = presentCopy ? m_image.copy() : m_image;
	}

	m_state = int(State::Initialized);

	return buffer;
}



void VncFramebuffer::invalidate()
{
	m_state = int(State::Invalid);
}



bool VncFramebuffer::paint(const QRect& rect)
{
	m_painted = true;
	m_updatedRect |= rect;

	if (m_presentCopy)
	{
		m_dirtyRects.append(rect);
		return false;
	}

	return true;
}



QList<QRect> VncFramebuffer::present()
{
	if (m_dirtyRects.isEmpty())
	{
		return {};
	}

	{
		QWriteLocker locker(&m_presentedImageLock);
		const auto imageRect = m_image.rect();
		if (m_presentedImage.size() == m_image.size())
		{
			for (const auto& dirtyRect : std::as_const(m_dirtyRects))
			{
				const auto rect = dirtyRect.intersected(imageRect);
				if (rect.isEmpty())
				{
					continue;
				}
				const auto rowBytes = size_t(rect.width()) * BytesPerPixel;
				const auto offset = size_t(rect.x()) * BytesPerPixel;
				for (int y = rect.top(); y <= rect.bottom(); ++y)
				{
					memcpy(m_presentedImage.scanLine(y) + offset, m_image.constScanLine(y) + offset, rowBytes);
				}
			}
		}
	}

	QList<QRect> presented;
	presented.swap(m_dirtyRects);
	return presented;
}



void VncFramebuffer::finishUpdate()
{
	// servers answer the pseudo-encodings with an update that paints nothing; until a rectangle
	// arrived the framebuffer holds no screen yet
	if (m_painted)
	{
		m_state = int(State::Valid);
	}
	{
		QMutexLocker locker(&m_thumbnailMutex);
		m_rescaleRect |= m_updatedRect;
		m_rescalePending = true;
	}
	m_updatedRect = {};
}



void VncFramebuffer::setPresentCopy(bool copy)
{
	if (copy == m_presentCopy || m_image.isNull())
	{
		return;
	}

	m_presentCopy = copy;
	m_dirtyRects.clear();

	QWriteLocker locker(&m_presentedImageLock);
	m_presentedImage = copy ? m_image.copy() : m_image;
}



void VncFramebuffer::freeBuffer(void* buffer)
{
	delete[] static_cast<uint8_t*>(buffer);
}
