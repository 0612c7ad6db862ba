#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include "OrgFreedesktopPortalRemoteDesktopInterface.h"
#include "OrgFreedesktopPortalRequestInterface.h"
#include "OrgFreedesktopPortalScreenCastInterface.h"
#include "OrgFreedesktopPortalSessionInterface.h"
#include "PortalSession.h"
#include "TalvoCore.h"


namespace {

constexpr uint DeviceKeyboard = 1;
constexpr uint DevicePointer = 2;
constexpr uint PersistUntilRevoked = 2;
constexpr uint PersistNot = 0;
constexpr uint SourceMonitor = 1;

constexpr uint ButtonReleased = 0;
constexpr uint ButtonPressed = 1;
constexpr uint AxisVertical = 0;
constexpr uint AxisHorizontal = 1;
constexpr int HighestButtonBit = 8;

// RFB button mask bits and what the portal is told for them; a wheel bit sends one step when set
struct ButtonMapping
{
	int linuxButton;
	uint axis;
	int steps;
};

constexpr ButtonMapping ButtonMappings[HighestButtonBit + 1] = {
	{272, 0, 0},                 // left (BTN_LEFT)
	{274, 0, 0},                 // middle (BTN_MIDDLE)
	{273, 0, 0},                 // right (BTN_RIGHT)
	{0, AxisVertical, -1},       // wheel up
	{0, AxisVertical, 1},        // wheel down
	{0, AxisHorizontal, -1},     // wheel left
	{0, AxisHorizontal, 1},      // wheel right
	{275, 0, 0},                 // button 8 (BTN_SIDE)
	{276, 0, 0},                 // button 9 (BTN_EXTRA)
};

bool isObjectPath(const QString& text)
{
	static const QRegularExpression pattern(QStringLiteral("^/([A-Za-z0-9_]+(/[A-Za-z0-9_]+)*)?$"));
	return pattern.match(text).hasMatch();
}

}


PortalSession::PortalSession(bool persistRestoreToken, bool preauthorize, QObject* parent) :
	QObject(parent),
	m_connection(QDBusConnection::sessionBus()),
	m_persistRestoreToken(persistRestoreToken)
{
	if (preauthorize)
	{
		preauthorizeApplication();
	}

	const auto name = QGuiApplication::desktopFileName();
	if (name.isEmpty() == false && m_connection.isConnected())
	{
		if (m_connection.registerService(name))
		{
			m_registeredName = name;
		}
		else if (TalvoCore::isDebugging())
		{
			qDebug() << "Could not register D-Bus service name" << name << ":" << m_connection.lastError().message();
		}
	}

	const auto service = QString::fromLatin1(PortalService);
	const auto path = QString::fromLatin1(PortalPath);
	m_remoteDesktop = new OrgFreedesktopPortalRemoteDesktopInterface(service, path, m_connection, this);
	m_screenCast = new OrgFreedesktopPortalScreenCastInterface(service, path, m_connection, this);

	if (m_persistRestoreToken)
	{
		loadRestoreToken();
	}
	else if (QFile::exists(restoreTokenFilePath()) && QFile::remove(restoreTokenFilePath()) == false)
	{
		qWarning() << "could not delete the portal restore token file" << restoreTokenFilePath();
	}
}



PortalSession::~PortalSession()
{
	closeSession();

	if (m_registeredName.isEmpty() == false)
	{
		m_connection.unregisterService(m_registeredName);
	}
}



void PortalSession::start()
{
	if (m_state != State::Idle && m_state != State::Failed)
	{
		return;
	}

	m_pipeWireFd = -1;
	m_nodeId = 0;
	m_sessionHandle.clear();

	if (m_connection.isConnected() == false)
	{
		qCritical() << "no D-Bus session bus:" << m_connection.lastError().message();
		fail();
		return;
	}

	createSession();
}



void PortalSession::closeSession()
{
	unsubscribeFromRequest();

	if (m_sessionHandle.isEmpty() == false)
	{
		OrgFreedesktopPortalSessionInterface session(QString::fromLatin1(PortalService), m_sessionHandle, m_connection);
		session.Close();
		m_sessionHandle.clear();
	}

	m_state = State::Idle;
}



void PortalSession::notifyKeyboard(int keysym, bool pressed)
{
	if (m_state != State::Running)
	{
		return;
	}

	m_remoteDesktop->NotifyKeyboardKeysym(QDBusObjectPath(m_sessionHandle), {}, keysym,
										  pressed ? ButtonPressed : ButtonReleased);
}



