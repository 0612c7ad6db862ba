// Reads one RFB framebuffer update at a time, part by part, and resumes after the last complete part when
// more data arrives: each part is looked at once, and pixel data is passed over (or read once into the
// message, for an owner that keeps it).
#pragma once

#include <QByteArray>

#include <rfb/rfbproto.h>

#include "TalvoCoreExport.h"

class QIODevice;

class TALVO_CORE_EXPORT VncFramebufferUpdateReader
{
public:
	enum class Result {
		Incomplete,
		Complete,
		// logged already; the stream cannot be read any further
		Refused
	};

	// What one look at the stream copies: room for the many small parts of an update at once, little
	// waste before pixel data that is only passed over. Every part looked at is far smaller.
	static constexpr qint64 PeekSize = 4096;

	explicit VncFramebufferUpdateReader(QIODevice* socket);

	// Whether an update has been partly taken from the stream: the next bytes continue it.
	bool isReading() const
	{
		return m_position.step != Step::Idle;
	}

	// Starts an update at its type byte with the stream's pixel format and framebuffer size, or goes on
	// with the one begun. A message that is kept is read into message(); else it is skipped.
	Result read(const rfbPixelFormat& pixelFormat, quint16 framebufferWidth, quint16 framebufferHeight, bool keep);

	// Of the last complete update: the message if it was kept, and the framebuffer size its size-change
	// rectangles left.
	QByteArray takeMessage();

	quint16 framebufferWidth() const
	{
		return m_position.width;
	}

	quint16 framebufferHeight() const
	{
		return m_position.height;
	}

	// Forgets an update begun, for a stream that was closed or is connected anew.
	void reset();

	static bool isPseudoEncoding(rfbFramebufferUpdateRectHeader header);

private:
	enum class Step : uint8_t {
		Idle,
		UpdateHeader,
		RectHeader,
		RectEnd,
		SubrectCount,
		DataLength,
		ScreenCount,
		HextileTile,
		TightControl,
		TightLength,
		Skip,
		Done
	};

	enum class StepResult {
		Advanced,
		NeedData,
		Refused
	};

	// The restore point: where the update stands after its last complete part.
	struct Position
	{
		Step step{Step::Idle};
		// bytes of the current part still to pass over, then the step after them
		qint64 skip{0};
		Step next{Step::Idle};
		int rectCount{0};
		int rectIndex{0};
		rfbFramebufferUpdateRectHeader rect{};
		// the next Hextile tile's corner within the rectangle
		int tileX{0};
		int tileY{0};
		// Tight: JPEG data follows the compact length rather than zlib data
		bool tightJpeg{false};
		// the size as the update's size-change rectangles leave it
		quint16 width{0};
		quint16 height{0};
		// an update is sized in the format it began in, whatever a console asks for meanwhile
		rfbPixelFormat pixelFormat{};
	};

	// The peeked bytes a pass over the stream parses from, and where they lie in the message.
	class Window
	{
	public:
		Window(const char* data, qint64 size, qint64 messageOffset) :
			m_data(reinterpret_cast<const uint8_t*>(data)),
			m_size(size),
			m_messageOffset(messageOffset)
		{
		}

		qint64 remaining() const
		{
			return m_size - m_position;
		}

		qint64 position() const
		{
			return m_position;
		}

		qint64 messageOffset() const
		{
			return m_messageOffset + m_position;
		}

		const uint8_t* current() const
		{
			return m_data + m_position;
		}

		void advance(qint64 count)
		{
			m_position += count;
		}

	private:
		const uint8_t* m_data;
		qint64 m_size;
		qint64 m_messageOffset;
		qint64 m_position{0};
	};

	StepResult step(Window& window, Position& position) const;
	StepResult readUpdateHeader(Window& window, Position& position) const;
	StepResult readRectHeader(Window& window, Position& position) const;
	StepResult handleRect(Window& window, Position& position) const;
	StepResult handleRectEncodingHextile(Window& window, Position& position) const;
	StepResult handleRectEncodingTight(Window& window, Position& position) const;
	StepResult readTightLength(Window& window, Position& position) const;
	StepResult readSubrectCount(Window& window, Position& position) const;
	StepResult readDataLength(Window& window, Position& position) const;
	StepResult readScreenCount(Window& window, Position& position) const;
	// The next count bytes are passed over, then the next step follows.
	StepResult pass(const Window& window, Position& position, quint64 count, Step next) const;

	// Takes count bytes of the message from the stream.
	bool take(qint64 count);

	QIODevice* m_socket;
	Position m_position;
	bool m_keep{true};
	qint64 m_taken{0};
	QByteArray m_message;
	char m_peeked[PeekSize];

};
