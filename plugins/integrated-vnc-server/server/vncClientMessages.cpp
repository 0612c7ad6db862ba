// The protocol thread's second half: the viewer's messages after the handshake, and their effect on the
// client, the encoder manager, the desktop and the local input.
#include "InputDesktopDecision.h"
#include "ServerSettings.h"
#include "VNCLog.h"
#include "VSocket.h"
#include "vncClient.h"
#include "vncClientDesktop.h"
#include "vncClientInput.h"
#include "vncClientThread.h"
#include "vncServer.h"
#include "desktopSelector.h"

#include <winsock2.h>

#include <cstring>

#define LOOP_SIGNATURE "virtual void vncClientThread::run(void*)"

namespace {

// windows.h names a function SetPixelFormat
enum class ClientMessage : uint8_t {
	SetPixelFormat = 0,
	SetEncodings = 2,
	FramebufferUpdateRequest = 3,
	KeyEvent = 4,
	PointerEvent = 5,
	SetScale = 8,
	PalmSetScaleFactor = 15,
};

constexpr uint8_t HighestType = 15;
// buttons 1 and 2 of a viewer without the pointer ask for it in collaboration mode
constexpr uint8_t TakeControlButtons = 0x03;

constexpr int32_t EncodingCopyRect = 1;
constexpr int32_t EncodingZrle = 16;
constexpr int32_t EncodingTight = 7;
constexpr int32_t PseudoDesktopSize = -223;
constexpr int32_t PseudoExtendedDesktopSize = -308;
constexpr int32_t PseudoCache = int32_t(0xFFFF0001);
constexpr int32_t PseudoLastRect = -224;
constexpr int32_t PseudoXCursor = -240;
constexpr int32_t PseudoRichCursor = -239;
constexpr int32_t PseudoPointerPos = -232;
constexpr int32_t PseudoIdleTime = int32_t(0xFFFF8005);
constexpr int32_t CompressionFirst = -256;
constexpr int32_t CompressionLast = -247;
constexpr int32_t QualityFirst = -32;
constexpr int32_t QualityLast = -23;
constexpr int32_t FineQualityFirst = -512;
constexpr int32_t FineQualityLast = -412;
constexpr int32_t SubsamplingFirst = -768;
constexpr int32_t SubsamplingLast = -763;

uint16_t read16(const uint8_t* bytes)
{
	return uint16_t((bytes[0] << 8) | bytes[1]);
}

uint32_t read32(const uint8_t* bytes)
{
	return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

} // namespace

bool vncClientThread::readBody(void* buffer, unsigned length)
{
	if (m_socket->ReadExact(static_cast<char*>(buffer), length)) {
		return true;
	}
	m_client->m_running = false;
	return false;
}

void vncClientThread::applyLocalInputLock()
{
	if (auto* desktop = m_client->m_desktop) {
		desktop->ApplyLocalInputLock();
	}
}

bool vncClientThread::switchToInputDesktop()
{
	vnclog.Print(3, VNCLOG_IN(LOOP_SIGNATURE, "vncClientThread \n"));
	// the slot keeps one opened desktop at a time: a later switch closes the one before
	if (desktopSelector::SelectDesktop(nullptr, &m_switchedDesktop) == false) {
		return false;
	}
	if (serverSettings().LocalInputsDisabled != 0) {
		applyLocalInputLock();
	}
	return true;
}

void vncClientThread::restoreDesktop()
{
	if (m_startDesktop) {
		desktopSelector::SelectHDESK(m_startDesktop);
	}
	if (m_switchedDesktop) {
		if (CloseDesktop(m_switchedDesktop) == FALSE) {
			vnclog.Print(2, VNCLOG_IN(LOOP_SIGNATURE, "failed to close desktop\n"));
		}
		m_switchedDesktop = nullptr;
	}
}

void vncClientThread::messageLoop()
{
	set_priority(PRIORITY_HIGH);
	m_client->m_running = true;
	// input reaches the input desktop only; a thread elsewhere (logon screen, secure desktop) follows it
	if (InputDesktopSelected() == InputDesktopNotSelected) {
		if (switchToInputDesktop() == false) {
			m_client->m_running = false;
		}
	} else if (serverSettings().LocalInputsDisabled != 0) {
		applyLocalInputLock();
	}

	bool firstPass = true;
	while (m_client->m_running) {
		if (auto* desktop = m_client->m_desktop) {
			desktop->UpdateLocalInputLock(firstPass);
		}
		firstPass = false;

		uint8_t type = 0;
		if (m_socket->ReadExact(reinterpret_cast<char*>(&type), 1) == false || type > HighestType) {
			m_client->m_running = false;
			break;
		}
		switch (ClientMessage(type)) {
		case ClientMessage::SetPixelFormat:
			setPixelFormat();
			break;
		case ClientMessage::SetEncodings:
			setEncodings();
			break;
		case ClientMessage::FramebufferUpdateRequest:
			updateRequest();
			break;
		case ClientMessage::KeyEvent:
			keyEvent();
			break;
		case ClientMessage::PointerEvent:
			pointerEvent();
			break;
		case ClientMessage::SetScale:
			setScale(false);
			break;
		case ClientMessage::PalmSetScaleFactor:
			setScale(true);
			break;
		default:
			// ClientCutText and every other type are not read: the stream cannot be followed past them
			vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "unsupported message type %d\n"), int(type));
			m_client->m_running = false;
			break;
		}
		if (m_client->m_running == false) {
			break;
		}
		if (InputDesktopSelected() == InputDesktopNotSelected && switchToInputDesktop() == false) {
			m_client->m_running = false;
			break;
		}
	}
	m_client->m_running = false;
}

