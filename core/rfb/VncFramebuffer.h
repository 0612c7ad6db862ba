// The framebuffer of one connection: the library paints into it on the connection thread, while other threads read
// the image it presents and the thumbnail scaled from that.
#pragma once

#include <QAtomicInt>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QReadWriteLock>
#include <QRect>
#include <QSize>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT VncFramebuffer
{
public:
	enum class State {
		Invalid,
		Initialized,
		Valid
	};

	static constexpr int BytesPerPixel = 4;

	// A larger framebuffer than this is no screen but a server trying to make us allocate.
	static constexpr qint64 MaximumDimension = 16384;

	VncFramebuffer() = default;
	VncFramebuffer(const VncFramebuffer&) = delete;
	VncFramebuffer& operator=(const VncFramebuffer&) = delete;

	State state() const
	{
		return State(m_state.loadAcquire());
	}

	bool isValid() const
	{
		return state() == State::Valid;
	}

	// Any thread.
	QImage image() const;
	// The thumbnail of the presented image at the thumbnail size, scaled again where the screen changed; none
	// while the framebuffer shows no screen or the size is empty.
	QImage thumbnail();
	void rescale();
	void setThumbnailSize(QSize size);
	QSize thumbnailSize() const;
	void clearThumbnail();

	// The connection thread's own from here on.

	// A new framebuffer for the library to paint into, with every pixel black, presented as a copy or as
	// itself; nullptr (after a log line) for a size no screen has or that cannot be allocated. An empty size
	// gives a buffer that nothing is ever drawn into.
	uint8_t* initialize(qint64 width, qint64 height, bool presentCopy);
	void invalidate();

	// Takes note of a rectangle the library painted. True when the presented image shows it already, so that
	// it is to be reported at once; else present() reports it.
	bool paint(const QRect& rect);
	// Shows in the presented copy what was painted since the last call; gives the rectangles to report.
	QList<QRect> present();
	// Ends an update: the framebuffer shows a screen once anything was painted into it.
	void finishUpdate();

	// The presented image becomes a copy or the framebuffer itself: a copy changes only between updates,
	// at the cost of copying what each update painted.
	void setPresentCopy(bool copy);

private:
	static void freeBuffer(void* buffer);

	QAtomicInt m_state{int(State::Invalid)};

	// the connection thread's own
	QImage m_image;
	QList<QRect> m_dirtyRects;
	bool m_presentCopy{false};
	bool m_painted{false};
	QRect m_updatedRect;
	uint8_t m_emptyBuffer[BytesPerPixel]{};

	mutable QReadWriteLock m_presentedImageLock;
	QImage m_presentedImage;

	mutable QMutex m_thumbnailMutex;
	QImage m_thumbnail;
	QSize m_thumbnailSize{-1, -1};
	bool m_rescalePending{false};
	// what changed since the last rescale, unless the whole thumbnail is due
	QRect m_rescaleRect;
	bool m_rescaleAll{true};

};
