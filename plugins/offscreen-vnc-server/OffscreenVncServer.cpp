#include <rfb/rfb.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QImage>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "NativeSocket.h"
#include "OffscreenVncServer.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "VncAuthenticationThrottle.h"


namespace {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 480;
constexpr int BitsPerSample = 8;
constexpr int SamplesPerPixel = 3;
constexpr int BytesPerPixel = 4;
// updates go out in the call that handled their request: the loop is not woken again for them
constexpr int DeferUpdateTime = 0;
// a request to stop that comes without a quit() of the thread has no wake-up of its own
constexpr int InterruptionCheckInterval = 1000;
constexpr int MaximumPort = 65535;
constexpr quint32 VncAuthFailed = 1;
const QByteArray FailureReason = QByteArrayLiteral("authentication failed");

char DesktopName[] = "TalvoVNC";
char IPv6LoopbackAddress[] = "::1";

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
	// the password as the C string the library reads, wiped when the record goes
	Crypto::SecureArray password;
	char* passwords[2]{nullptr, nullptr};
	QImage framebuffer;
	VncAuthenticationThrottle throttle;
	QList<DelayedAnswer> delayedAnswers;
	QElapsedTimer clock;
};


ServerRecord* serverRecord(rfbClientPtr client)
{
	return static_cast<ServerRecord*>(client->screen->screenData);
}



