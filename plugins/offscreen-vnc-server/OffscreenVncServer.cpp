#include <rfb/rfb.h>

#include <QEventLoop>
#include <QImage>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <functional>
#include <map>
#include <memory>

#include "LibVncServerGlue.h"
#include "NativeSocket.h"
#include "OffscreenVncServer.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TestTimeout.h"


namespace {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int BitsPerSample = 8;
constexpr int SamplesPerPixel = 3;
constexpr int BytesPerPixel = 4;
// updates go out in the call that handled their request: the loop is not woken again for them
constexpr int DeferUpdateTime = 0;
constexpr quint32 VncAuthFailed = 1;
const QByteArray FailureReason = QByteArrayLiteral("authentication failed");

// A failed authentication whose answer waits; the connection is no longer the library's.
struct DelayedAnswer
{
	NativeSocket::Descriptor socket{NativeSocket::Invalid};
	qint64 due{0};
	bool withReason{false};
};

// Everything one runServer call serves; the library reaches it through the screen's screenData.
struct ServerRecord
{
	rfbScreenInfoPtr screen{nullptr};
	QImage framebuffer;
	LibVncServerGlue glue;
	QList<DelayedAnswer> delayedAnswers;
};


ServerRecord* serverRecord(rfbClientPtr client)
{
	return static_cast<ServerRecord*>(client->screen->screenData);
}



// The library answers a failure at once. It gets a null device to answer into and close instead,
// and the connection itself stays open here until its answer is due.
NativeSocket::Descriptor takeOverConnection(rfbClientPtr client)
{
	const auto librarySocket = client->sock;
	NativeSocket::Descriptor replacement = librarySocket;
	const auto connection = NativeSocket::takeOver(replacement);
	if (connection < 0)
	{
		qCritical() << "could not hold the failed connection of" << client->host << "error" << NativeSocket::lastError();
		return NativeSocket::Invalid;
	}

	// the library watches and later closes the descriptor it has now
	FD_CLR(librarySocket, &client->screen->allFds);
	client->sock = rfbSocket(replacement);
	FD_SET(client->sock, &client->screen->allFds);
	return connection;
}



void resetConnection(NativeSocket::Descriptor socket)
{
	NativeSocket::setResetOnClose(socket);
	NativeSocket::close(socket);
}



void sendFailure(const DelayedAnswer& answer)
{
	QByteArray message(4, 0);
	qToBigEndian<quint32>(VncAuthFailed, message.data());
	if (answer.withReason)
	{
		QByteArray length(4, 0);
		qToBigEndian<quint32>(quint32(FailureReason.size()), length.data());
		message += length + FailureReason;
	}

	// a handful of bytes into a connection that has sent its last: a short write only loses the answer
	if (NativeSocket::sendWithoutWaiting(answer.socket, message.constData(), message.size()) != message.size())
	{
		qWarning() << "could not send a delayed authentication failure, error" << NativeSocket::lastError();
	}
	NativeSocket::close(answer.socket);
}



rfbBool checkPassword(rfbClientPtr client, const char* response, int length)
{
	auto* record = serverRecord(client);
	const auto check = record->glue.checkPassword(client, response, length);
	if (check.accepted)
	{
		return TRUE;
	}

	const auto now = check.time;
	const auto delay = check.delay;
	qWarning() << "wrong VNC password from" << client->host << "- answering in" << delay << "ms";

	const auto connection = takeOverConnection(client);
	if (connection < 0)
	{
		if (delay >= 0)
		{
			record->glue.throttle().releaseDelayedAnswer();
		}
		return FALSE;
	}

	if (delay < 0)
	{
		resetConnection(connection);
		return FALSE;
	}

	record->delayedAnswers.append({connection, now + delay, client->protocolMinorVersion >= 8});
	return FALSE;
}



// Returns when the next answer is due, -1 when none waits.
qint64 sendDueAnswers(ServerRecord& record)
{
	const auto now = record.glue.clock().elapsed();
	qint64 next = -1;
	for (auto it = record.delayedAnswers.begin(); it != record.delayedAnswers.end(); )
	{
		if (it->due <= now)
		{
			sendFailure(*it);
			record.glue.throttle().releaseDelayedAnswer();
			it = record.delayedAnswers.erase(it);
		}
		else
		{
			next = next < 0 ? it->due : qMin(next, it->due);
			++it;
		}
	}
	return next;
}



// Keeps one read notifier for each descriptor the library waits on, so that the thread sleeps
// until one of them has something for the library.
class LibraryDescriptors
{
public:
	template<typename Handler>
	void update(rfbScreenInfoPtr screen, Handler handler)
	{
		const auto watched = NativeSocket::descriptorsInSet(&screen->allFds, screen->maxFd);
		for (auto it = m_notifiers.begin(); it != m_notifiers.end(); )
		{
			if (watched.contains(it->first) == false)
			{
				// it may be the one whose signal runs this: it goes once that has returned
				auto* notifier = it->second.release();
				notifier->setEnabled(false);
				notifier->deleteLater();
				it = m_notifiers.erase(it);
			}
			else
			{
				++it;
			}
		}

		for (const auto fd : watched)
		{
			if (m_notifiers.count(fd) == 0)
			{
				auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
				QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), handler);
				m_notifiers[fd] = std::move(notifier);
			}
		}
	}

	void clear()
	{
		m_notifiers.clear();
	}

