#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "TalvoConnection.h"
#include "VncConnection.h"
#include "WebgateConnection.h"

namespace {

template<typename T>
QFuture<T> canceledFuture()
{
	QPromise<T> promise;
	promise.start();
	promise.future().cancel();
	promise.finish();
	return promise.future();
}

}


WebgateConnection::WebgateConnection(const QString& hostAddress) :
	m_controlInterface(ComputerControlInterface::Pointer::create(Computer(QUuid(), hostAddress, hostAddress), -1)),
	m_idleTimer(new QTimer),
	m_lifetimeTimer(new QTimer),
	m_encoderFuture(canceledFuture<EncodingResult>())
{
}



WebgateConnection::~WebgateConnection()
{
	m_encoderFuture.waitForFinished();

	m_idleTimer->deleteLater();
	m_lifetimeTimer->deleteLater();

	m_controlInterface->stop();
	m_controlInterface.reset();
}



QByteArray WebgateConnection::encodedFramebufferData(QSize size, const QByteArray& format, int compression, int quality)
{
	if (m_requestTimer.isValid())
	{
		m_averageRequestInterval = (m_averageRequestInterval + m_requestTimer.restart()) / 2;
	}
	else
	{
		m_requestTimer.start();
	}

	m_encoderFuture.waitForFinished();

	EncodingResult result;
	bool haveResult = false;
	if (format == m_encoderFormat && compression == m_encoderCompression && quality == m_encoderQuality &&
		size == m_encoderSize && m_encoderFuture.isCanceled() == false && m_encoderFuture.resultCount() > 0)
	{
		result = m_encoderFuture.result();
		haveResult = QDateTime::currentMSecsSinceEpoch() - result.timestamp <= MaximumResultAge;
	}

	if (haveResult == false)
	{
		m_encoderFormat = format;
		m_encoderCompression = compression;
		m_encoderQuality = quality;
		m_encoderSize = size;
		runFramebufferEncoder();
		m_encoderFuture.waitForFinished();
		result = m_encoderFuture.resultCount() > 0 ? m_encoderFuture.result() : EncodingResult{};
		if (m_encoderFuture.resultCount() == 0)
		{
			result.errorString = QStringLiteral("no encoder available");
		}
	}

	m_lastEncodingError = result.errorString;

	const qint64 delay = m_averageRequestInterval - m_averageEncodingTime.loadRelaxed() * 125 / 100;
	if (delay < MinimumPrefetchDelay)
	{
		m_encoderFuture = canceledFuture<EncodingResult>();
	}
	else
	{
		// runs in the interface's thread and goes with the interface
		QTimer::singleShot(int(delay), m_controlInterface.data(), [this]() {
			const QMutexLocker locker(m_controlInterface.data());
			runFramebufferEncoder();
		});
	}

	return result.imageData;
}



void WebgateConnection::runFramebufferEncoder()
{
	auto* pool = QThreadPool::globalInstance();
	if (pool == nullptr)
	{
		m_encoderFuture = canceledFuture<EncodingResult>();
		return;
	}

	m_encoderFuture = QtConcurrent::run(pool, [this, format = m_encoderFormat, compression = m_encoderCompression,
											   quality = m_encoderQuality, size = m_encoderSize]() {
		QElapsedTimer timer;
		timer.start();

		EncodingResult result;
		result.timestamp = QDateTime::currentMSecsSinceEpoch();

		QBuffer buffer(&result.imageData);
		buffer.open(QBuffer::WriteOnly);
		QImageWriter writer(&buffer, format);
		if (compression > 0)
		{
			writer.setCompression(compression * 11);
		}
		if (quality > 0)
		{
			writer.setQuality(quality);
		}

		if (size != m_controlInterface->scaledFramebufferSize())
		{
			m_controlInterface->setScaledFramebufferSize(size);
		}

		const auto image = (size.width() >= 1 && size.height() >= 1) ? m_controlInterface->scaledFramebuffer()
																	  : m_controlInterface->framebuffer();
		const auto written = writer.write(image);
		buffer.close();
		if (written == false)
		{
			result.imageData = QByteArray();
			result.errorString = writer.errorString();
		}

		m_averageEncodingTime.storeRelaxed((m_averageEncodingTime.loadRelaxed() + timer.elapsed()) / 2);

		return result;
	});
}
