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
inline qint64 timeToEnd(VncConnection* connection, bool deleteDirectly, int timeout)
{
	QSignalSpy destroyed(connection, &QObject::destroyed);
	QElapsedTimer timer;
	timer.start();
	if (deleteDirectly)
	{
		delete connection;
	}
	else
	{
		connection->stopAndDeleteLater();
		destroyed.wait(timeout);
	}
	return destroyed.count() == 1 ? timer.elapsed() : -1;
}

inline quint16 freeLoopbackPort()
{
	return quint16(RfbTestSupport::freePort());
}

// Whether every pixel of the image is the test pattern's.
inline bool showsTestPattern(const QImage& image, QString* mismatch = nullptr)
{
	if (image.width() != PatternWidth || image.height() != PatternHeight)
	{
		if (mismatch)
		{
			*mismatch = QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
		}
		return false;
	}

	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = 0; x < image.width(); ++x)
		{
			const auto expected = TestVncPattern::pixel(x, y, PatternWidth);
			const auto actual = image.pixel(x, y);
			if (qRed(actual) != expected.red || qGreen(actual) != expected.green || qBlue(actual) != expected.blue)
			{
				if (mismatch)
				{
					*mismatch = QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(actual, 8, 16);
				}
				return false;
			}
		}
	}

	return true;
}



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

	void stop()
	{
		if (m_process.state() != QProcess::NotRunning)
		{
			m_process.terminate();
			if (m_process.waitForFinished(ProcessTimeout) == false)
			{
				m_process.kill();
				m_process.waitForFinished(ProcessTimeout);
			}
		}
	}

	quint16 port() const
	{
		return m_port;
	}

	// Every line the process printed after "listening on".
	QStringList lines()
	{
		readLines();
		return m_lines;
	}

	bool hasLine(const QString& line)
	{
		return lines().contains(line);
	}

protected:
	bool startProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
	{
		m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
		m_process.setProcessEnvironment(environment);
		m_process.start(program, arguments);
		if (m_process.waitForStarted(ProcessTimeout) == false)
		{
			qWarning() << "could not start" << program;
			return false;
		}

		const bool ready = QTest::qWaitFor([this]() {
			return m_process.canReadLine() || m_process.state() == QProcess::NotRunning;
		}, ProcessTimeout);
		const auto line = QString::fromUtf8(m_process.readLine()).trimmed();
		if (ready == false || line.startsWith(QLatin1String("listening on ")) == false)
		{
			m_process.waitForFinished(ProcessTimeout);
			return false;
		}

		m_port = quint16(line.section(QLatin1Char(' '), 2).toUInt());
		return m_port > 0;
	}

	void readLines()
	{
		while (m_process.canReadLine())
		{
			m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
		}
	}

	QProcess m_process;
	quint16 m_port{0};
	QStringList m_lines;

};



class TestVncServer : public PeerProcess
{
public:
	bool start(bool animated = false, QSize size = QSize(PatternWidth, PatternHeight))
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		if (animated)
		{
			environment.insert(QStringLiteral("TEST_VNC_SERVER_ANIMATE"), QStringLiteral("1"));
		}
		if (m_recordFile.isEmpty() == false)
		{
			environment.insert(QStringLiteral("TEST_VNC_SERVER_RECORD"), m_recordFile);
			environment.insert(QStringLiteral("TEST_VNC_SERVER_RESIZE"), resizeRequestFile());
		}

		for (int attempt = 0; attempt < ServerStartAttempts; ++attempt)
		{
			// a port that was free a moment ago; another process may take it first, then try again
			const auto port = freeLoopbackPort();
			if (startProcess(testProgram(QStringLiteral("test-vnc-server")),
							 {QString::number(port), QString::number(size.width()), QString::number(size.height())},
							 environment))
			{
				return true;
			}
		}
		return false;
	}

	// Before start: the server records the input it receives in this file and takes size
	// requests from a file beside it.
	void setRecordFile(const QString& file)
	{
		m_recordFile = file;
	}

	// Asks the running server for a new screen size; it prints "resized to WIDTHxHEIGHT" when done.
	bool requestSize(QSize size)
	{
		const auto pending = resizeRequestFile() + QStringLiteral(".new");
		QFile request(pending);
		if (m_recordFile.isEmpty() || request.open(QFile::WriteOnly | QFile::Truncate) == false ||
			request.write(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toUtf8()) < 0)
		{
			return false;
		}
		request.close();
		// whole or not at all: the server polls for the file
		return QFile::rename(pending, resizeRequestFile());
	}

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
			   const QByteArray& logonPassword = {})
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("TEST_RELAY_TOKEN"), QString::fromLatin1(token.toHex()));
		environment.insert(QStringLiteral("TEST_RELAY_LOGON_PASSWORD"), QString::fromUtf8(logonPassword));
		return startProcess(testProgram(QStringLiteral("test-talvo-relay")),
							QStringList{QString::number(upstreamPort)} + options, environment);
	}

	// A relay that lets in consoles presenting a fresh token, which this process's consoles are given.
	bool startForToken(quint16 upstreamPort)
	{
		const auto token = Crypto::randomBytes(AuthenticationCredentials::TokenSize);
		if (start(upstreamPort, {QStringLiteral("--types"), QStringLiteral("5")}, token) == false)
		{
			return false;
		}
		AuthenticationCredentials credentials;
		credentials.setToken(token);
		TalvoCore::authenticationCredentials() = credentials;
		return true;
	}

	// Feature messages the relay got from consoles, as "UID COMMAND".
	QStringList featureMessages()
	{
		QStringList messages;
		for (const auto& line : lines())
		{
			if (line.startsWith(QLatin1String("feature ")))
			{
				messages.append(line.mid(8));
			}
		}
		return messages;
	}

};



// Key pairs made once per test run; 2048 bits keep the tests fast.
class KeyFixture
{
public:
	bool create()
	{
		m_key = Crypto::PrivateKey::generate(2048);
		m_foreignKey = Crypto::PrivateKey::generate(2048);
		return m_directory.isValid() && m_key.isNull() == false && m_foreignKey.isNull() == false &&
			   m_key.toPublicKey().toPEMFile(publicKeyFile());
	}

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
