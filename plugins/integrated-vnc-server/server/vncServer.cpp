#include "vncServer.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "vncClient.h"
#include "vncClientDesktop.h"
#include "vncDesktop.h"
#include "vncDesktopClientView.h"
#include "vncSockConnect.h"

vncServer::vncServer() :
	m_clientQuitCondition(std::make_unique<omni_condition>(&m_clientsLock))
{
}

vncServer::~vncServer()
{
	ShutdownServer();
}

vncClientId vncServer::AddClient(VSocket* socket, BOOL auth, BOOL shared, BOOL final)
{
	return AddClient(socket, auth, shared, 0, nullptr, nullptr, nullptr, 0, final);
}

vncClientId vncServer::AddClient(VSocket* socket, BOOL auth, BOOL shared, const char* protocolMessage, BOOL final)
{
	return AddClient(socket, auth, shared, 0, protocolMessage, nullptr, nullptr, 0, final);
}

vncClientId vncServer::AddClient(VSocket* socket, BOOL auth, BOOL shared, int, const char* protocolMessage, BOOL final)
{
	return AddClient(socket, auth, shared, 0, protocolMessage, nullptr, nullptr, 0, final);
}

vncClientId vncServer::AddClient(VSocket* socket, BOOL auth, BOOL shared, int tag, const char* protocolMessage,
								 const char* name, const char* host, int port, BOOL final)
{
	vnclog.Print(1, VNCLOG_IN("virtual vncClientId vncServer::AddClient(VSocket*, BOOL, BOOL, int, "
							  "rfbProtocolVersionMsg*, VString, VString, int, BOOL)",
							  "AddClient() started\n"));
	omni_mutex_lock locker(m_clientsLock);

	if (auth == FALSE && m_clients.unauthorised().size() >= MaxUnauthorisedClients) {
		vnclog.Print(3, VNCLOG_IN("virtual vncClientId vncServer::AddClient(VSocket*, BOOL, BOOL, int, "
								  "rfbProtocolVersionMsg*, VString, VString, int, BOOL)",
								  "%u connections are authenticating already: %s refused\n"),
					 MaxUnauthorisedClients, socket->GetPeerName());
		delete socket;
		return m_clients.NoClient;
	}
	const auto id = m_clients.freeId();
	if (id == m_clients.NoClient) {
		delete socket;
		return m_clients.NoClient;
	}

	auto* client = new vncClient;
	client->addedTick = GetTickCount();
	client->SetReceivedVersion(reinterpret_cast<const char(*)[vncClient::VersionSize + 1]>(protocolMessage));
	client->SetTag(tag);
	auto& settings = serverSettings();
	const bool inputs = settings.InputsEnabled != 0;
	client->EnableKeyboard(inputs);
	client->EnablePointer(inputs);
	client->EnableOtherInput(inputs);
	client->SetJapInput(settings.EnableJapInput != 0);
	client->SetForceCursorShape(settings.ForceCursorShape != 0);
	client->SetUnicodeInput(settings.EnableUnicodeInput != 0);
	client->SetConnectionDetails(name, host, port, final);

	// the lock is held: the client's thread cannot remove it before it is in the table
	if (client->Init(this, socket, auth, shared, id) == FALSE) {
		vnclog.Print(3, VNCLOG_IN("virtual vncClientId vncServer::AddClient(VSocket*, BOOL, BOOL, int, "
								  "rfbProtocolVersionMsg*, VString, VString, int, BOOL)",
								  "failed to initialise client object\n"));
		delete client;
		return m_clients.NoClient;
	}
	m_clients.add(id, client);
	vnclog.Print(9, VNCLOG_IN("virtual vncClientId vncServer::AddClient(VSocket*, BOOL, BOOL, int, "
							  "rfbProtocolVersionMsg*, VString, VString, int, BOOL)",
							  "AddClient() done\n"));
	return id;
}

bool vncServer::Authenticated(vncClientId id)
{
	omni_mutex_lock desktopLocker(m_desktopLock);
	omni_mutex_lock locker(m_clientsLock);
	if (m_clients.authorise(id) == false) {
		return false;
	}
	++m_authorisedCount;
	auto* client = m_clients.client(id);
	if (serverSettings().Collabo != 0) {
		// the first viewer controls the pointer; the others are shown where they point
		client->SetPointerControl(m_authorisedCount == 1);
	}
	if (m_clientDesktop == nullptr) {
		m_clientDesktop = m_desktopFactory ? m_desktopFactory() : makeDesktop();
	}
	if (m_clientDesktop == nullptr || client->SetDesktop(m_clientDesktop.get()) == FALSE) {
		vnclog.Print(4, VNCLOG_IN("virtual bool vncServer::Authenticated(vncClientId)",
								  "Desktop init failed, unlock in application mode ? \n"));
		// a desktop that started goes with the client's removal, outside the clients lock its capture
		// thread may be waiting for
		client->Kill(false);
		return false;
	}
	vnclog.Print(9, VNCLOG_IN("virtual bool vncServer::Authenticated(vncClientId)", "Authenticated() done\n"));
	vnclog.Print(-1, VNCLOG_IN("virtual bool vncServer::Authenticated(vncClientId)", "Viewer authenticated"));
	return true;
}

