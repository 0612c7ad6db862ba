// Helpers of the feature routing and worker link tests: ports, a server stand-in and a recording provider.
#pragma once

#include <QIODevice>
#include <QPointer>
#include <QTcpServer>

#include <cerrno>
#include <signal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "FeatureMessage.h"
#include "FeatureProviderInterface.h"
#include "MessageContext.h"
#include "PluginInterface.h"
#include "RfbTestSupport.h"
#include "TalvoServerInterface.h"

namespace FeatureTestSupport {

// Arguments the test worker adds to each message it sends back.
constexpr int EchoMarkerArgument = 100;
constexpr int ProcessIdArgument = 101;

inline quint16 freeLoopbackPort()
{
	return quint16(RfbTestSupport::freePort());
}

// A loopback port that refuses connections for as long as this lives: bound, never listening, and
// without the address reuse option, so no other process can start listening on it meanwhile.
class RefusingLoopbackPort
{
public:
	RefusingLoopbackPort() :
		m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
	{
		sockaddr_in address{};
		address.sin_family = AF_INET;
		address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		socklen_t length = sizeof(address);
		if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
			::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
		{
			m_port = ntohs(address.sin_port);
		}
	}

	~RefusingLoopbackPort()
	{
		if (m_socket >= 0)
		{
			::close(m_socket);
		}
	}

	RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
	RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;

	// 0 when no port could be bound
	quint16 port() const
	{
		return m_port;
	}

private:
	int m_socket;
	quint16 m_port{0};
};

inline QString testWorkerProgram()
{
	return qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/test-worker");
}

inline bool processExists(qint64 processId)
{
	return processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno != ESRCH);
}

}


// Stands in for the server program: hands out the worker manager and records what goes to consoles.
class TestServer : public TalvoServerInterface
{
	Q_OBJECT
public:
	struct Reply
	{
		QPointer<QIODevice> ioDevice;
		bool hadIoDevice;
		FeatureMessage message;
	};

	using TalvoServerInterface::TalvoServerInterface;

	void setFeatureWorkerManager(FeatureWorkerManager* featureWorkerManager)
	{
		m_featureWorkerManager = featureWorkerManager;
	}

	FeatureWorkerManager& featureWorkerManager() override
	{
		return *m_featureWorkerManager;
	}

	bool sendFeatureMessageReply(const MessageContext& context, const FeatureMessage& message) override
	{
		m_replies.append({context.ioDevice(), context.ioDevice() != nullptr, message});
		return context.ioDevice() != nullptr;
	}

	int vncPortWithoutOffset() const override
	{
		return 11100;
	}

	void setMinimumFramebufferUpdateInterval(const MessageContext& context, int interval) override
	{
		Q_UNUSED(context)
		m_minimumFramebufferUpdateIntervals.append(interval);
	}

	QList<Reply> m_replies;
	QList<int> m_minimumFramebufferUpdateIntervals;

private:
	FeatureWorkerManager* m_featureWorkerManager{nullptr};

};


// A provider that writes every call into a shared log and keeps the messages it got from workers.
class RecordingProvider : public QObject, public FeatureProviderInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(FeatureProviderInterface PluginInterface)
public:
	RecordingProvider(const QString& name, Plugin::Uid uid, const FeatureList& features, QStringList* log) :
		m_name(name),
		m_uid(uid),
		m_features(features),
		m_log(log)
	{
	}

	Plugin::Uid uid() const override
	{
		return m_uid;
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 0);
	}

	QString name() const override
	{
		return m_name;
	}

	QString description() const override
	{
		return m_name;
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Brantholm");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	Feature::Uid metaFeatureUid(Feature::Uid featureUid) const override
	{
		return m_metaFeatures.value(featureUid);
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override
	{
		record(QStringLiteral("control %1 %2 %3 %4")
				   .arg(featureUid.toString()).arg(int(operation)).arg(arguments.size())
				   .arg(computerControlInterfaces.size()));
		return m_refused.contains(featureUid) == false;
	}

	bool handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
							  const FeatureMessage& message) override
	{
		Q_UNUSED(computerControlInterface)
		record(QStringLiteral("console %1").arg(message.command()));
		return true;
	}

	bool handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
							  const FeatureMessage& message) override
	{
		Q_UNUSED(server)
		Q_UNUSED(messageContext)
		record(QStringLiteral("server %1").arg(message.command()));
		return true;
	}

	bool handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message) override
	{
		Q_UNUSED(server)
		record(QStringLiteral("from worker %1").arg(message.command()));
		m_messagesFromWorkers.append(message);
		return true;
	}

	void sendAsyncFeatureMessages(TalvoServerInterface& server, const MessageContext& messageContext) override
	{
		Q_UNUSED(server)
		Q_UNUSED(messageContext)
		record(QStringLiteral("async"));
	}

	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override
	{
		Q_UNUSED(worker)
		record(QStringLiteral("worker %1").arg(message.command()));
		return true;
	}

	bool isFeatureRunning(TalvoServerInterface& server, Feature::Uid featureUid) const override
	{
		Q_UNUSED(server)
		return m_runningFeatures.contains(featureUid);
	}

	QMap<Feature::Uid, Feature::Uid> m_metaFeatures;
	// features whose control this provider refuses
	FeatureUidList m_refused;
	FeatureUidList m_runningFeatures;
	QList<FeatureMessage> m_messagesFromWorkers;

private:
	void record(const QString& entry)
	{
		if (m_log)
		{
			m_log->append(m_name + QLatin1Char(':') + entry);
		}
	}

	const QString m_name;
	const Plugin::Uid m_uid;
	const FeatureList m_features;
	QStringList* m_log;

};