void PortalSession::notifyPointer(int buttonMask, int x, int y)
{
	if (m_state != State::Running || m_nodeId == 0)
	{
		return;
	}

	const QDBusObjectPath session(m_sessionHandle);

	const auto pointerX = double(x);
	const auto pointerY = double(y);
	if (pointerX != m_lastPointerX || pointerY != m_lastPointerY)
	{
		m_remoteDesktop->NotifyPointerMotionAbsolute(session, {}, m_nodeId, pointerX, pointerY);
		m_lastPointerX = pointerX;
		m_lastPointerY = pointerY;
	}

	const auto changed = buttonMask ^ m_lastButtonMask;
	for (int bit = 0; bit <= HighestButtonBit; ++bit)
	{
		const int flag = 1 << bit;
		if ((changed & flag) == 0)
		{
			continue;
		}

		const bool pressed = (buttonMask & flag) != 0;
		const auto& mapping = ButtonMappings[bit];
		if (mapping.linuxButton != 0)
		{
			m_remoteDesktop->NotifyPointerButton(session, {}, mapping.linuxButton, pressed ? ButtonPressed : ButtonReleased);
		}
		else if (pressed)
		{
			// press and release of a wheel button are one click: one step
			m_remoteDesktop->NotifyPointerAxisDiscrete(session, {}, mapping.axis, mapping.steps);
		}
	}

	m_lastButtonMask = buttonMask;
}



QString PortalSession::restoreTokenFilePath()
{
	// XDG requires an absolute path; anything else is ignored
	auto base = qEnvironmentVariable("XDG_STATE_HOME");
	if (base.isEmpty() || QDir::isAbsolutePath(base) == false)
	{
		base = QDir::homePath() + QStringLiteral("/.local/state");
	}
	return base + QStringLiteral("/talvo/portal-restore-token");
}



void PortalSession::onPortalResponse(uint response, const QVariantMap& results)
{
	unsubscribeFromRequest();

	if (response != 0)
	{
		qWarning() << "Portal request in state" << int(m_state) << "denied/cancelled (response=" << response << ")";
		fail();
		return;
	}

	const auto restoreToken = results.value(QStringLiteral("restore_token"));
	if (restoreToken.isValid())
	{
		m_restoreToken = restoreToken.toString();
		if (TalvoCore::isDebugging())
		{
			qDebug() << "Got portal restore_token";
		}
		if (m_persistRestoreToken)
		{
			storeRestoreToken();
		}
	}

	switch (m_state)
	{
	case State::CreatingSession:
	{
		const auto value = results.value(QStringLiteral("session_handle"));
		const auto handle = value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>()
								? value.value<QDBusObjectPath>().path()
								: value.toString();
		if (handle.isEmpty())
		{
			qCritical() << "CreateSession response missing session_handle";
			fail();
			return;
		}
		if (isObjectPath(handle) == false)
		{
			qCritical() << "CreateSession response holds no object path as session_handle:" << handle;
			fail();
			return;
		}
		m_sessionHandle = handle;
		if (TalvoCore::isDebugging())
		{
			qDebug() << "Portal session created:" << m_sessionHandle;
		}
		selectDevices();
		break;
	}

	case State::SelectingDevices:
		selectSources();
		break;

	case State::SelectingSources:
		startSession();
		break;

	case State::Starting:
	{
		quint32 nodeId = 0;
		const auto streams = results.value(QStringLiteral("streams"));
		if (streams.userType() == qMetaTypeId<QDBusArgument>())
		{
			const auto argument = streams.value<QDBusArgument>();
			if (argument.currentSignature() == QLatin1String("a(ua{sv})"))
			{
				argument.beginArray();
				if (argument.atEnd() == false)
				{
					QVariantMap properties;
					argument.beginStructure();
					argument >> nodeId >> properties;
					argument.endStructure();
				}
			}
		}

		// without a stream there is nothing to capture: node 0 would only reach some other node
		if (nodeId == 0)
		{
			qCritical() << "Portal Start response holds no stream";
			fail();
			return;
		}

		m_nodeId = nodeId;
		if (TalvoCore::isDebugging())
		{
			qDebug() << "Portal session started, PipeWire node ID:" << m_nodeId;
		}
		openPipeWireRemote();
		break;
	}

	default:
		qWarning() << "Unexpected portal response in state" << int(m_state);
		break;
	}
}



void PortalSession::createSession()
{
	m_state = State::CreatingSession;
	const auto token = handleToken();
	subscribeToRequest(requestPath(token));

	const QVariantMap options{
		{QStringLiteral("handle_token"), token},
		{QStringLiteral("session_handle_token"), handleToken()}
	};
	watchCall(m_remoteDesktop->CreateSession(options), "CreateSession call failed:");
}



void PortalSession::selectDevices()
{
	m_state = State::SelectingDevices;
	const auto token = handleToken();
	subscribeToRequest(requestPath(token));

	QVariantMap options{
		{QStringLiteral("handle_token"), token},
		{QStringLiteral("types"), DeviceKeyboard | DevicePointer},
		{QStringLiteral("persist_mode"), PersistUntilRevoked}
	};
	if (m_restoreToken.isEmpty() == false)
	{
		options[QStringLiteral("restore_token")] = m_restoreToken;
	}
	watchCall(m_remoteDesktop->SelectDevices(QDBusObjectPath(m_sessionHandle), options), "SelectDevices call failed:");
}



