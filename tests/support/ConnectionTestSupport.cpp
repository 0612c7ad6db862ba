// The bodies of ConnectionTestSupport.h, compiled once for every test that includes it.
#include "ConnectionTestSupport.h"

namespace ConnectionTestSupport {

qint64 timeToEnd(VncConnection* connection, bool deleteDirectly, int timeout)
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

bool showsTestPattern(const QImage& image, QString* mismatch)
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

void PeerProcess::stop()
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

QStringList PeerProcess::lines()
{
	readLines();
	return m_lines;
}

bool PeerProcess::startProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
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

void PeerProcess::readLines()
{
	while (m_process.canReadLine())
	{
		m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
	}
}

bool TestVncServer::start(bool animated, QSize size)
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

bool TestVncServer::requestSize(QSize size)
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

bool TestRelay::start(quint16 upstreamPort, const QStringList& options, const QByteArray& token,
	const QByteArray& logonPassword)
{
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QStringLiteral("TEST_RELAY_TOKEN"), QString::fromLatin1(token.toHex()));
	environment.insert(QStringLiteral("TEST_RELAY_LOGON_PASSWORD"), QString::fromUtf8(logonPassword));
	return startProcess(testProgram(QStringLiteral("test-talvo-relay")),
						QStringList{QString::number(upstreamPort)} + options, environment);
}

bool TestRelay::startForToken(quint16 upstreamPort)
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

QStringList TestRelay::featureMessages()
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

bool KeyFixture::create()
{
	m_key = Crypto::PrivateKey::generate(2048);
	m_foreignKey = Crypto::PrivateKey::generate(2048);
	return m_directory.isValid() && m_key.isNull() == false && m_foreignKey.isNull() == false &&
		   m_key.toPublicKey().toPEMFile(publicKeyFile());
}

}
