// One Web API connection to one computer: its control interface, idle and lifetime timers and a framebuffer encoder that encodes ahead.
#pragma once

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFuture>
#include <QMutex>
#include <QSharedPointer>
#include <QSize>

#include "ComputerControlInterface.h"

class QTimer;

class WebgateConnection
{
public:
	struct EncodingResult
	{
		QByteArray imageData;
		QString errorString;
		qint64 timestamp{0};
		// the frame the encoding read, 0 where frames are not stable copies
		qint64 frameKey{0};
	};

	struct EncoderParameters
	{
		QSize size{-1, -1};
		QByteArray format;
		int compression{0};
		int quality{0};

		bool operator==(const EncoderParameters& other) const
		{
			return size == other.size && format == other.format && compression == other.compression &&
				   quality == other.quality;
		}
	};

	// Whether a finished encoding may answer a request that sees the frame frameKey: the same parameters
	// and the very same frame; without frame keys, no older than MaximumResultAge.
	static bool isReusable(const EncodingResult& result, const EncoderParameters& encoded,
						   const EncoderParameters& requested, qint64 frameKey, qint64 now);

	// A prefetched image older than this is encoded again.
	static constexpr qint64 MaximumResultAge = 1000;
	// Prefetches due sooner than this are not worth a timer.
	static constexpr qint64 MinimumPrefetchDelay = 10;

	explicit WebgateConnection(const QString& hostAddress);
	~WebgateConnection();

	WebgateConnection(const WebgateConnection&) = delete;
	WebgateConnection& operator=(const WebgateConnection&) = delete;

	ComputerControlInterface::Pointer controlInterface() const
	{
		return m_controlInterface;
	}

	QTimer* idleTimer() const
	{
		return m_idleTimer;
	}

	QTimer* lifetimeTimer() const
	{
		return m_lifetimeTimer;
	}

	QString lastEncodingError() const
	{
		return m_lastEncodingError;
	}

	// The caller holds the control interface's lock.
	QByteArray encodedFramebufferData(QSize size, const QByteArray& format, int compression, int quality);

private:
	// Both with the encoder mutex held.
	void runFramebufferEncoder();
	void schedulePrefetch();
	qint64 currentFrameKey() const;

	ComputerControlInterface::Pointer m_controlInterface;
	QTimer* m_idleTimer;
	QTimer* m_lifetimeTimer;
	// guards the encoder's parameters, future and pacing; never held while an encoding is waited for, so
	// that the prefetch timer in the interface's thread does not wait behind a request
	QMutex m_encoderMutex;
	EncoderParameters m_encoderParameters;
	QFuture<EncodingResult> m_encoderFuture;
	// counts the encodings started, so that a request knows its own
	quint64 m_encoderGeneration{0};
	QString m_lastEncodingError;
	QElapsedTimer m_requestTimer;
	qint64 m_averageRequestInterval{0};
	QAtomicInteger<qint64> m_averageEncodingTime{0};

};

using WebgateConnectionPointer = QSharedPointer<WebgateConnection>;

Q_DECLARE_METATYPE(WebgateConnectionPointer)