QString clientKey(rfbClientPtr client)
{
	return VncAuthenticationThrottle::clientKey(QString::fromUtf8(client->host));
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
	// the right password is never refused, whatever others have tried
	if (rfbCheckPasswordByList(client, response, length))
	{
		return TRUE;
	}

	auto* record = serverRecord(client);
	const auto now = record->clock.elapsed();
	const auto delay = record->throttle.registerFailure(clientKey(client), now);
	qWarning() << "wrong VNC password from" << client->host << "- answering in" << delay << "ms";

	const auto connection = takeOverConnection(client);
	if (connection < 0)
	{
		if (delay >= 0)
		{
			record->throttle.releaseDelayedAnswer();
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
	const auto now = record.clock.elapsed();
	qint64 next = -1;
	for (auto it = record.delayedAnswers.begin(); it != record.delayedAnswers.end(); )
	{
		if (it->due <= now)
		{
			sendFailure(*it);
			record.throttle.releaseDelayedAnswer();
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



bool isIPv6LoopbackAvailable()
{
	QTcpServer probe;
	return probe.listen(QHostAddress::LocalHostIPv6, 0);
}



void releaseServer(ServerRecord& record)
{
	if (record.screen)
	{
		rfbShutdownServer(record.screen, TRUE);
		rfbScreenCleanup(record.screen);
		record.screen = nullptr;
	}

	record.passwords[0] = nullptr;
	record.password.clear();
}



QString formatLogMessage(const char* format, va_list args)
{
	char message[OffscreenVncServer::LogMessageLength + 1];
	vsnprintf(message, sizeof(message), format, args);
	return QString::fromLocal8Bit(message).trimmed();
}

}


OffscreenVncServer::OffscreenVncServer(QObject* parent) :
	QObject(parent),
	m_configuration(TalvoCore::instance() ? &TalvoCore::config() : nullptr)
{
}



bool OffscreenVncServer::runServer(int serverPort, const Password& password)
{
	// process-wide hooks of the library: set once, whichever thread serves first
	static std::once_flag logHooks;
	std::call_once(logHooks, []() {
		rfbLog = rfbLogDebug;
		rfbErr = rfbLogError;
	});

	if (serverPort <= 0 || serverPort > MaximumPort)
	{
		qCritical() << "invalid VNC server port" << serverPort;
		return false;
	}

	// the password is all that keeps other local processes out; without one the library would
	// offer the security type None
	if (password.isEmpty() || password.data()[0] == 0)
	{
		qCritical() << "refusing to serve without a VNC password";
		return false;
	}

	ServerRecord record;

	auto color = m_configuration.backgroundColorProperty().variantValue().value<QColor>();
	if (color.isValid() == false)
	{
		qWarning() << "invalid background colour" << m_configuration.backgroundColorProperty().variantValue()
				   << "- using black";
		color = Qt::black;
	}
	record.framebuffer = QImage(ScreenWidth, ScreenHeight, QImage::Format_RGB32);
	record.framebuffer.fill(color);

	record.screen = rfbGetScreen(nullptr, nullptr, record.framebuffer.width(), record.framebuffer.height(),
								 BitsPerSample, SamplesPerPixel, BytesPerPixel);
	if (record.screen == nullptr)
	{
		qCritical() << "the VNC server library could not create a screen";
		return false;
	}

	record.password = password;
	record.password.resize(password.size() + 1);
	record.passwords[0] = record.password.data();

	const auto useIPv6 = isIPv6LoopbackAvailable();
	if (useIPv6 == false)
	{
		qWarning() << "no IPv6 loopback address: serving on 127.0.0.1 only";
	}

	auto* screen = record.screen;
	screen->desktopName = DesktopName;
	screen->frameBuffer = reinterpret_cast<char*>(record.framebuffer.bits());
	screen->port = serverPort;
	screen->ipv6port = useIPv6 ? serverPort : 0;
	screen->listenInterface = htonl(INADDR_LOOPBACK);
	screen->listen6Interface = useIPv6 ? IPv6LoopbackAddress : nullptr;
	screen->serverFormat.bitsPerPixel = BytesPerPixel * 8;
	screen->serverFormat.trueColour = TRUE;
	screen->serverFormat.redMax = 255;
	screen->serverFormat.greenMax = 255;
	screen->serverFormat.blueMax = 255;
	screen->serverFormat.redShift = 16;
	screen->serverFormat.greenShift = 8;
	screen->serverFormat.blueShift = 0;
	screen->passwordCheck = checkPassword;
	screen->authPasswdData = record.passwords;
	screen->alwaysShared = TRUE;
	screen->handleEventsEagerly = TRUE;
	screen->deferUpdateTime = DeferUpdateTime;
	screen->cursor = nullptr;
	screen->screenData = &record;

	rfbInitServer(screen);

	// the library leaves a busy port without a listening socket and without an error
	if (screen->listenSock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on 127.0.0.1 port" << serverPort;
		releaseServer(record);
		return false;
	}

	if (useIPv6 && screen->listen6Sock == RFB_INVALID_SOCKET)
	{
		qCritical() << "could not listen on ::1 port" << serverPort;
		releaseServer(record);
		return false;
	}

	record.clock.start();
	rfbMarkRectAsModified(screen, 0, 0, screen->width, screen->height);

	auto* thread = QThread::currentThread();
	QEventLoop loop;
	LibraryDescriptors descriptors;
	QTimer answerTimer;
	answerTimer.setSingleShot(true);

	// the thread sleeps until a descriptor of the library is ready or a delayed answer is due
	std::function<void()> process = [&]() {
		rfbProcessEvents(screen, 0);
		const auto nextAnswer = sendDueAnswers(record);
		if (nextAnswer >= 0)
		{
			answerTimer.start(int(qMax<qint64>(0, nextAnswer - record.clock.elapsed())));
		}
		descriptors.update(screen, process);
	};
	connect(&answerTimer, &QTimer::timeout, &loop, process);

	QTimer interruptionTimer;
	connect(&interruptionTimer, &QTimer::timeout, &loop, [&]() {
		if (thread->isInterruptionRequested())
		{
			loop.quit();
		}
	});
	interruptionTimer.start(InterruptionCheckInterval);

	if (thread->isInterruptionRequested() == false)
	{
		process();
		loop.exec();
	}

	descriptors.clear();
	for (const auto& answer : std::as_const(record.delayedAnswers))
	{
		resetConnection(answer.socket);
	}
	record.delayedAnswers.clear();

	if (TalvoCore::isDebugging())
	{
		qDebug() << "stopping the VNC server on port" << serverPort;
	}

	releaseServer(record);
	return true;
}



const VncServerPluginInterface::Password& OffscreenVncServer::requiredPassword() const
{
	static const Password none;
	return none;
}



void OffscreenVncServer::rfbLogDebug(const char* format, ...)
{
	if (TalvoCore::isDebugging() == false)
	{
		return;
	}

	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qDebug().noquote() << message;
}



void OffscreenVncServer::rfbLogError(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const auto message = formatLogMessage(format, args);
	va_end(args);

	qWarning().noquote() << message;
}