void vncServer::KillClient(vncClientId id)
{
	omni_mutex_lock locker(m_clientsLock);
	switch (m_clients.listOf(id)) {
	case vncClientTable<vncClient>::List::Unauthorised:
		vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillClient(vncClientId)", "killing unauth client\n"));
		m_clients.client(id)->Kill(false);
		break;
	case vncClientTable<vncClient>::List::Authorised:
		vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillClient(vncClientId)", "killing auth client\n"));
		m_clients.client(id)->Kill(false);
		break;
	case vncClientTable<vncClient>::List::None:
		break;
	}
	vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillClient(vncClientId)", "KillClient() done\n"));
}

unsigned vncServer::CountAuthorisedClients()
{
	return m_authorisedCount;
}

unsigned vncServer::CountUnauthorisedClients()
{
	omni_mutex_lock locker(m_clientsLock);
	return unsigned(m_clients.unauthorised().size());
}

bool vncServer::HasSeveralAuthorisedClients()
{
	return m_authorisedCount > 1;
}

vncClientId vncServer::OldestAuthorisedClient()
{
	omni_mutex_lock locker(m_clientsLock);
	vncClientId oldest = 0;
	DWORD oldestTick = 0;
	for (const auto id : m_clients.authorised()) {
		const auto* client = m_clients.client(id);
		if (oldest == 0 || client->addedTick < oldestTick) {
			oldest = client->GetClientId();
			oldestTick = client->addedTick;
		}
	}
	return oldest;
}

void vncServer::DisableCacheForAll()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		m_clients.client(id)->SetCacheEnabled(false);
	}
}

void vncServer::SetDesktopFactory(DesktopFactory factory)
{
	omni_mutex_lock locker(m_clientsLock);
	m_desktopFactory = std::move(factory);
}

void vncServer::KillAuthClients()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.authorised()) {
		vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillAuthClients()", "killing auth client\n"));
		m_clients.client(id)->Kill(false);
	}
	vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillAuthClients()", "KillAuthClients() done\n"));
}

void vncServer::KillUnauthClients()
{
	omni_mutex_lock locker(m_clientsLock);
	for (const auto id : m_clients.unauthorised()) {
		vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillUnauthClients()", "killing unauth client\n"));
		m_clients.client(id)->Kill(false);
	}
	vnclog.Print(9, VNCLOG_IN("virtual void vncServer::KillUnauthClients()", "KillUnauthClients() done\n"));
}

void vncServer::WaitForNoAuthorisedClients()
{
	omni_mutex_lock locker(m_clientsLock);
	while (m_clients.authorised().empty() == false) {
		m_clientQuitCondition->wait();
	}
}

void vncServer::WaitForNoUnauthorisedClients()
{
	omni_mutex_lock locker(m_clientsLock);
	while (m_clients.unauthorised().empty() == false) {
		m_clientQuitCondition->wait();
	}
}

vncClient* vncServer::ClientById(vncClientId id)
{
	return m_clients.client(id);
}

void vncServer::RemoveClient(vncClientId id)
{
	RemoveClient(id, nullptr);
}

void vncServer::RemoveClient(vncClientId id, vncClient* client)
{
	// its update thread may wait for the update lock, which the capture thread holds while it waits for
	// the clients lock: it ends before either lock is taken here. A kept client's too: it would go on
	// sending from a desktop that may be deleted below
	if (client != nullptr) {
		client->StopUpdateThread();
	}
	m_desktopLock.lock();
	m_clientsLock.lock();
	// decided under the clients lock, which a Kill of a listed client is called under, and before the
	// client leaves the table: from then on its keeper may delete it
	vncClient* dispose = client;
	if (client != nullptr && client->IsKeptByKiller()) {
		// its keeper may still call it after the desktop has gone: it holds no pointer to it any more
		client->SetDesktop(nullptr);
		dispose = nullptr;
	}
	const auto from = m_clients.remove(id);
	if (from == vncClientTable<vncClient>::List::Unauthorised) {
		vnclog.Print(9, VNCLOG_IN("virtual void vncServer::RemoveClient(vncClientId)",
								  "removing unauthorised client\n"));
	} else if (from == vncClientTable<vncClient>::List::Authorised) {
		--m_authorisedCount;
	}
	std::unique_ptr<vncClientDesktop> doomed;
	if (from == vncClientTable<vncClient>::List::Authorised && m_authorisedCount == 0) {
		// the last viewer has gone: the desktop with it
		doomed = std::move(m_clientDesktop);
	}
	// the capture thread ends only once it has had the clients lock; the desktop lock keeps a new viewer
	// from making a desktop meanwhile
	m_clientsLock.unlock();
	// out of the lists, so no Kill reaches its socket any more
	delete dispose;
	doomed.reset();
	vnclog.Print(9, VNCLOG_IN("virtual void vncServer::RemoveClient(vncClientId)", "RemoveClient() done\n"));
	// The quit signal is the last touch of this object: once the clients lock is free, a shutdown waiting
	// for the lists to empty may go on and destroy the server, so the desktop lock is given back first.
	m_clientsLock.lock();
	m_desktopLock.unlock();
	m_clientQuitCondition->signal();
	m_clientsLock.unlock();
}

