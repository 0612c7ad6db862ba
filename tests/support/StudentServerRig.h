// A talvo-server in a student's network namespace, reached by talvo-console-driver as the teacher's
// console with key-file authentication and a key made for the run: the set-up the rig tests share.
// The test configures the server before it starts; the server goes before the namespace.
#pragma once

#include <memory>

#include "CliSandbox.h"
#include "ServerTestSupport.h"
#include "StudentNamespace.h"

class StudentServerRig
{
public:
	static constexpr int KeyBits = 2048;
	static constexpr int LogTail = 3000;

	static QString keyName()
	{
		return QStringLiteral("teachers");
	}

	// the bridge the student's namespace hangs on; false, with error(), where the machine has none
	bool makeBridge()
	{
		m_bridge = std::make_unique<StudentRig::Bridge>();
		m_error = m_bridge->error();
		return m_bridge->isValid();
	}

	bool makeStudent()
	{
		m_student = std::make_unique<StudentRig::Student>(*m_bridge, 0);
		m_error = m_student->error();
		return m_student->isValid();
	}

	QString error() const
	{
		return m_error;
	}

	ServerTest::ServerRun& server()
	{
		return m_server;
	}

	// in the student's namespace, accepting the run's key
	bool startServer()
	{
		m_key = Crypto::PrivateKey::generate(KeyBits);
		m_server.setMethod(ServerTest::Method::KeyFile);
		if (m_server.installPublicKey(keyName(), m_key) == false)
		{
			m_error = QStringLiteral("could not install the public key");
			return false;
		}
		m_server.setLauncher(m_student->launcher());
		if (m_server.start() == false)
		{
			m_error = QString::fromUtf8(m_server.log().right(LogTail));
			return false;
		}
		m_host = QStringLiteral("%1:%2").arg(m_student->address()).arg(m_server.serverPort());
		return true;
	}

	void stopServer()
	{
		m_server.stop();
	}

	// the server's host and port as the console reaches it
	QString host() const
	{
		return m_host;
	}

	// the end of the server's log, for a failure's message
	QByteArray logTail(qsizetype from = 0) const
	{
		return m_server.log().mid(from).right(LogTail);
	}

	// the console driver with the plugins, the private half of the run's key, and no display, running one step
	CliSandbox::Result runDriver(const QStringList& plugins, const QString& step) const
	{
		CliSandbox driver(plugins, QStringLiteral("talvo-console-driver"));
		if (driver.useAuthenticationKey(keyName(), m_key) == false)
		{
			CliSandbox::Result failure;
			failure.exitCode = -1;
			failure.error = "could not install the key for the console driver";
			return failure;
		}
		driver.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
		return driver.run({QStringLiteral("--computer"), m_host, step});
	}

private:
	std::unique_ptr<StudentRig::Bridge> m_bridge;
	std::unique_ptr<StudentRig::Student> m_student;
	ServerTest::ServerRun m_server;
	Crypto::PrivateKey m_key;
	QString m_host;
	QString m_error;

};
