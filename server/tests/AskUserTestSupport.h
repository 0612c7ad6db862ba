// A talvo-server whose rule asks the logged-on user, on an X display of the test's own, and consoles for it.
#pragma once

#include <QTest>

#include "ServerTestSupport.h"
#include "VirtualDisplay.h"

namespace AskUserTest {

using namespace ServerTest;

const auto QuestionTitle = QStringLiteral("Confirm desktop access");
const auto KeyName = QStringLiteral("teachers");
const auto Teacher = QStringLiteral("teacher");
const auto Assistant = QStringLiteral("assistant");
const auto DeniedDetails = QStringLiteral("User has denied access");

// the worker starts a whole core object and loads every plugin before it asks
constexpr int QuestionTimeout = 20000;
constexpr int AnswerTimeout = 10000;
constexpr int PollInterval = 20;
constexpr int ProtocolVersionSize = 12;
constexpr int ServerInitSize = 24;
constexpr quint32 MaximumDesktopNameLength = 1024;
constexpr int AccessControlMessageType = 41;
constexpr int FramebufferWidth = 640;
constexpr int FramebufferHeight = 480;

// the question box lays its buttons out as Yes, "Always for this session", No, "Never for this session",
// with the focus on its default button "Never for this session"
const QStringList YesKeys{QStringLiteral("Alt_L+y")};
const QStringList NoKeys{QStringLiteral("Alt_L+n")};
const QStringList AlwaysKeys{QStringLiteral("Shift_L+Tab"), QStringLiteral("Shift_L+Tab"), QStringLiteral("space")};
const QStringList NeverKeys{QStringLiteral("space")};

const QByteArray WorkerStartText("Starting managed system worker for feature");


inline QByteArray ruleCheckText(const QString& user)
{
	return "processing rules for \"" + user.toUtf8() + '"';
}



// A server whose only rule asks the user, showing its question on the given display.
class AskingServer : public ServerRun
{
public:
	explicit AskingServer(const VirtualDisplay& display)
	{
		setMethod(Method::KeyFile);
		m_key = installKey(KeyName);
		setValue(QStringLiteral("AccessControl/AccessControlRulesProcessingEnabled"), true);
		setJsonArray(QStringLiteral("AccessControl/AccessControlRules"),
					 QJsonArray{QJsonObject{{QStringLiteral("Name"), QStringLiteral("Ask")},
											{QStringLiteral("Description"), QString()},
											{QStringLiteral("Action"), 3},
											{QStringLiteral("InvertConditions"), false},
											{QStringLiteral("IgnoreConditions"), true},
											{QStringLiteral("Parameters"), QJsonArray()}}});
		// the server's worker inherits these and shows its question box there
		setEnvironment(QStringLiteral("DISPLAY"), display.name());
		setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
	}

	const Crypto::PrivateKey& key() const
	{
		return m_key;
	}

	// how often the question has been put so far: each question gets a worker of its own
	int questionCount() const
	{
		return int(log().count(WorkerStartText));
	}

	int ruleCheckCount(const QString& user) const
	{
		return int(log().count(ruleCheckText(user)));
	}

