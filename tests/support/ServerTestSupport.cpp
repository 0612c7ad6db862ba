// The bodies of ServerTestSupport.h, compiled once for every test that includes it.
#include "ServerTestSupport.h"

namespace ServerTest {

ServerRun::ServerRun()
{
	QDir root(m_dir.path());
	root.mkpath(QStringLiteral("etc/Quessa Ixo"));
	root.mkpath(QStringLiteral("home"));
	root.mkpath(QStringLiteral("logs"));
	root.mkpath(QStringLiteral("keys/public"));

	m_serverPort = RfbTestSupport::freePort();
	m_vncPort = distinctFreePort({m_serverPort});
	m_workerPort = distinctFreePort({m_serverPort, m_vncPort});

	setValue(QStringLiteral("Network/TalvoServerPort"), m_serverPort);
	setValue(QStringLiteral("Network/VncServerPort"), m_vncPort);
	setValue(QStringLiteral("Network/FeatureWorkerManagerPort"), m_workerPort);
	setValue(QStringLiteral("VncServer/Plugin"), TestPluginUid);
	setValue(QStringLiteral("Logging/LogFileDirectory"), logDirectory());
	setValue(QStringLiteral("Logging/LogToStdErr"), false);
	setValue(QStringLiteral("Logging/LogLevel"), 5);
	setValue(QStringLiteral("Authentication/PublicKeyBaseDir"), publicKeyDirectory());
	setValue(QStringLiteral("Authentication/PrivateKeyBaseDir"), m_dir.filePath(QStringLiteral("keys/private")));
	// no tray worker processes from the tests
	setValue(QStringLiteral("Service/HideTrayIcon"), true);
	setValue(QStringLiteral("Service/FailedAuthenticationNotifications"), false);
	setValue(QStringLiteral("Service/RemoteConnectionNotifications"), false);
}

void ServerRun::setValue(const QString& key, const QVariant& value)
{
	QSettings settings(configurationFile(), QSettings::IniFormat);
	settings.setValue(key, value);
}

void ServerRun::setServerPort(int port)
{
	m_serverPort = port;
	setValue(QStringLiteral("Network/TalvoServerPort"), port);
}

bool ServerRun::useProgramWithPlugins(const QStringList& pluginFiles)
{
	const QDir programs(m_dir.filePath(QStringLiteral("programs")));
	if (programs.mkpath(QStringLiteral("plugins")) == false ||
		QFile::copy(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-server"),
					programs.filePath(QStringLiteral("talvo-server"))) == false)
	{
		return false;
	}
	for (const auto& file : pluginFiles)
	{
		if (QFile::link(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/plugins/") + file,
						programs.filePath(QStringLiteral("plugins/") + file)) == false)
		{
			return false;
		}
	}
	m_program = programs.filePath(QStringLiteral("talvo-server"));
	return true;
}

bool ServerRun::useProgramsEveryUserMayRun()
{
	const QDir build(RfbTestSupport::buildDirectory());
	if (SharedTemporaryDir::enterableByEveryone(build.filePath(QStringLiteral("bin"))))
	{
		return true;
	}
	m_sharedPrograms = std::make_unique<SharedTemporaryDir>();
	QStringList files{QStringLiteral("tests/bin/talvo-server"), QStringLiteral("tests/bin/talvo-worker")};
	for (const auto& plugin : QDir(build.filePath(QStringLiteral("tests/bin/plugins"))).entryList({QStringLiteral("*.so")}, QDir::Files))
	{
		files.append(QStringLiteral("tests/bin/plugins/") + plugin);
	}
	for (const auto& library : QDir(build.filePath(QStringLiteral("lib"))).entryList(QDir::Files))
	{
		files.append(QStringLiteral("lib/") + library);
	}
	for (const auto& file : std::as_const(files))
	{
		if (m_sharedPrograms->copyAs(build.filePath(file), file).isEmpty())
		{
			return false;
		}
	}
	m_program = m_sharedPrograms->filePath(QStringLiteral("tests/bin/talvo-server"));
	return true;
}

void ServerRun::setJsonArray(const QString& key, const QJsonArray& array)
{
	const auto wrapped = QJsonDocument(QJsonObject{{QStringLiteral("a"), array}}).toJson(QJsonDocument::Compact);
	setValue(key, QStringLiteral("@JsonValue(%1)").arg(QString::fromLatin1(wrapped.toBase64())));
}

bool ServerRun::useForeignVncServer(int port, const QByteArray& password)
{
	const auto keyFile = m_dir.filePath(QStringLiteral("keys/default-key.pem"));
	if (Crypto::PrivateKey::generate(2048).toPEMFile(keyFile) == false)
	{
		return false;
	}
	const auto encrypted = CryptoCore(keyFile).encryptPassword(CryptoCore::PlaintextPassword(password));
	if (encrypted.isEmpty())
	{
		return false;
	}
	setValue(QStringLiteral("Authentication/DefaultKeyFile"), keyFile);
	setValue(QStringLiteral("VncServer/Plugin"), ForeignVncServerPluginUid);
	setValue(QStringLiteral("ForeignVncServer/ServerPort"), port);
	setValue(QStringLiteral("ForeignVncServer/Password"), encrypted);
	m_ownVncServer = false;
	return true;
}

Crypto::PrivateKey ServerRun::installKey(const QString& name)
{
	const auto key = Crypto::PrivateKey::generate(2048);
	installPublicKey(name, key);
	return key;
}

bool ServerRun::installPublicKey(const QString& name, const Crypto::PrivateKey& key)
{
	return QDir(publicKeyDirectory()).mkpath(name) &&
		   key.toPublicKey().toPEMFile(publicKeyDirectory() + QLatin1Char('/') + name + QStringLiteral("/key"));
}

bool ServerRun::start()
{
	if (launch() == false)
	{
		return false;
	}

	const QDeadlineTimer deadline(StartTimeout);
	while (deadline.hasExpired() == false && m_process.state() == QProcess::Running)
	{
		if (RfbTestSupport::listensOn(m_process.processId(), m_serverPort) &&
			(m_ownVncServer == false || RfbTestSupport::listensOn(m_process.processId(), m_vncPort)))
		{
			return true;
		}
		m_process.waitForFinished(10);
	}
	return false;
}

bool ServerRun::launch()
{
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.filePath(QStringLiteral("etc")));
	environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
	environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/.local/share")));
	environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
	environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
	environment.remove(QStringLiteral("TALVO_SESSION_ID"));
	environment.remove(QStringLiteral("TALVO_LOG_LEVEL"));
	for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
	{
		environment.insert(it.key(), it.value());
	}

