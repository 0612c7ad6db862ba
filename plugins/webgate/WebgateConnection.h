// One Web API connection to one computer: its control interface, idle and lifetime timers and a framebuffer encoder that encodes ahead.
#pragma once

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFuture>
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
	};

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

	void runFramebufferEncoder();

private:
	ComputerControlInterface::Pointer m_controlInterface;
	QTimer* m_idleTimer;
	QTimer* m_lifetimeTimer;
	QByteArray m_encoderFormat;
	int m_encoderQuality{0};
	int m_encoderCompression{0};
	QSize m_encoderSize{-1, -1};
	QFuture<EncodingResult> m_encoderFuture;
	QString m_lastEncodingError;
	QElapsedTimer m_requestTimer;
	qint64 m_averageRequestInterval{0};
	QAtomicInteger<qint64> m_averageEncodingTime{0};

};

using WebgateConnectionPointer = QSharedPointer<WebgateConnection>;

Q_DECLARE_METATYPE(WebgateConnectionPointer)
