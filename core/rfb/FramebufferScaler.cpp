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

// Divides sums of at most 255 per counted pixel by the count, rounded to the nearest: by a multiplication
// with the count's reciprocal, which gives the quotient or one less, where a division per channel and
// pixel would cost more than the additions.
class Divisor
{
public:
	Divisor() = default;

	explicit Divisor(quint64 count) :
		m_count(count),
		m_reciprocal(count > 0 && count <= MaximumCount ? (quint64(1) << 32) / count : 0)
	{
	}

	quint64 count() const
	{
		return m_count;
	}

	// whether the sums of the count's pixels fit 32 bits
	bool fits32Bits() const
	{
		return m_reciprocal != 0;
	}

	uchar roundedQuotient(quint64 sum) const
	{
		const auto dividend = sum + m_count / 2;
		if (m_reciprocal == 0)
		{
			return uchar(dividend / m_count);
		}
		auto quotient = (dividend * m_reciprocal) >> 32;
		if ((quotient + 1) * m_count <= dividend)
		{
			++quotient;
		}
		return uchar(quotient);
	}

private:
	// the dividends of larger counts no longer fit 32 bits
	static constexpr quint64 MaximumCount = 0xffffffffu / 256;

	quint64 m_count{0};
	quint64 m_reciprocal{0};
};

// One thumbnail pixel from the sums of its columns.
template <typename Sum, typename ColumnSum>
void averageColumns(const ColumnSum* column, const ColumnSum* end, const Divisor& divisor, uchar* out)
{
	constexpr int Channels = 4;
	Sum sum[Channels]{};
	for (; column < end; column += Channels)
	{
		for (int channel = 0; channel < Channels; ++channel)
		{
			sum[channel] += column[channel];
		}
	}
	for (int channel = 0; channel < Channels; ++channel)
	{
		out[channel] = divisor.roundedQuotient(sum[channel]);
	}
}

// The rows of each thumbnail row are first added up per source column, in one pass over each row that
// the compiler turns into vector additions; then the columns of each thumbnail pixel.
template <typename ColumnSum>
void scaleRows(const QImage& source, QImage& thumbnail, const QRect& thumbnailRect, const QList<int>& xBounds,
			   const QList<int>& yBounds)
{
	constexpr int Channels = 4;
	const auto firstColumn = xBounds[thumbnailRect.left()];
	const auto endColumn = xBounds[thumbnailRect.right() + 1];
	const auto columnBytes = qsizetype(endColumn - firstColumn) * Channels;
	QList<ColumnSum> columnSums(columnBytes);

	for (int ty = thumbnailRect.top(); ty <= thumbnailRect.bottom(); ++ty)
	{
		std::fill(columnSums.begin(), columnSums.end(), 0);
		const auto y0 = yBounds[ty];
		const auto y1 = yBounds[ty + 1];
		auto* sums = columnSums.data();
		for (int y = y0; y < y1; ++y)
		{
			const auto* line = reinterpret_cast<const uchar*>(source.constScanLine(y)) + qsizetype(firstColumn) * Channels;
			for (qsizetype i = 0; i < columnBytes; ++i)
			{
				sums[i] = ColumnSum(sums[i] + line[i]);
			}
		}

		auto* out = thumbnail.scanLine(ty) + qsizetype(thumbnailRect.left()) * Channels;
		Divisor divisors[2];
		for (int tx = thumbnailRect.left(); tx <= thumbnailRect.right(); ++tx, out += Channels)
		{
			// the pixels of a row span one of two column counts: their divisors are made once
			const auto count = quint64(xBounds[tx + 1] - xBounds[tx]) * quint64(y1 - y0);
			if (divisors[0].count() != count)
			{
				std::swap(divisors[0], divisors[1]);
				if (divisors[0].count() != count)
				{
					divisors[0] = Divisor(count);
				}
			}

			const auto* column = sums + qsizetype(xBounds[tx] - firstColumn) * Channels;
			const auto* end = sums + qsizetype(xBounds[tx + 1] - firstColumn) * Channels;
			if (divisors[0].fits32Bits())
			{
				averageColumns<quint32>(column, end, divisors[0], out);
			}
			else
			{
				averageColumns<quint64>(column, end, divisors[0], out);
			}
		}
	}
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

	// the narrower the column sums, the more of them one vector addition takes
	const auto rowsPerThumbnailRow = (source.height() + thumbnail.height() - 1) / thumbnail.height();
	if (rowsPerThumbnailRow <= MaximumRowsOf16BitSums)
	{
		scaleRows<quint16>(source, thumbnail, thumbnailRect, xBounds, yBounds);
	}
	else
	{
		scaleRows<quint32>(source, thumbnail, thumbnailRect, xBounds, yBounds);
	}
}
