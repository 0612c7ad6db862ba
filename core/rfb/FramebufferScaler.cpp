#include <QList>

#include <algorithm>

#include "FramebufferScaler.h"

namespace {

// the first source column (or row) of every thumbnail column (or row), and the end of the last
QList<int> bounds(int sourceLength, int length)
{
	QList<int> result(length + 1);
	for (int i = 0; i <= length; ++i)
	{
		result[i] = int(qint64(i) * sourceLength / length);
	}
	return result;
}

// the thumbnail columns (or rows) whose source span meets [first, last]
std::pair<int, int> span(const QList<int>& bounds, int first, int last)
{
	const auto length = int(bounds.size()) - 1;
	// the span of column i is [bounds[i], bounds[i + 1])
	const auto begin = int(std::upper_bound(bounds.cbegin(), bounds.cend(), first) - bounds.cbegin()) - 1;
	const auto end = int(std::upper_bound(bounds.cbegin(), bounds.cend(), last) - bounds.cbegin()) - 1;
	return {std::clamp(begin, 0, length - 1), std::clamp(end, 0, length - 1)};
}

}

bool FramebufferScaler::canScale(const QImage& source, QSize size)
{
	// averaging the channels is right for opaque and premultiplied pixels only
	return (source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32_Premultiplied) &&
		   size.width() > 0 && size.height() > 0 && size.width() <= source.width() && size.height() <= source.height();
}



QImage FramebufferScaler::scaled(const QImage& source, QSize size)
{
	if (canScale(source, size) == false)
	{
		return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
	}

	QImage thumbnail(size, source.format());
	if (thumbnail.isNull() == false)
	{
		scaleArea(source, thumbnail, thumbnail.rect());
	}
	return thumbnail;
}



void FramebufferScaler::rescale(const QImage& source, QImage& thumbnail, const QRect& sourceRect)
{
	const auto changed = sourceRect.intersected(source.rect());
	if (changed.isEmpty() || thumbnail.format() != source.format() || canScale(source, thumbnail.size()) == false)
	{
		return;
	}

	const auto [left, right] = span(bounds(source.width(), thumbnail.width()), changed.left(), changed.right());
	const auto [top, bottom] = span(bounds(source.height(), thumbnail.height()), changed.top(), changed.bottom());
	scaleArea(source, thumbnail, QRect(QPoint(left, top), QPoint(right, bottom)));
}



void FramebufferScaler::scaleArea(const QImage& source, QImage& thumbnail, const QRect& thumbnailRect)
{
	const auto xBounds = bounds(source.width(), thumbnail.width());
	const auto yBounds = bounds(source.height(), thumbnail.height());
	constexpr int Channels = 4;
	// 64 bits: a whole 8192 pixel square screen into one pixel still fits
	QList<quint64> sums(qsizetype(thumbnailRect.width()) * Channels);

	for (int ty = thumbnailRect.top(); ty <= thumbnailRect.bottom(); ++ty)
	{
		std::fill(sums.begin(), sums.end(), 0);
		const auto y0 = yBounds[ty];
		const auto y1 = yBounds[ty + 1];
		for (int y = y0; y < y1; ++y)
		{
			const auto* line = reinterpret_cast<const uchar*>(source.constScanLine(y));
			auto* sum = sums.data();
			for (int tx = thumbnailRect.left(); tx <= thumbnailRect.right(); ++tx, sum += Channels)
			{
				const auto* pixel = line + qsizetype(xBounds[tx]) * Channels;
				const auto* end = line + qsizetype(xBounds[tx + 1]) * Channels;
				for (; pixel < end; pixel += Channels)
				{
					sum[0] += pixel[0];
					sum[1] += pixel[1];
					sum[2] += pixel[2];
					sum[3] += pixel[3];
				}
			}
		}

		auto* out = thumbnail.scanLine(ty) + qsizetype(thumbnailRect.left()) * Channels;
		const auto* sum = sums.constData();
		for (int tx = thumbnailRect.left(); tx <= thumbnailRect.right(); ++tx, sum += Channels, out += Channels)
		{
			const auto count = quint64(xBounds[tx + 1] - xBounds[tx]) * quint64(y1 - y0);
			for (int channel = 0; channel < Channels; ++channel)
			{
				out[channel] = uchar((sum[channel] + count / 2) / count);
			}
		}
	}
}
