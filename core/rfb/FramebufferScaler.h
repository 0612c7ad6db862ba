// Reduces a screen to a thumbnail in the calling thread: each thumbnail pixel is the average of the
// screen pixels it covers, and after a change only the thumbnail pixels over the changed part are redone.
#pragma once

#include <QImage>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT FramebufferScaler
{
public:
	// a reduction in both directions of an opaque or premultiplied 32-bit image; anything else is left to QImage::scaled
	static bool canScale(const QImage& source, QSize size);

	static QImage scaled(const QImage& source, QSize size);

	// Redoes the pixels of the thumbnail (made by scaled() from a source of this size) that the
	// source rectangle touches.
	static void rescale(const QImage& source, QImage& thumbnail, const QRect& sourceRect);

private:
	// a column sum of this many rows of 255 still fits 16 bits
	static constexpr int MaximumRowsOf16BitSums = 0xffff / 0xff;

	static void scaleArea(const QImage& source, QImage& thumbnail, const QRect& thumbnailRect);

};