	m_process.setProcessEnvironment(environment);
	m_process.setProcessChannelMode(m_channelMode);
	const auto program = m_program.isEmpty() ? RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/talvo-server")
											 : m_program;
	if (m_launcher.isEmpty())
	{
		m_process.start(program, {});
	}
	else
	{
		m_process.start(m_launcher.first(), m_launcher.mid(1) + QStringList{program});
	}
	return m_process.waitForStarted(StartTimeout);
}

void ServerRun::stop()
{
	if (m_process.state() != QProcess::NotRunning)
	{
		m_process.terminate();
		if (m_process.waitForFinished(StopTimeout) == false)
		{
			m_process.kill();
			m_process.waitForFinished(StopTimeout);
		}
	}
}

QByteArray ServerRun::log() const
{
	QFile file(QDir(logDirectory()).filePath(QStringLiteral("Lumeno Server.log")));
	file.open(QFile::ReadOnly);
	return file.readAll();
}

QByteArray ServerRun::workerLog(const QString& featureUid) const
{
	const QDir logs(logDirectory());
	const auto pattern = QStringLiteral("*%1*.log").arg(QUuid::fromString(featureUid).toString(QUuid::WithoutBraces));
	QByteArray text;
	for (const auto& name : logs.entryList({pattern}, QDir::Files))
	{
		QFile file(logs.filePath(name));
		if (file.open(QFile::ReadOnly))
		{
			text += file.readAll();
		}
	}
	return text;
}