void PortalSession::selectSources()
{
	m_state = State::SelectingSources;
	const auto token = handleToken();
	subscribeToRequest(requestPath(token));

	const QVariantMap options{
		{QStringLiteral("handle_token"), token},
		{QStringLiteral("types"), SourceMonitor},
		{QStringLiteral("multiple"), false},
		{QStringLiteral("persist_mode"), PersistNot}
	};
	watchCall(m_screenCast->SelectSources(QDBusObjectPath(m_sessionHandle), options), "SelectSources call failed:");
}



void PortalSession::startSession()
{
	m_state = State::Starting;
	const auto token = handleToken();
	subscribeToRequest(requestPath(token));

	const QVariantMap options{{QStringLiteral("handle_token"), token}};
	watchCall(m_remoteDesktop->Start(QDBusObjectPath(m_sessionHandle), QString(), options), "Start call failed:");
}



void PortalSession::openPipeWireRemote()
{
	const auto reply = m_screenCast->OpenPipeWireRemote(QDBusObjectPath(m_sessionHandle), {});
	if (reply.isValid() == false)
	{
		qCritical() << "OpenPipeWireRemote failed:" << reply.error().message();
		fail();
		return;
	}

	// the reply's descriptor is closed with the reply; the copy must not leak into the programs
	// the server starts, or PipeWire would keep an ended stream alive as long as they run
	const auto fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
	if (fd < 0)
	{
		qCritical() << "dup() of PipeWire FD failed";
		fail();
		return;
	}

	m_pipeWireFd = fd;
	m_state = State::Running;
	Q_EMIT started();
}



void PortalSession::preauthorizeApplication()
{
	const auto application = QGuiApplication::desktopFileName();
	if (application.isEmpty())
	{
		qWarning() << "no desktop file name: not writing the screen sharing permissions";
		return;
	}

	for (const auto& permission : {QStringLiteral("screencast"), QStringLiteral("remote-desktop")})
	{
		QProcess process;
		process.start(QString::fromLatin1(FlatpakProgram), {QStringLiteral("permission-set"),
															QStringLiteral("kde-authorized"), permission,
															application, QStringLiteral("yes")});
		if (process.waitForFinished(FlatpakTimeout) == false)
		{
			qWarning() << "could not set the permission" << permission << "with" << FlatpakProgram << ":"
					   << process.errorString();
			process.kill();
			process.waitForFinished(FlatpakTimeout);
			continue;
		}
		if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
		{
			qWarning() << "setting the permission" << permission << "failed with exit code" << process.exitCode()
					   << ":" << process.readAllStandardError().trimmed();
		}
	}
}



void PortalSession::storeRestoreToken()
{
	const auto path = restoreTokenFilePath();
	const auto directory = QFileInfo(path).absolutePath();

	bool stored = QDir().mkpath(directory);
	if (stored)
	{
		QSaveFile file(path);
		stored = file.open(QFile::WriteOnly) &&
				 file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
				 file.write(m_restoreToken.toUtf8()) >= 0 &&
				 file.commit();
	}

	if (stored == false)
	{
		qWarning() << "could not store portal restore token in" << path;
	}
}



void PortalSession::loadRestoreToken()
{
	QFile file(restoreTokenFilePath());
	if (file.open(QFile::ReadOnly) == false)
	{
		return;
	}

	const auto token = QString::fromUtf8(file.read(MaximumTokenFileRead)).trimmed();
	if (token.size() == RestoreTokenLength && QUuid::fromString(token).isNull() == false)
	{
		m_restoreToken = token;
	}
	else
	{
		qWarning() << "ignoring the malformed portal restore token file" << file.fileName();
	}
}



QString PortalSession::handleToken() const
{
	return QStringLiteral("talvo_%1").arg(QRandomGenerator::global()->generate());
}



QString PortalSession::senderName() const
{
	auto name = m_connection.baseService();
	if (name.startsWith(QLatin1Char(':')))
	{
		name.remove(0, 1);
	}
	return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}



QString PortalSession::requestPath(const QString& token) const
{
	return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(senderName(), token);
}



void PortalSession::subscribeToRequest(const QString& path)
{
	unsubscribeFromRequest();

	m_requestPath = path;
	m_request = new OrgFreedesktopPortalRequestInterface(QString::fromLatin1(PortalService), path, m_connection, this);
	connect(m_request, &OrgFreedesktopPortalRequestInterface::Response, this, &PortalSession::onPortalResponse);
}



void PortalSession::unsubscribeFromRequest()
{
	delete m_request;
	m_request = nullptr;
	m_requestPath.clear();
}



void PortalSession::watchCall(const QDBusPendingCall& call, const char* errorText)
{
	auto* watcher = new QDBusPendingCallWatcher(call, this);
	const auto requestPath = m_requestPath;
	connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, errorText, requestPath]() {
		watcher->deleteLater();
		// a refusal of a call whose request is no longer awaited changes nothing
		if (watcher->isError() && requestPath == m_requestPath && m_requestPath.isEmpty() == false)
		{
			qCritical() << errorText << watcher->error().message();
			unsubscribeFromRequest();
			fail();
		}
	});
}



void PortalSession::fail()
{
	m_state = State::Failed;
	Q_EMIT failed();
}
