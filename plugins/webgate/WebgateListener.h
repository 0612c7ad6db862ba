// A listening socket server that hands each new client to a check before the HTTP engine takes it.
#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

template<class Server>
class WebgateListener : public Server
{
public:
	// false closes the client at once
	using Admission = std::function<bool(QTcpSocket*)>;

	WebgateListener(const Admission& admission, QObject* parent) :
		Server(parent),
		m_admission(admission)
	{
	}

	QTcpSocket* nextPendingConnection() override
	{
		while (auto* socket = Server::nextPendingConnection())
		{
			if (m_admission(socket))
			{
				return socket;
			}
			socket->abort();
			socket->deleteLater();
		}
		return nullptr;
	}

private:
	const Admission m_admission;

};