void vncClientThread::setPixelFormat()
{
	uint8_t body[19];
	if (readBody(body, sizeof(body)) == false) {
		return;
	}
	rfbPixelFormat format;
	std::memcpy(&format, body + 3, sizeof(format));
	format.redMax = ntohs(format.redMax);
	format.greenMax = ntohs(format.greenMax);
	format.blueMax = ntohs(format.blueMax);
	auto* desktop = m_client->m_desktop;
	if (desktop) {
		desktop->SetGreyScale(format.pad1 == 1);
	}
	m_client->DisableProtocol();
	if (m_client->m_encodemgr.SetClientFormat(format) == false) {
		vnclog.Print(3, VNCLOG_IN(LOOP_SIGNATURE, "remote pixel format invalid\n"));
		m_client->m_running = false;
	}
	m_client->m_formatChanged = true;
	m_client->EnableProtocol();
}

void vncClientThread::cursorShapesOff()
{
	auto& client = *m_client;
	m_server->SetCursorShapeUpdates(false);
	client.m_cursorShapePending = false;
	client.m_xCursorShapes = false;
	client.m_richCursorShapes = false;
	client.m_encodemgr.EnableXStyleCursor(false);
	client.m_encodemgr.EnableFullColourCursor(false);
	if (auto* desktop = client.m_desktop) {
		desktop->SetCursorUpdatePending();
	}
}

