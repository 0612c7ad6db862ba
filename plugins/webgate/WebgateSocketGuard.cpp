#include <QTcpSocket>

#include "WebgateSocketGuard.h"

namespace {

const QByteArray HeaderEnd = QByteArrayLiteral("\r\n\r\n");

}


WebgateSocketGuard::WebgateSocketGuard(QTcpSocket* socket, QObject* engine) :
	QObject(socket),
	m_socket(socket),
	m_engine(engine),
	m_idleTimer(this)
{
	// connected before the engine's own, so this runs first on every arrival
	connect(socket, &QTcpSocket::readyRead, this, &WebgateSocketGuard::inspectArrivingData);
	// and this after it, once the engine connected
	QMetaObject::invokeMethod(this, [this]() {
		connect(m_socket, &QTcpSocket::readyRead, this, &WebgateSocketGuard::rememberUnreadData);
	}, Qt::QueuedConnection);

	m_idleTimer.setSingleShot(true);
	m_idleTimer.setInterval(IdleTimeout);
	connect(&m_idleTimer, &QTimer::timeout, this, &WebgateSocketGuard::checkIdle);
	m_idleTimer.start();

	socket->setProperty("webgateGuard", QVariant::fromValue<QObject*>(this));
}



WebgateSocketGuard* WebgateSocketGuard::of(QTcpSocket* socket)
{
	return socket ? qobject_cast<WebgateSocketGuard*>(socket->property("webgateGuard").value<QObject*>()) : nullptr;
}



void WebgateSocketGuard::beginResponse()
{
	++m_pendingResponses;
	m_idleTimer.stop();
}



void WebgateSocketGuard::endResponse()
{
	m_pendingResponses = qMax(0, m_pendingResponses - 1);
	if (m_pendingResponses == 0 && m_refused == false)
	{
		m_idleTimer.start();
	}
}



void WebgateSocketGuard::inspectArrivingData()
{
	if (m_refused)
	{
		drain();
		return;
	}

	if (m_pendingResponses == 0)
	{
		m_idleTimer.start();
	}

	const auto available = m_socket->bytesAvailable();
	const auto fresh = m_socket->peek(available).mid(qMin(m_inspectedAhead, available));
	m_inspectedAhead = 0;

	if (scan(fresh))
	{
		Q_EMIT dataArriving(m_socket);
	}
}



void WebgateSocketGuard::rememberUnreadData()
{
	if (m_refused == false)
	{
		m_inspectedAhead = m_socket->bytesAvailable();
	}
}



bool WebgateSocketGuard::scan(const QByteArray& data)
{
	qsizetype position = 0;
	while (position < data.size())
	{
		if (m_state == State::Body)
		{
			const auto taken = qMin<qint64>(m_remainingBody, data.size() - position);
			m_remainingBody -= taken;
			position += taken;
			if (m_remainingBody == 0)
			{
				m_state = State::Headers;
			}
			continue;
		}

		// the end marker may straddle two arrivals: search from where it could begin
		const auto searchFrom = qMax<qsizetype>(0, m_headers.size() - (HeaderEnd.size() - 1));
		const auto keep = qMin<qint64>(data.size() - position, MaximumHeaderSize + 1 - m_headers.size());
		m_headers.append(data.constData() + position, keep);
		const auto end = m_headers.indexOf(HeaderEnd, searchFrom);
		if (end < 0)
		{
			if (m_headers.size() > MaximumHeaderSize)
			{
				refuse(431, QByteArrayLiteral("Request Header Fields Too Large"));
				return false;
			}
			position += keep;
			continue;
		}

		const auto headerBytes = end + HeaderEnd.size();
		position += headerBytes - (m_headers.size() - keep);
		m_headers.truncate(headerBytes);
		if (parseHeaders() == false)
		{
			return false;
		}
		m_headers.clear();
		m_state = m_remainingBody > 0 ? State::Body : State::Headers;
	}

	return true;
}



bool WebgateSocketGuard::parseHeaders()
{
	qint64 contentLength = 0;
	bool haveContentLength = false;

	const auto lines = m_headers.split('\n');
	for (int i = 1; i < lines.size(); ++i)
	{
		const auto line = lines[i].trimmed();
		const auto colon = line.indexOf(':');
		if (colon <= 0)
		{
			continue;
		}
		const auto name = line.left(colon).trimmed().toLower();
		const auto value = line.mid(colon + 1).trimmed();

		if (name == "transfer-encoding")
		{
			// a body of unknown length would escape the size bound
			refuse(411, QByteArrayLiteral("Length Required"));
			return false;
		}
		if (name == "content-length")
		{
			bool ok = false;
			const auto length = value.toLongLong(&ok);
			if (ok == false || length < 0 || (haveContentLength && length != contentLength))
			{
				refuse(400, QByteArrayLiteral("Bad Request"));
				return false;
			}
			contentLength = length;
			haveContentLength = true;
		}
	}

	if (contentLength > MaximumBodySize)
	{
		qWarning() << "refusing a request body of" << contentLength << "bytes from" << m_socket->peerAddress();
		refuse(413, QByteArrayLiteral("Payload Too Large"));
		return false;
	}

	m_remainingBody = contentLength;
	return true;
}



void WebgateSocketGuard::refuse(int status, const QByteArray& reason)
{
	m_refused = true;
	m_idleTimer.stop();

	// the engine sees nothing of this socket any more
	disconnect(m_socket, &QTcpSocket::readyRead, m_engine, nullptr);

	const auto body = reason + '\n';
	m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
					"Content-Type: text/plain\r\n"
					"Content-Length: " + QByteArray::number(body.size()) + "\r\n"
					"Connection: close\r\n\r\n" + body);
	m_socket->flush();

	// reading on lets the client see the answer instead of a reset; the time is bounded
	QTimer::singleShot(DrainTimeout, m_socket, [socket = m_socket]() { socket->abort(); });
	drain();
}



void WebgateSocketGuard::drain()
{
	if (m_socket->isTransactionStarted())
	{
		m_socket->commitTransaction();
	}
	m_socket->skip(m_socket->bytesAvailable());
}



void WebgateSocketGuard::checkIdle()
{
	if (m_pendingResponses == 0 && m_refused == false)
	{
		m_socket->abort();
	}
}