std::unique_ptr<vncClientDesktop> vncServer::makeDesktop()
{
	auto desktop = std::make_unique<vncDesktopClientView>();
	const DWORD result = desktop->Start(this);
	if (result != 0) {
		vnclog.Print(4, VNCLOG_IN("virtual bool vncServer::Authenticated(vncClientId)", "desktop start-up failed: %lu\n"),
					 static_cast<unsigned long>(result));
		return nullptr;
	}
	return desktop;
}

void vncServer::ShutdownServer()
{
	vnclog.Print(1, VNCLOG_IN("virtual void vncServer::ShutdownServer()", "shutting down server object2\n"));
	delete m_listener;
	m_listener = nullptr;

	KillAuthClients();
	KillUnauthClients();
	WaitForNoAuthorisedClients();
	WaitForNoUnauthorisedClients();
	// a removal may still be releasing the last desktop: it holds both locks to its end
	{
		omni_mutex_lock desktopLocker(m_desktopLock);
		omni_mutex_lock clientsLocker(m_clientsLock);
	}

	while (desktopAlive) {
		Sleep(100);
		vnclog.Print(1, VNCLOG_IN("virtual void vncServer::ShutdownServer()", "Waiting for desktop to shutdown\n"));
	}
	m_blacklist.clear();
}

void vncServer::SetPorts(int port, int httpPort)
{
	if (port != m_port || httpPort != m_httpPort) {
		m_port = port;
		m_httpPort = httpPort;
	}
}

bool vncServer::EnableConnections(bool enabled)
{
	if (enabled == false || m_listener) {
		return true;
	}
	m_listener = new vncSockConnect;
	if (m_listener->Init(this, m_port) == FALSE) {
		delete m_listener;
		m_listener = nullptr;
		return false;
	}
	return true;
}

bool vncServer::IsListening()
{
	return m_listener != nullptr;
}

int vncServer::SetLoopbackOnly(int loopbackOnly)
{
	auto& settings = serverSettings();
	if (loopbackOnly != settings.LoopbackOnly) {
		settings.LoopbackOnly = loopbackOnly;
		if (loopbackOnly) {
			settings.AllowLoopback = 1;
		}
	}
	return 1;
}

void vncServer::GetScreenInfo(int& width, int& height, int& bitsPerPixel)
{
	omni_mutex_lock desktopLocker(m_desktopLock);
	width = height = bitsPerPixel = 0;

	const auto screen = GetDC(nullptr);
	if (screen == nullptr) {
		vnclog.Print(5, VNCLOG_IN("virtual void vncServer::GetScreenInfo(int&, int&, int&)", "Failed rootdc \n"));
		return;
	}
	const int screenWidth = GetDeviceCaps(screen, HORZRES);
	const int screenHeight = GetDeviceCaps(screen, VERTRES);
	const auto bitmap = CreateCompatibleBitmap(screen, screenWidth, screenHeight);
	const auto memory = CreateCompatibleDC(screen);
	if (bitmap && memory) {
		struct
		{
			BITMAPINFOHEADER header;
			RGBQUAD colours[256];
		} info{};
		info.header.biSize = sizeof(BITMAPINFOHEADER);
		// the first call fills the header, the second reads it back with the colour fields
		if (GetDIBits(memory, bitmap, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) &&
			GetDIBits(memory, bitmap, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS)) {
			width = screenWidth;
			height = screenHeight;
			bitsPerPixel = info.header.biBitCount == 24 ? 32 : info.header.biBitCount;
		}
	}
	if (memory) {
		DeleteDC(memory);
	}
	if (bitmap) {
		DeleteObject(bitmap);
	}
	// the screen's DC is released, not kept
	ReleaseDC(nullptr, screen);
}

vncServer::AcceptQueryReject vncServer::VerifyHost(const char* address)
{
	return m_blacklist.verifyHost(address);
}

void vncServer::RecordFailedLogon(const char* address)
{
	m_blacklist.recordFailedLogon(address);
}

void vncServer::ForgetFailedLogons(const char* address)
{
	m_blacklist.forgetFailedLogons(address);
}