bool vncClientThread::applyEncoding(int32_t encoding, bool& accepted)
{
	auto& client = *m_client;
	auto& manager = client.m_encodemgr;
	auto* desktop = client.m_desktop;
	const auto cursorShapeStart = [&] {
		if (desktop) {
			desktop->SetCursorUpdatePending();
		}
		m_server->SetCursorShapeUpdates(true);
		if (desktop) {
			desktop->ScheduleCursorUpdate();
		}
	};

	if (encoding == EncodingCopyRect) {
		client.m_copyRect = true;
		client.m_updateTracker.enable_copyrect(true);
	} else if (encoding == PseudoDesktopSize) {
		client.m_useNewSWSize = true;
	} else if (encoding == PseudoExtendedDesktopSize) {
		client.m_useExtDesktopSize = true;
	} else if (encoding == PseudoCache) {
		client.m_cacheEnabled = true;
		manager.EnableCache(true);
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "Cache protocol extension enabled\n"));
	} else if (encoding >= CompressionFirst && encoding <= CompressionLast) {
		manager.SetCompressionLevel(encoding - CompressionFirst);
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "compression level requested: %d\n"), int(encoding - CompressionFirst));
	} else if (encoding >= QualityFirst && encoding <= QualityLast) {
		const int level = encoding - QualityFirst;
		manager.SetImageQuality(level);
		manager.SetFineImageQuality(vncEncodeMgr::FineQualityTable[level]);
		manager.SetSubsampling(vncEncodeMgr::SubsamplingTable[level]);
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "image quality level requested: %d\n"), level);
	} else if (encoding >= FineQualityFirst && encoding <= FineQualityLast) {
		manager.SetFineImageQuality(encoding - FineQualityFirst);
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "fine-grained image quality level requested: %d\n"),
					 int(encoding - FineQualityFirst));
	} else if (encoding >= SubsamplingFirst && encoding <= SubsamplingLast) {
		manager.SetSubsampling(encoding - SubsamplingFirst);
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "subsampling requested: %d\n"), int(encoding - SubsamplingFirst));
	} else if (encoding == PseudoLastRect) {
		client.m_lastRect = true;
		manager.EnableLastRect(true);
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "LastRect protocol extension enabled\n"));
	} else if (encoding == PseudoXCursor) {
		client.m_xCursorShapes = true;
		manager.EnableXStyleCursor(true);
		cursorShapeStart();
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "X-style cursor shape updates enabled\n"));
	} else if (encoding == PseudoRichCursor) {
		client.m_richCursorShapes = true;
		manager.EnableFullColourCursor(true);
		cursorShapeStart();
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "Full-color cursor shape updates enabled\n"));
	} else if (encoding == PseudoPointerPos) {
		client.m_pointerPosition = true;
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "PointerPos protocol extension enabled\n"));
	} else if (encoding == PseudoIdleTime) {
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "IdleTime protocol extension enabled\n"));
	} else {
		if (encoding == EncodingZrle) {
			client.m_zrleRequested = true;
			vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "ZRLE found \n"));
		} else if (encoding == EncodingTight) {
			client.m_tightRequested = true;
			manager.SetTightListed(true);
			vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "Tight found\n"));
		}
		if (accepted == false && desktop) {
			omni_mutex_lock locker(desktop->UpdateLock());
			accepted = manager.SetEncoding(uint32_t(encoding), false);
		}
	}
	return true;
}

void vncClientThread::setEncodings()
{
	uint8_t body[3];
	if (readBody(body, sizeof(body)) == false) {
		return;
	}
	const unsigned count = read16(body + 1);
	auto& client = *m_client;
	auto& manager = client.m_encodemgr;
	auto* desktop = client.m_desktop;

	client.m_cacheEnabled = false;
	manager.EnableCache(false);
	client.m_zrleRequested = false;
	client.m_tightRequested = false;
	manager.SetTightListed(false);
	manager.SetImageQuality(-1);
	manager.SetFineImageQuality(-1);
	manager.SetSubsampling(0);
	manager.SetCompressionLevel(6);
	client.m_lastRect = false;
	manager.EnableLastRect(false);
	client.m_xCursorShapes = false;
	client.m_richCursorShapes = false;
	manager.EnableXStyleCursor(false);
	manager.EnableFullColourCursor(false);
	if (desktop) {
		desktop->SetCursorUpdatePending();
	}
	client.m_pointerPosition = false;
	m_server->SetCursorShapeUpdates(false);
	client.m_cursorShapePending = false;
	client.DisableProtocol();
	client.m_copyRect = false;
	client.m_updateTracker.enable_copyrect(false);

	bool accepted = false;
	for (unsigned index = 0; index < count; ++index) {
		uint8_t raw[4];
		if (m_socket->ReadExact(reinterpret_cast<char*>(raw), sizeof(raw)) == false) {
			client.m_running = false;
			break;
		}
		applyEncoding(int32_t(read32(raw)), accepted);
	}

	if (accepted == false) {
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "defaulting to raw encoder\n"));
		bool raw = false;
		if (desktop) {
			omni_mutex_lock locker(desktop->UpdateLock());
			raw = manager.SetEncoding(vncEncodeMgr::EncodingRaw, false);
		}
		if (raw == false) {
			vnclog.Print(2, VNCLOG_IN(LOOP_SIGNATURE, "failed to select raw encoder!\n"));
			client.m_running = false;
		}
	}
	if (client.m_pointerPosition == false && client.m_forceCursorShape == false) {
		cursorShapesOff();
	}
	if (m_server->CountAuthorisedClients() > 1) {
		m_server->DisableCacheForAll();
	}
	client.m_protocolReady = true;
	client.EnableProtocol();
}