private:
	std::map<NativeSocket::Descriptor, std::unique_ptr<QSocketNotifier>> m_notifiers;

};



void releaseServer(ServerRecord& record)
{
	if (record.screen)
	{
		rfbShutdownServer(record.screen, TRUE);
		rfbScreenCleanup(record.screen);
		record.screen = nullptr;
	}

	record.glue.clearPassword();
}



// Creates the screen of the record showing the colour and starts listening on the loopback addresses.
bool startScreen(ServerRecord& record, int serverPort, const VncServerPluginInterface::Password& password,
				 const QColor& color)
{
	record.framebuffer = QImage(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
	record.framebuffer.fill(color);

	record.screen = rfbGetScreen(nullptr, nullptr, record.framebuffer.width(), record.framebuffer.height(),
								 BitsPerSample, SamplesPerPixel, BytesPerPixel);
	if (record.screen == nullptr)
	{
		qCritical() << "the VNC server library could not create a screen";
		return false;
	}

	const auto useIPv6 = LibVncServerGlue::isIPv6LoopbackAvailable();

	auto* screen = record.screen;
	record.glue.setUpScreen(screen, serverPort, useIPv6, password);
	screen->frameBuffer = reinterpret_cast<char*>(record.framebuffer.bits());
	screen->serverFormat.redShift = 16;
	screen->serverFormat.greenShift = 8;
	screen->serverFormat.blueShift = 0;
	screen->passwordCheck = checkPassword;
	screen->deferUpdateTime = DeferUpdateTime;
	screen->screenData = &record;

	rfbInitServer(screen);

	if (LibVncServerGlue::isListening(screen, serverPort, useIPv6) == false)
	{
		return false;
	}

	rfbMarkRectAsModified(screen, 0, 0, screen->width, screen->height);
	return true;
}



// Serves the screen until the thread is told to quit or asked to stop. The thread sleeps until a
// descriptor of the library is ready or a delayed answer is due.
void serveUntilStopped(ServerRecord& record)
{
	auto* screen = record.screen;
	auto* thread = QThread::currentThread();
	QEventLoop loop;
	LibraryDescriptors descriptors;
	QTimer answerTimer;
	answerTimer.setSingleShot(true);

	std::function<void()> process = [&]() {
		// whatever woke the thread, a request to stop is not left waiting for the next look for one
		if (thread->isInterruptionRequested())
		{
			loop.quit();
			return;
		}
		rfbProcessEvents(screen, 0);
		const auto nextAnswer = sendDueAnswers(record);
		if (nextAnswer >= 0)
		{
			answerTimer.start(int(qMax<qint64>(0, nextAnswer - record.glue.clock().elapsed())));
		}
		descriptors.update(screen, process);
	};
	QObject::connect(&answerTimer, &QTimer::timeout, &loop, process);

	QTimer interruptionTimer;
	QObject::connect(&interruptionTimer, &QTimer::timeout, &loop, [&]() {
		if (thread->isInterruptionRequested())
		{
			loop.quit();
		}
	});
	interruptionTimer.start(TestTimeout::milliseconds(OffscreenVncServer::InterruptionCheckName,
														OffscreenVncServer::InterruptionCheckInterval));

	if (thread->isInterruptionRequested() == false)
	{
		process();
		loop.exec();
	}

	descriptors.clear();
}



// the answers still waiting go with the server: their connections are reset
void dropDelayedAnswers(ServerRecord& record)
{
	for (const auto& answer : std::as_const(record.delayedAnswers))
	{
		resetConnection(answer.socket);
	}
	record.delayedAnswers.clear();
}

}


OffscreenVncServer::OffscreenVncServer(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::instance() ? &TalvoCore::config() : nullptr)
{
}



bool OffscreenVncServer::runServer(int serverPort, const Password& password)
{
	LibVncServerGlue::installLogHooks();

	if (LibVncServerGlue::canServe(serverPort, password) == false)
	{
		return false;
	}

	ServerRecord record;
	if (startScreen(record, serverPort, password, backgroundColor()) == false)
	{
		releaseServer(record);
		return false;
	}

	serveUntilStopped(record);
	dropDelayedAnswers(record);

	if (TalvoCore::isDebugging())
	{
		qDebug() << "stopping the VNC server on port" << serverPort;
	}

	releaseServer(record);
	return true;
}



QColor OffscreenVncServer::backgroundColor() const
{
	auto color = m_configuration.backgroundColorProperty().variantValue().value<QColor>();
	if (color.isValid() == false)
	{
		qWarning() << "invalid background colour" << m_configuration.backgroundColorProperty().variantValue()
				   << "- using black";
		color = Qt::black;
	}
	return color;
}



const VncServerPluginInterface::Password& OffscreenVncServer::requiredPassword() const
{
	static const Password none;
	return none;
}
