// A listener on UDP port 9 inside a student's namespace that notes each datagram with its destination
// address, for the tests that send Wake-on-LAN packets from another namespace of the rig.
#pragma once

#include <QProcess>
#include <QTest>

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
