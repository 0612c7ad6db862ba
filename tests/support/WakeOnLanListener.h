// A listener on UDP port 9 inside a student's namespace that notes each datagram with its destination
// address, and the rig around it for the tests that send Wake-on-LAN packets: a sender's namespace whose only
// link is the rig's bridge, so no broadcast leaves the rig.
#pragma once

#include <unistd.h>

#include <QProcess>
#include <QTest>

#include <memory>
#include <tuple>

#include "RfbTestSupport.h"
#include "StudentNamespace.h"

class WakeOnLanListener
{
public:
	static constexpr int Timeout = 20000;

	WakeOnLanListener() = default;

	~WakeOnLanListener()
	{
		m_process.kill();
		m_process.waitForFinished();
	}

	WakeOnLanListener(const WakeOnLanListener&) = delete;
	WakeOnLanListener& operator=(const WakeOnLanListener&) = delete;

	// true once it listens; the error output of the listener otherwise
	bool start(const StudentRig::Student& student, QByteArray* error)
	{
		m_process.setProcessChannelMode(QProcess::SeparateChannels);
		m_process.start(student.launcher().first(), student.launcher().mid(1) +
							QStringList{RfbTestSupport::pythonProgram(), QStringLiteral("-u"), QStringLiteral("-c"),
										QString::fromUtf8(Script)});
		if (m_process.waitForStarted() == false)
		{
			*error = m_process.errorString().toUtf8();
			return false;
		}
		std::ignore = QTest::qWaitFor([this]() {
			m_output += m_process.readAllStandardOutput();
			return m_output.contains("listening\n") || m_process.state() != QProcess::Running;
		}, Timeout);
		if (m_output.contains("listening\n") == false)
		{
			*error = m_process.readAllStandardError();
			return false;
		}
		m_output.clear();
		return true;
	}

	// Waits for at least that many datagrams and takes all received, each as "DESTINATION HEX".
	QList<QByteArray> takeDatagrams(int count)
	{
		QList<QByteArray> lines;
		// fewer lines than asked for show in the comparison that follows
		std::ignore = QTest::qWaitFor([&]() {
			m_output += m_process.readAllStandardOutput();
			lines = m_output.split('\n');
			lines.removeAll({});
			return lines.size() >= count;
		}, Timeout);
		m_output.clear();
		return lines;
	}

	// The magic packet for the six address bytes given in hex, in hex.
	static QByteArray packetHex(const QByteArray& mac)
	{
		QByteArray packet(6, char(0xff));
		for (int i = 0; i < 16; ++i)
		{
			packet += QByteArray::fromHex(mac);
		}
		return packet.toHex();
	}

private:
	static constexpr auto Script = R"(
import socket, struct, sys
IP_PKTINFO = 8
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
s.bind(("0.0.0.0", 9))
print("listening", flush=True)
while True:
    data, ancillary, flags, sender = s.recvmsg(2048, 256)
    destination = "?"
    for level, kind, value in ancillary:
        if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
            destination = socket.inet_ntoa(value[8:12])
    print(destination, data.hex(), flush=True)
)";

	QProcess m_process;
	QByteArray m_output;

};


class WakeOnLanRig
{
public:
	enum class Result
	{
		Ready,
		Skipped, // this machine cannot hold the rig: error() says why
		Failed
	};

	Result setUp()
	{
		if (::geteuid() != 0)
		{
			m_error = QStringLiteral("the students' namespaces need root");
			return Result::Skipped;
		}
		m_bridge = std::make_unique<StudentRig::Bridge>();
		if (m_bridge->isValid() == false)
		{
			m_error = m_bridge->error();
			return Result::Skipped;
		}
		m_sender = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		m_receiver = std::make_unique<StudentRig::Student>(*m_bridge, 1);
		QByteArray listenerError;
		if (m_sender->isValid() == false || m_receiver->isValid() == false ||
			m_sender->addDefaultRoute(*m_bridge, &m_error) == false || m_listener.start(*m_receiver, &listenerError) == false)
		{
			m_error += m_sender->error() + m_receiver->error() + QString::fromUtf8(listenerError);
			return Result::Failed;
		}
		return Result::Ready;
	}

	const QString& error() const
	{
		return m_error;
	}

	const StudentRig::Bridge& bridge() const
	{
		return *m_bridge;
	}

	// where the packets come from
	const StudentRig::Student& sender() const
	{
		return *m_sender;
	}

	WakeOnLanListener& listener()
	{
		return m_listener;
	}

	// What the listener notes of one address's packets: the limited broadcast first, then the bridge's subnet
	// broadcast.
	QList<QByteArray> datagrams(const QByteArray& mac) const
	{
		const auto packet = WakeOnLanListener::packetHex(mac);
		const auto subnetBroadcast = m_bridge->hostAddress().section(QLatin1Char('.'), 0, 2).toUtf8() + ".255 ";
		return {"255.255.255.255 " + packet, subnetBroadcast + packet};
	}

private:
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_sender;
	std::unique_ptr<StudentRig::Student> m_receiver;
	WakeOnLanListener m_listener;
	QString m_error;

};