void vncClientThread::updateRequest()
{
	uint8_t message[10];
	message[0] = uint8_t(ClientMessage::FramebufferUpdateRequest);
	if (readBody(message + 1, 9) == false) {
		return;
	}
	auto* lock = m_client->GetUpdateLock();
	if (lock == nullptr) {
		return;
	}
	omni_mutex_lock locker(*lock);
	// a request outside the view is stale (the viewer has not seen a size change yet): it is dropped,
	// the connection stays
	if (m_client->HandleUpdateRequest(message) == FALSE) {
		vnclog.Print(9, VNCLOG_IN(LOOP_SIGNATURE, "update request outside the view ignored\n"));
	}
}

void vncClientThread::keyEvent()
{
	uint8_t body[7];
	const bool read = m_socket->ReadExact(reinterpret_cast<char*>(body), sizeof(body));
	if (read && m_client->m_keyboardEnabled) {
		vncInjectKey(read32(body + 3), body[0] != 0, m_client->m_japInput, m_client->m_unicodeInput);
		m_client->m_remoteInput = true;
	}
	m_client->WakeCaptureLoop();
}

void vncClientThread::pointerEvent()
{
	uint8_t body[5];
	if (m_socket->ReadExact(reinterpret_cast<char*>(body), sizeof(body)) == false || m_client->m_pointerEnabled == false) {
		return;
	}
	auto* desktop = m_client->m_desktop;
	if (desktop == nullptr) {
		return;
	}
	auto& client = *m_client;
	vncPointerScreen screen;
	screen.scale = int(client.m_scale);
	screen.tightRequested = client.m_tightRequested;
	screen.swapButtons = GetSystemMetrics(SM_SWAPBUTTON) != 0;
	screen.singleMonitor = client.m_singleMonitor;
	screen.enableDriver = false;
	const rfb::Rect full = desktop->GetScreenRect();
	screen.width = full.width();
	screen.height = full.height();
	screen.virtualX = GetSystemMetrics(SM_XVIRTUALSCREEN);
	screen.virtualY = GetSystemMetrics(SM_YVIRTUALSCREEN);
	screen.virtualWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
	screen.virtualHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
	screen.offsetX = client.m_monitorOffsetX;
	screen.offsetY = client.m_monitorOffsetY;
	screen.originX = client.m_originX;
	screen.originY = client.m_originY;

	const auto input = vncMakePointerInput(client.m_lastPointer, body[0], read16(body + 1), read16(body + 3), screen);
	if (serverSettings().Collabo != 0 && client.HasPointerControl() == false) {
		// another viewer controls the pointer: this one's is only drawn, and a click of button 1 or 2
		// asks for the control
		client.RepaintSimulatedCursor(input.message.x - screen.virtualX + screen.offsetX,
									  input.message.y - screen.virtualY + screen.offsetY);
		// the last pointer message stays what was injected: the control changes hands with a click, and
		// the release that follows injects no button of its own
		if (((input.message.mask ^ client.m_lastPointer.mask) & TakeControlButtons) != 0) {
			client.takeControlRequested = true;
			m_server->HandOverPointerControl();
		}
		desktop->WakeCaptureLoop();
		return;
	}
	vncInjectPointer(input);
	client.m_lastPointer = input.message;
	client.m_remoteInput = true;
	desktop->WakeCaptureLoop();
}

void vncClientThread::setScale(bool palm)
{
	if (palm && m_server->CountAuthorisedClients() == 1) {
		m_client->m_palmScale = true;
	}
	uint8_t body[3];
	if (readBody(body, sizeof(body)) == false) {
		return;
	}
	const int scale = body[0];
	auto* desktop = m_client->m_desktop;
	if (desktop == nullptr || m_server->CountAuthorisedClients() > 1 || scale < vncClientDesktop::MinScale ||
		scale > vncClientDesktop::MaxScale) {
		return;
	}
	m_client->m_requestedScale = unsigned(scale);
	m_client->m_scale = unsigned(scale);
	omni_mutex_lock locker(desktop->UpdateLock());
	if (desktop->SetScale(scale) == false) {
		m_client->m_running = false;
		return;
	}
	m_client->m_scaleChanged = true;
	desktop->DivideCursorRect(scale);
	InvalidateRect(nullptr, nullptr, TRUE);
	m_client->TriggerUpdateThread();
}
