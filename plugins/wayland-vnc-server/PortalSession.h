// One remote-desktop session of the XDG desktop portal: approval, the PipeWire remote of the shared
// monitor, and the RFB clients' key and pointer events forwarded as portal input notifications.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

class OrgFreedesktopPortalRemoteDesktopInterface;
class OrgFreedesktopPortalRequestInterface;
class OrgFreedesktopPortalScreenCastInterface;

class PortalSession : public QObject
{
	Q_OBJECT
public:
	enum class State {
		Idle = 0,
		CreatingSession = 1,
		SelectingDevices = 2,
		SelectingSources = 3,
		Starting = 4,
		Running = 5,
		Failed = 6
	};
	Q_ENUM(State)

	static constexpr auto PortalService = "org.freedesktop.portal.Desktop";
	static constexpr auto PortalPath = "/org/freedesktop/portal/desktop";
	// the permission command runs only when the administrator asks for it, and never through PATH
	static constexpr auto FlatpakProgram = "/usr/bin/flatpak";
	static constexpr int FlatpakTimeout = 10000;
	static constexpr int MaximumTokenFileRead = 64;
	static constexpr int RestoreTokenLength = 36;

	// preauthorize: write the desktop's screen sharing and remote desktop permissions for this
	// program before asking, so that the desktop does not ask the user
	PortalSession(bool persistRestoreToken, bool preauthorize, QObject* parent = nullptr);
	~PortalSession() override;

	void start();
	void closeSession();

	void notifyKeyboard(int keysym, bool pressed);
	void notifyPointer(int buttonMask, int x, int y);

	State state() const
	{
		return m_state;
	}

	int pipeWireFd() const
	{
		return m_pipeWireFd;
	}

	quint32 nodeId() const
	{
		return m_nodeId;
	}

	static QString restoreTokenFilePath();

Q_SIGNALS:
	void started();
	void failed();

private Q_SLOTS:
	void onPortalResponse(uint response, const QVariantMap& results);

private:
	void createSession();
	void selectDevices();
	void selectSources();
	void startSession();
	void openPipeWireRemote();

	void preauthorizeApplication();
	void storeRestoreToken();
	void loadRestoreToken();

	QString handleToken() const;
	QString senderName() const;
	QString requestPath(const QString& token) const;
	void subscribeToRequest(const QString& path);
	void unsubscribeFromRequest();
	void watchCall(const QDBusPendingCall& call, const char* errorText);
	void fail();

	QDBusConnection m_connection;
	OrgFreedesktopPortalRemoteDesktopInterface* m_remoteDesktop{nullptr};
	OrgFreedesktopPortalScreenCastInterface* m_screenCast{nullptr};
	OrgFreedesktopPortalRequestInterface* m_request{nullptr};
	QString m_requestPath;
	QString m_sessionHandle;
	QString m_restoreToken;
	const bool m_persistRestoreToken;
	QString m_registeredName;
	State m_state{State::Idle};
	int m_pipeWireFd{-1};
	quint32 m_nodeId{0};
	int m_lastButtonMask{0};
	double m_lastPointerX{0};
	double m_lastPointerY{0};

};