	// Waits until the rules have been checked for the user more often than the given count.
	bool waitForRuleChecks(const QString& user, int count, int timeout = ReadTimeout)
	{
		const QDeadlineTimer deadline(timeout);
		while (ruleCheckCount(user) <= count)
		{
			if (deadline.hasExpired())
			{
				return false;
			}
			QTest::qWait(PollInterval);
		}
		return true;
	}

private:
	Crypto::PrivateKey m_key;

};



// The programs these tests run, or the first one missing.
inline QString missingProgram()
{
	for (const auto* name : {"talvo-server", "talvo-worker"})
	{
		if (QFile::exists(RfbTestSupport::buildDirectory() + QStringLiteral("/tests/bin/") + QLatin1String(name)) == false)
		{
			return QLatin1String(name);
		}
	}
	return {};
}



// Key-file handshake up to the security result; the ClientInit follows at once, as a console sends it.
inline bool authenticate(Console& console, AskingServer& server, const QString& user)
{
	QList<int> authTypes;
	if ((console.connectTo(server.serverPort()) && console.negotiate(authTypes) &&
		 console.chooseAuthType(KeyFileAuth, user) && console.authenticateWithKey(KeyName, server.key()) &&
		 console.receiveSecurityResult()) == false)
	{
		return false;
	}
	console.socket().write(QByteArray(1, 1));
	return console.socket().flush();
}



inline bool readServerInit(Console& console, QByteArray& serverInit, int timeout)
{
	QByteArray header;
	if (console.readExactly(ServerInitSize, header, timeout) == false)
	{
		return false;
	}
	const auto nameLength = qFromBigEndian<quint32>(header.constData() + 20);
	QByteArray name;
	if (nameLength > MaximumDesktopNameLength)
	{
		return false;
	}
	if (nameLength > 0 && console.readExactly(nameLength, name, timeout) == false)
	{
		return false;
	}
	serverInit = header + name;
	return true;
}



// Whether a full framebuffer update comes back for a request.
inline bool receivesFramebuffer(Console& console, QString& error)
{
	console.requestUpdate(false, FramebufferWidth, FramebufferHeight);
	QByteArray pixels;
	if (console.readRawUpdate(pixels) == false)
	{
		error = QStringLiteral("no framebuffer update");
		return false;
	}
	if (pixels.size() != FramebufferWidth * FramebufferHeight * 4)
	{
		error = QStringLiteral("framebuffer update of %1 bytes").arg(pixels.size());
		return false;
	}
	return true;
}



// An admitted console gets the desktop's ServerInit and then its pixels.
inline bool isAdmitted(Console& console, QString& error, int timeout = ReadTimeout)
{
	QByteArray serverInit;
	if (readServerInit(console, serverInit, timeout) == false)
	{
		error = QStringLiteral("no ServerInit");
		return false;
	}
	if (serverInit.mid(ServerInitSize) != QByteArray("talvo test pattern"))
	{
		error = QStringLiteral("ServerInit of another desktop: ") + QString::fromLatin1(serverInit.toHex());
		return false;
	}
	console.sendEncodings({0});
	return receivesFramebuffer(console, error);
}



// A refused console gets an empty ServerInit and the denial details; the close follows later.
inline bool isRefused(Console& console, const QString& details, QString& error, int timeout = ReadTimeout)
{
	QByteArray serverInit;
	if (console.readExactly(ServerInitSize, serverInit, timeout) == false || serverInit != QByteArray(ServerInitSize, 0))
	{
		error = QStringLiteral("no empty ServerInit but: ") + QString::fromLatin1(serverInit.toHex());
		return false;
	}
	QByteArray type;
	if (console.readExactly(1, type, timeout) == false || int(type.at(0)) != AccessControlMessageType)
	{
		error = QStringLiteral("no access control message but: ") + QString::fromLatin1(type.toHex());
		return false;
	}
	QVariantList message;
	if (console.readFeatureMessage(message) == false)
	{
		error = QStringLiteral("incomplete access control message");
		return false;
	}
	const auto received = message.value(2).toMap().value(QStringLiteral("0")).toString();
	if (received != details)
	{
		error = QStringLiteral("denial details \"%1\"").arg(received);
		return false;
	}
	return true;
}



inline bool hasOutcome(Console& console, bool admitted, QString& error, int timeout = ReadTimeout)
{
	return admitted ? isAdmitted(console, error, timeout) : isRefused(console, DeniedDetails, error, timeout);
}



// Waits for the question, answers it with the keys and waits until the box has gone.
inline bool answerQuestion(VirtualDisplay& display, const QStringList& keys, QString& error)
{
	const auto window = display.waitForWindow(QuestionTitle, QuestionTimeout);
	if (window == 0)
	{
		error = QStringLiteral("the question did not appear");
		return false;
	}
	display.typeKeys(window, keys);
	if (display.waitForWindowGone(QuestionTitle, AnswerTimeout) == false)
	{
		error = QStringLiteral("the question stayed open after the answer");
		return false;
	}
	return true;
}



// A relaying console that the server drops only notices at its next request: keep asking for updates.
inline bool waitForCloseWhileUpdating(Console& console, int timeout = ReadTimeout)
{
	const QDeadlineTimer deadline(timeout);
	while (console.socket().state() == QAbstractSocket::ConnectedState)
	{
		if (deadline.hasExpired())
		{
			return false;
		}
		console.requestUpdate(true, FramebufferWidth, FramebufferHeight);
		console.socket().waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
		console.socket().readAll();
	}
	return true;
}

}
