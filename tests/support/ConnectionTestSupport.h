// Peers of the console connection tests: test-vnc-server and test-talvo-relay processes, key fixtures.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "AuthenticationCredentials.h"
#include "RfbTestSupport.h"
#include "TalvoCore.h"
#include "TestVncPattern.h"
#include "VncConnection.h"
#include "crypto/Crypto.h"

namespace ConnectionTestSupport {

constexpr int ProcessTimeout = 20000;
constexpr int ServerStartAttempts = 5;
constexpr int PatternWidth = 203;
constexpr int PatternHeight = 150;
// the relay sends back a feature message with this command, adding this argument
constexpr int EchoCommand = 77;
constexpr int EchoArgument = 99;
// makes the relay send a server message of an unknown type
constexpr int UnknownMessageCommand = 78;

inline QString testProgram(const QString& name)
{
	return qEnvironmentVariable("TALVO_BUILD_DIR") + QStringLiteral("/tests/bin/") + name;
}

// Ends a running connection, deleted at once or by stopAndDeleteLater(), and returns how long it took until it
// was gone; -1 when it was not gone within the time-out.
qint64 timeToEnd(VncConnection* connection, bool deleteDirectly, int timeout);

inline quint16 freeLoopbackPort()
{
	return quint16(RfbTestSupport::freePort());
}

// Whether every pixel of the image is the test pattern's.
bool showsTestPattern(const QImage& image, QString* mismatch = nullptr);



// A child process that prints "listening on PORT" once it serves; ended with the test.
class PeerProcess
{
public:
	PeerProcess() = default;
	PeerProcess(const PeerProcess&) = delete;
	PeerProcess& operator=(const PeerProcess&) = delete;

	~PeerProcess()
	{
		stop();
	}

	void stop();

	quint16 port() const
	{
		return m_port;
	}

	// Every line the process printed after "listening on".
	QStringList lines();

	bool hasLine(const QString& line)
	{
		return lines().contains(line);
	}

protected:
	bool startProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

	void readLines();

	QProcess m_process;
	quint16 m_port{0};
	QStringList m_lines;

};



class TestVncServer : public PeerProcess
{
public:
	bool start(bool animated = false, QSize size = QSize(PatternWidth, PatternHeight));

	// Before start: the server records the input it receives in this file and takes size
	// requests from a file beside it.
	void setRecordFile(const QString& file)
	{
		m_recordFile = file;
	}

	// Asks the running server for a new screen size; it prints "resized to WIDTHxHEIGHT" when done.
	bool requestSize(QSize size);

private:
	QString resizeRequestFile() const
	{
		return m_recordFile + QStringLiteral(".resize");
	}

	QString m_recordFile;

};



class TestRelay : public PeerProcess
{
public:
	bool start(quint16 upstreamPort, const QStringList& options, const QByteArray& token = {},
			   const QByteArray& logonPassword = {});

	// A relay that lets in consoles presenting a fresh token, which this process's consoles are given.
	bool startForToken(quint16 upstreamPort);

	// Feature messages the relay got from consoles, as "UID COMMAND".
	QStringList featureMessages();

};



// Key pairs made once per test run; 2048 bits keep the tests fast.
class KeyFixture
{
public:
	bool create();

	const Crypto::PrivateKey& key() const
	{
		return m_key;
	}

	const Crypto::PrivateKey& foreignKey() const
	{
		return m_foreignKey;
	}

	QString publicKeyFile() const
	{
		return m_directory.path() + QStringLiteral("/public_key.pem");
	}

private:
	QTemporaryDir m_directory;
	Crypto::PrivateKey m_key;
	Crypto::PrivateKey m_foreignKey;

};

}