bool ServerRun::waitForLog(const QByteArray& text, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (deadline.hasExpired() == false)
	{
		if (log().contains(text))
		{
			return true;
		}
		QThread::msleep(20);
	}
	return false;
}

int ServerRun::distinctFreePort(const QList<int>& taken)
{
	for (int attempt = 0; attempt < RfbTestSupport::PortAttempts; ++attempt)
	{
		const auto port = RfbTestSupport::freePort();
		if (taken.contains(port) == false)
		{
			return port;
		}
	}
	return 0;
}

bool Console::connectTo(int port, const QHostAddress& source, const QHostAddress& host)
{
	if (source.isNull() == false && m_socket.bind(source) == false)
	{
		return false;
	}
	m_socket.connectToHost(host, quint16(port));
	return m_socket.waitForConnected(ReadTimeout);
}

bool Console::readExactly(qint64 size, QByteArray& data, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (m_socket.bytesAvailable() < size)
	{
		if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
		{
			if (m_socket.bytesAvailable() >= size)
			{
				break;
			}
			return false;
		}
		m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
	}
	data = m_socket.read(size);
	return data.size() == size;
}

bool Console::negotiate(QList<int>& authTypes)
{
	QByteArray data;
	if (readExactly(12, data) == false || data != "RFB 003.008\n")
	{
		return false;
	}
	m_socket.write("RFB 003.008\n");

	if (readExactly(2, data) == false || data != QByteArray("\x01\x28", 2))
	{
		return false;
	}
	m_socket.write(QByteArray(1, char(40)));

	VariantArrayMessage offer(&m_socket);
	if (receive(offer) == false)
	{
		return false;
	}
	const auto count = offer.read().toInt();
	for (int i = 0; i < count; ++i)
	{
		authTypes.append(offer.read().toInt());
	}
	return true;
}

bool Console::chooseAuthType(int authType, const QString& username)
{
	VariantArrayMessage choice(&m_socket);
	choice.write(authType).write(username);
	if (choice.send() == false)
	{
		return false;
	}
	m_socket.flush();

	VariantArrayMessage acknowledgement(&m_socket);
	return receive(acknowledgement);
}

bool Console::authenticateWithKey(const QString& keyName, const Crypto::PrivateKey& key, bool validSignature)
{
	VariantArrayMessage challengeMessage(&m_socket);
	if (receive(challengeMessage) == false)
	{
		return false;
	}
	auto challenge = challengeMessage.read().toByteArray();
	if (validSignature == false)
	{
		challenge[0] = char(challenge.at(0) ^ 0x55);
	}

	VariantArrayMessage response(&m_socket);
	response.write(keyName).write(key.signMessage(challenge));
	return response.send();
}

bool Console::sendToken(const QByteArray& token)
{
	VariantArrayMessage tokenMessage(&m_socket);
	tokenMessage.write(token);
	return tokenMessage.send();
}

bool Console::receivePublicKey(Crypto::PublicKey& publicKey, int timeout)
{
	VariantArrayMessage keyMessage(&m_socket);
	if (receive(keyMessage, timeout) == false)
	{
		return false;
	}
	publicKey = Crypto::PublicKey::fromPEM(keyMessage.read().toString());
	return publicKey.isNull() == false;
}

bool Console::sendPassword(const Crypto::PublicKey& publicKey, const QString& password)
{
	VariantArrayMessage passwordMessage(&m_socket);
	passwordMessage.write(publicKey.encrypt(password.toUtf8()));
	return passwordMessage.send();
}

bool Console::receiveSecurityResult()
{
	QByteArray result;
	return readExactly(4, result) && result == QByteArray(4, 0);
}

