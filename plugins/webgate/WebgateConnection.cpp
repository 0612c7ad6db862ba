#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QMutexLocker>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrentRun>

#include "FramebufferScaler.h"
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



bool WebgateConnection::isReusable(const EncodingResult& result, const EncoderParameters& encoded,
								   const EncoderParameters& requested, qint64 frameKey, qint64 now)
{
	if (result.imageData.isNull() || (encoded == requested) == false)
	{
		return false;
	}

	// the same frame encoded alike gives the same bytes, however long ago
	if (frameKey != 0 || result.frameKey != 0)
	{
		return result.frameKey == frameKey;
	}

	return now - result.timestamp <= MaximumResultAge;
}



QByteArray WebgateConnection::encodedFramebufferData(QSize size, const QByteArray& format, int compression, int quality)
{
	const EncoderParameters requested{size, format, compression, quality};
	// the frame this request sees: an answer is never older
	const auto frameKey = currentFrameKey();

	QMutexLocker locker(&m_encoderMutex);
	if (m_requestTimer.isValid())
	{
		m_averageRequestInterval = (m_averageRequestInterval + m_requestTimer.restart()) / 2;
	}
	else
	{
		m_requestTimer.start();
	}

	EncodingResult result;
	bool haveResult = false;
	quint64 ownEncoding = 0;
	while (haveResult == false)
	{
		// one encoding at a time per connection: a running one (a prefetch, say) is waited for first
		auto future = m_encoderFuture;
		const auto parameters = m_encoderParameters;
		const auto generation = m_encoderGeneration;
		locker.unlock();
		future.waitForFinished();
		locker.relock();

		const auto finished = future.isCanceled() == false && future.resultCount() > 0;
		if (finished && isReusable(future.result(), parameters, requested, frameKey, QDateTime::currentMSecsSinceEpoch()))
		{
			result = future.result();
			haveResult = true;
		}
		else if (ownEncoding != 0 && generation == ownEncoding)
		{
			// the encoding this request started: its result, good or failed, is the answer
			result = finished ? future.result() : EncodingResult{};
			if (finished == false)
			{
				result.errorString = QStringLiteral("no encoder available");
			}
			haveResult = true;
		}
		else if (m_encoderFuture.isFinished())
		{
			m_encoderParameters = requested;
			runFramebufferEncoder();
			ownEncoding = m_encoderGeneration;
		}
	}

	m_lastEncodingError = result.errorString;

	schedulePrefetch();

	return result.imageData;
}



void WebgateConnection::schedulePrefetch()
{
	const qint64 delay = m_averageRequestInterval - m_averageEncodingTime.loadRelaxed() * 125 / 100;
	if (delay < MinimumPrefetchDelay)
	{
		// results carry their frame: the last one stays usable for as long as its frame is shown
		if (currentFrameKey() == 0)
		{
			m_encoderFuture = canceledFuture<EncodingResult>();
		}
		return;
	}

	// runs in the interface's thread and goes with the interface
	QTimer::singleShot(int(delay), m_controlInterface.data(), [this]() {
		const QMutexLocker locker(&m_encoderMutex);
		if (m_encoderFuture.isFinished() == false)
		{
			return;
		}
		// a frame encoded already is not encoded again
		const auto frameKey = currentFrameKey();
		if (frameKey != 0 && m_encoderFuture.isCanceled() == false && m_encoderFuture.resultCount() > 0 &&
			m_encoderFuture.result().frameKey == frameKey && m_encoderFuture.result().imageData.isNull() == false)
		{
			return;
		}
		runFramebufferEncoder();
	});
}



qint64 WebgateConnection::currentFrameKey() const
{
	// only a presented copy changes its key whenever its pixels change; an image shared with the
	// connection's framebuffer is written into behind its back
	const auto* connection = m_controlInterface->connection();
	const auto* vncConnection = connection != nullptr ? connection->vncConnection() : nullptr;
	if (vncConnection == nullptr || vncConnection->isControlFlagSet(VncConnection::ControlFlag::CopyPresentedImage) == false)
	{
		return 0;
	}
	const auto image = m_controlInterface->framebuffer();
	return image.isNull() ? 0 : image.cacheKey();
}



void WebgateConnection::runFramebufferEncoder()
{
	auto* pool = QThreadPool::globalInstance();
	if (pool == nullptr)
	{
		++m_encoderGeneration;
		m_encoderFuture = canceledFuture<EncodingResult>();
		return;
	}

	++m_encoderGeneration;
	m_encoderFuture = QtConcurrent::run(pool, [this, parameters = m_encoderParameters]() {
		QElapsedTimer timer;
		timer.start();

		EncodingResult result;
		result.timestamp = QDateTime::currentMSecsSinceEpoch();
		// the frame as the request sees it
		const auto frame = m_controlInterface->framebuffer();
		result.frameKey = currentFrameKey() != 0 ? frame.cacheKey() : 0;

		QBuffer buffer(&result.imageData);
		buffer.open(QBuffer::WriteOnly);
		QImageWriter writer(&buffer, parameters.format);
		if (parameters.compression > 0)
		{
			writer.setCompression(parameters.compression * 11);
		}
		if (parameters.quality > 0)
		{
			writer.setQuality(parameters.quality);
		}

		// scaled here from the frame held, so that the bytes belong to the frame named by the key: the
		// connection's own thumbnail may still be made of the frame before
		const auto size = parameters.size;
		const auto image = (size.width() >= 1 && size.height() >= 1) ? FramebufferScaler::scaled(frame, size) : frame;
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
