// Runs a real talvo-server with the test VNC server plugin in a sandbox, and a scripted console for it.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <memory>

#include "CryptoCore.h"
#include "FeatureMessage.h"
#include "RfbTestSupport.h"
#include "SharedTemporaryDir.h"
#include "VariantArrayMessage.h"
#include "crypto/Crypto.h"

namespace ServerTest {

constexpr int StartTimeout = 30000;
constexpr int ReadTimeout = 15000;
constexpr int StopTimeout = 10000;
// the refused console is closed by the server 10 s after the refusal
constexpr int RefusalCloseTimeout = 20000;

const QString TestPluginUid = QStringLiteral("{5b1c6f9e-2d4a-4c1b-9e3f-7a0d8c2e4b61}");
const QString ForeignVncServerPluginUid = QStringLiteral("{67dfc1c1-8f37-4539-a298-16e74e34fd8b}");

enum class Method {
	Logon = 0,
	KeyFile = 1
};

enum AuthType {
	KeyFileAuth = 3,
	LogonAuth = 4,
	TokenAuth = 5
};

// A talvo-server process with its own configuration, key and log directories and ports.
class ServerRun
{
public:
	ServerRun();

	~ServerRun()
	{
		stop();
	}

	ServerRun(const ServerRun&) = delete;
	ServerRun& operator=(const ServerRun&) = delete;

	void setValue(const QString& key, const QVariant& value);

	QString configurationFile() const
	{
		return m_dir.filePath(QStringLiteral("etc/Quessa Ixo/Lumeno.conf"));
	}

	// Listens on that port instead, as the computers of a room all do, each on its own address.
	void setServerPort(int port);

	// Runs a copy of talvo-server with only the named files of the plugin directory beside it.
	bool useProgramWithPlugins(const QStringList& pluginFiles);

	// Session workers run as the session's user. When the build sits in a folder that user cannot enter, the
	// server runs from copies of the programs, plugins and library that every user may reach.
	bool useProgramsEveryUserMayRun();

	// Standard error goes to the test's own by default.
	void setProcessChannelMode(QProcess::ProcessChannelMode mode)
	{
		m_channelMode = mode;
	}

	void setJsonArray(const QString& key, const QJsonArray& array);

	// The server relays a VNC server that runs apart from it, through the foreign VNC server plugin; the
	// password is stored encrypted with a key file of the run's own, as the configurator stores it.
	bool useForeignVncServer(int port, const QByteArray& password);

	void setMethod(Method method)
	{
		setValue(QStringLiteral("Authentication/Method"), int(method));
	}

	// Installs the public half under the key name; returns the private half.
	Crypto::PrivateKey installKey(const QString& name);

	// a key pair made once serves every server of a run
	bool installPublicKey(const QString& name, const Crypto::PrivateKey& key);

	// Starts the process and waits for its ports.
	bool start();

	// Starts the process without waiting for anything it does.
	bool launch();

	void stop();

	void setEnvironment(const QString& name, const QString& value)
	{
		m_environment[name] = value;
	}

	// A program that runs the server in its place and keeps its process, such as "ip netns exec NAME".
	void setLauncher(const QStringList& launcher)
	{
		m_launcher = launcher;
	}

	QByteArray log() const;

	// What the server's workers for the feature logged, all of them in one.
	QByteArray workerLog(const QString& featureUid) const;

	// Waits until the server's log holds the text.
	bool waitForLog(const QByteArray& text, int timeout = ReadTimeout);

	QString logDirectory() const
	{
		return m_dir.filePath(QStringLiteral("logs"));
	}

	QString publicKeyDirectory() const
	{
		return m_dir.filePath(QStringLiteral("keys/public"));
	}

	int serverPort() const
	{
		return m_serverPort;
	}

	int vncPort() const
	{
		return m_vncPort;
	}

	int workerPort() const
	{
		return m_workerPort;
	}

	QProcess& process()
	{
		return m_process;
	}

private:
	static int distinctFreePort(const QList<int>& taken);

	QTemporaryDir m_dir;
	QProcess m_process;
	QMap<QString, QString> m_environment;
	QProcess::ProcessChannelMode m_channelMode{QProcess::ForwardedErrorChannel};
	QString m_program;
	std::unique_ptr<SharedTemporaryDir> m_sharedPrograms;
	QStringList m_launcher;
	int m_serverPort{0};
	int m_vncPort{0};
	int m_workerPort{0};
	bool m_ownVncServer{true};

};


// A console speaking the server's handshake over a blocking socket.
class Console
{
public:
	// To host, from the source address when one is given (another address of 127.0.0.0/8 is another host).
	bool connectTo(int port, const QHostAddress& source = {}, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost));

	QTcpSocket& socket()
	{
		return m_socket;
	}

	bool readExactly(qint64 size, QByteArray& data, int timeout = ReadTimeout);

	// Version exchange and the choice of the security type; returns the offered authentication types.
	bool negotiate(QList<int>& authTypes);

	bool chooseAuthType(int authType, const QString& username);

	bool authenticateWithKey(const QString& keyName, const Crypto::PrivateKey& key, bool validSignature = true);

	bool sendToken(const QByteArray& token);

	bool receivePublicKey(Crypto::PublicKey& publicKey, int timeout = ReadTimeout);

	bool sendPassword(const Crypto::PublicKey& publicKey, const QString& password);

	bool receiveSecurityResult();

	// ClientInit; returns the ServerInit.
	bool initialize(QByteArray& serverInit);

	// The whole handshake with a key; returns the ServerInit.
	bool logOnWithKey(int port, const QString& keyName, const Crypto::PrivateKey& key, QByteArray& serverInit,
					  const QHostAddress& source = {}, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost));

	// The whole handshake with a token; returns the ServerInit.
	bool logOnWithToken(int port, const QByteArray& token, QByteArray& serverInit, const QHostAddress& source = {},
						const QHostAddress& host = QHostAddress(QHostAddress::LocalHost));

	void sendEncodings(const QList<qint32>& encodings);

	void requestUpdate(bool incremental, quint16 width, quint16 height);

	// Reads server messages until a framebuffer update of raw rectangles arrived; feature messages
	// in between are collected. Returns the pixels of the rectangles in arrival order.
	bool readRawUpdate(QByteArray& pixels, QList<QVariantList>* featureMessages = nullptr, int timeout = ReadTimeout);

	// Sends a feature message as a console does, whatever the console side of its feature would filter.
	bool sendFeatureMessage(const FeatureMessage& message)
	{
		return message.sendAsRfbMessage(&m_socket) && m_socket.flush();
	}

	// The rest of a feature message after its type byte: uid, command, arguments.
	bool readFeatureMessage(QVariantList& values);

	bool receive(VariantArrayMessage& message, int timeout = ReadTimeout);

	// Whether the server closes the connection within the time, whatever it still sends.
	bool waitForClose(int timeout = ReadTimeout);

private:
	QTcpSocket m_socket;

};

}