bool Console::initialize(QByteArray& serverInit)
{
	m_socket.write(QByteArray(1, 1));
	QByteArray header;
	if (readExactly(24, header) == false)
	{
		return false;
	}
	const auto nameLength = qFromBigEndian<quint32>(header.constData() + 20);
	QByteArray name;
	if (nameLength > 0 && readExactly(nameLength, name) == false)
	{
		return false;
	}
	serverInit = header + name;
	return true;
}

bool Console::logOnWithKey(int port, const QString& keyName, const Crypto::PrivateKey& key, QByteArray& serverInit,
	const QHostAddress& source, const QHostAddress& host)
{
	QList<int> authTypes;
	return connectTo(port, source, host) && negotiate(authTypes) && chooseAuthType(KeyFileAuth, QStringLiteral("teacher")) &&
		   authenticateWithKey(keyName, key) && receiveSecurityResult() && initialize(serverInit);
}

bool Console::logOnWithToken(int port, const QByteArray& token, QByteArray& serverInit, const QHostAddress& source,
	const QHostAddress& host)
{
	QList<int> authTypes;
	return connectTo(port, source, host) && negotiate(authTypes) && authTypes.contains(TokenAuth) &&
		   chooseAuthType(TokenAuth, QStringLiteral("viewer")) && sendToken(token) && receiveSecurityResult() &&
		   initialize(serverInit);
}

void Console::sendEncodings(const QList<qint32>& encodings)
{
	QByteArray message(4, 0);
	message[0] = 2;
	qToBigEndian<quint16>(quint16(encodings.size()), message.data() + 2);
	for (const auto encoding : encodings)
	{
		char value[4];
		qToBigEndian<qint32>(encoding, value);
		message.append(value, 4);
	}
	m_socket.write(message);
	m_socket.flush();
}

void Console::requestUpdate(bool incremental, quint16 width, quint16 height)
{
	char message[10] = { 3, char(incremental ? 1 : 0), 0, 0, 0, 0, 0, 0, 0, 0 };
	qToBigEndian<quint16>(width, message + 6);
	qToBigEndian<quint16>(height, message + 8);
	m_socket.write(message, sizeof(message));
	m_socket.flush();
}

bool Console::readRawUpdate(QByteArray& pixels, QList<QVariantList>* featureMessages, int timeout)
{
	QByteArray type;
	while (readExactly(1, type, timeout))
	{
		if (type.at(0) == 41)
		{
			QVariantList values;
			if (readFeatureMessage(values) == false)
			{
				return false;
			}
			if (featureMessages)
			{
				featureMessages->append(values);
			}
			continue;
		}
		if (type.at(0) != 0)
		{
			return false;
		}
		QByteArray header;
		if (readExactly(3, header, timeout) == false)
		{
			return false;
		}
		const auto rects = qFromBigEndian<quint16>(header.constData() + 1);
		for (int i = 0; i < rects; ++i)
		{
			QByteArray rect;
			if (readExactly(12, rect, timeout) == false || qFromBigEndian<qint32>(rect.constData() + 8) != 0)
			{
				return false;
			}
			const auto width = qFromBigEndian<quint16>(rect.constData() + 4);
			const auto height = qFromBigEndian<quint16>(rect.constData() + 6);
			QByteArray data;
			if (readExactly(qint64(width) * height * 4, data, timeout) == false)
			{
				return false;
			}
			pixels.append(data);
		}
		return true;
	}
	return false;
}

bool Console::readFeatureMessage(QVariantList& values)
{
	VariantArrayMessage message(&m_socket);
	if (receive(message) == false)
	{
		return false;
	}
	values = {message.read(), message.read(), message.read()};
	return true;
}

bool Console::receive(VariantArrayMessage& message, int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (message.isReadyForReceive() == false)
	{
		if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState)
		{
			return false;
		}
		m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
	}
	return message.receive();
}

bool Console::waitForClose(int timeout)
{
	const QDeadlineTimer deadline(timeout);
	while (m_socket.state() == QAbstractSocket::ConnectedState)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		m_socket.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
		m_socket.readAll();
	}
	return true;
}

}
