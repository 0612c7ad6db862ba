#include "vncEncodeMgr.h"

#include "VNCLog.h"
#include "vncEncodeCoRRE.h"
#include "vncEncodeHexT.h"
#include "vncEncodeRRE.h"
#include "vncEncodeTight.h"
#include "vncEncodeUltra.h"
#include "vncEncodeUltra2.h"
#include "vncEncodeZlib.h"
#include "vncEncodeZlibHex.h"

#include <algorithm>
#include <new>

namespace {

constexpr char SetEncodingSignature[] = "BOOL vncEncodeMgr::SetEncoding(CARD32, BOOL)";
constexpr char CheckBufferSignature[] = "BOOL vncEncodeMgr::CheckBuffer()";
constexpr char SetClientFormatSignature[] = "BOOL vncEncodeMgr::SetClientFormat(rfbPixelFormat&)";
constexpr char GetPaletteSignature[] = "BOOL vncEncodeMgr::GetPalette(RGBQUAD*, UINT)";
constexpr char EncodeRectSignature[] = "UINT vncEncodeMgr::EncodeRect(const rfb::Rect&, VSocket*)";
// a client buffer beyond this is refused rather than allocated
constexpr uint64_t MaximumClientBufferSize = uint64_t(1) << 31;

int bitsOf(unsigned max)
{
	int bits = 0;
	while (max != 0) {
		++bits;
		max >>= 1;
	}
	return bits;
}

bool isAllOnes(unsigned max)
{
	return max >= 1 && (max & (max + 1)) == 0;
}

} // namespace

vncEncodeMgr::vncEncodeMgr() = default;

vncEncodeMgr::~vncEncodeMgr()
{
	m_encoder = nullptr;
}

const char* vncEncodeMgr::formatProblem(const rfbPixelFormat& f)
{
	if (f.bitsPerPixel != 8 && f.bitsPerPixel != 16 && f.bitsPerPixel != 32) {
		return "bits per pixel other than 8, 16 or 32";
	}
	if (f.depth > f.bitsPerPixel) {
		return "a depth above the bits per pixel";
	}
	if (f.bigEndian > 1) {
		return "a byte-order flag other than 0 or 1";
	}
	if (f.trueColour) {
		if (!isAllOnes(f.redMax) || !isAllOnes(f.greenMax) || !isAllOnes(f.blueMax)) {
			return "a colour maximum that is not 2^n - 1 and at least 1";
		}
		if (f.redShift + bitsOf(f.redMax) > f.bitsPerPixel || f.greenShift + bitsOf(f.greenMax) > f.bitsPerPixel ||
			f.blueShift + bitsOf(f.blueMax) > f.bitsPerPixel) {
			return "a colour shift that puts bits beyond the pixel";
		}
	}
	return nullptr;
}

bool vncEncodeMgr::AttachBuffer(vncBufferAccess* buffer)
{
	m_buffer = buffer;
	return CheckBuffer();
}

bool vncEncodeMgr::CheckBuffer()
{
	if (m_buffer == nullptr) {
		vnclog.Print(4, "%s: no framebuffer attached\n", CheckBufferSignature);
		return false;
	}
	m_buffer->GetDisplayInfo(m_screenInfo);
	if (!m_clientFormatSet) {
		m_clientFormat = m_screenInfo.format;
		m_clientFormatSet = true;
	}
	if (m_encoder == nullptr && !SetEncoding(EncodingRaw, false)) {
		return false;
	}
	const uint64_t n = m_encoder->OutputBufferSize(m_screenInfo.framebufferWidth, m_screenInfo.framebufferHeight);
	if (n != m_clientBufferSize || !m_clientBuffer) {
		vnclog.Print(9, "%s: request client buffer[%llu]\n", CheckBufferSignature, static_cast<unsigned long long>(n));
		m_clientBuffer.reset();
		m_clientBufferSize = 0;
		if (n > MaximumClientBufferSize) {
			vnclog.Print(4, "%s: a client buffer of %llu bytes is beyond the limit of %llu\n", CheckBufferSignature,
				static_cast<unsigned long long>(n), static_cast<unsigned long long>(MaximumClientBufferSize));
			return false;
		}
		m_clientBuffer.reset(new (std::nothrow) uint8_t[size_t(n)]());
		if (!m_clientBuffer) {
			vnclog.Print(4, "%s: failed to allocate a client buffer of %llu bytes\n", CheckBufferSignature,
				static_cast<unsigned long long>(n));
			return false;
		}
		m_clientBufferSize = n;
	}
	return true;
}

void vncEncodeMgr::releaseEncoder()
{
	if (!m_zlibInUse && !m_ultraInUse && !m_ultra2InUse && !m_zlibHexInUse && !m_tightInUse) {
		m_plainEncoder.reset();
	}
	m_encoder = nullptr;
	m_zlibInUse = m_ultraInUse = m_ultra2InUse = m_zlibHexInUse = m_tightInUse = false;
}

vncEncoder* vncEncodeMgr::keptEncoder(std::unique_ptr<vncEncoder>& kept, uint32_t encoding)
{
	if (!kept) {
		switch (encoding) {
		case EncodingZlib:
			kept = std::make_unique<vncEncodeZlib>();
			break;
		case EncodingTight:
			kept = std::make_unique<vncEncodeTight>();
			break;
		case EncodingZlibHex:
			kept = std::make_unique<vncEncodeZlibHex>();
			break;
		case EncodingUltra:
			kept = std::make_unique<vncEncodeUltra>();
			break;
		default:
			kept = std::make_unique<vncEncodeUltra2>();
			break;
		}
	}
	return kept.get();
}

bool vncEncodeMgr::SetEncoding(uint32_t encoding, bool reinitialise)
{
	if (m_buffer != nullptr) {
		m_buffer->GetDisplayInfo(m_screenInfo);
	}
	if (m_screenInfo.format.bitsPerPixel != 32 && encoding == EncodingUltra2) {
		encoding = EncodingHextile;
	}
	if (encoding == m_currentEncoding && m_encoder != nullptr) {
		return true;
	}
	if (reinitialise) {
		if (m_buffer == nullptr || !m_buffer->CheckBuffer()) {
			return false;
		}
		encoding = m_currentEncoding;
	} else {
		m_currentEncoding = encoding;
	}

	releaseEncoder();

	switch (encoding) {
	case EncodingRaw:
		vnclog.Print(9, "%s: raw encoder requested\n", SetEncodingSignature);
		m_plainEncoder = std::make_unique<vncEncoder>();
		m_encoder = m_plainEncoder.get();
		break;
	case EncodingRRE:
		vnclog.Print(9, "%s: RRE encoder requested\n", SetEncodingSignature);
		m_plainEncoder = std::make_unique<vncEncodeRRE>();
		m_encoder = m_plainEncoder.get();
		break;
	case EncodingCoRRE:
		vnclog.Print(9, "%s: CoRRE encoder requested\n", SetEncodingSignature);
		m_plainEncoder = std::make_unique<vncEncodeCoRRE>();
		m_encoder = m_plainEncoder.get();
		break;
	case EncodingHextile:
		vnclog.Print(9, "%s: Hextile encoder requested\n", SetEncodingSignature);
		m_plainEncoder = std::make_unique<vncEncodeHexT>();
		m_encoder = m_plainEncoder.get();
		break;
	case EncodingZlib:
		vnclog.Print(9, "%s: Zlib encoder requested\n", SetEncodingSignature);
		m_encoder = keptEncoder(m_zlibEncoder, encoding);
		m_zlibInUse = true;
		m_encoder->SetCompressor(false);
		break;
	case EncodingTight:
		vnclog.Print(9, "%s: Tight encoder requested\n", SetEncodingSignature);
		m_encoder = keptEncoder(m_tightEncoder, encoding);
		m_tightInUse = true;
		m_encoder->SetCompressor(false);
		break;
	case EncodingZlibHex:
		vnclog.Print(9, "%s: ZlibHex encoder requested\n", SetEncodingSignature);
		m_encoder = keptEncoder(m_zlibHexEncoder, encoding);
		m_zlibHexInUse = true;
		m_encoder->SetCompressor(false);
		break;
	case EncodingUltra:
		vnclog.Print(9, "%s: Ultra encoder requested\n", SetEncodingSignature);
		m_encoder = keptEncoder(m_ultraEncoder, encoding);
		m_ultraInUse = true;
		// the Ultra viewers draw the cursor themselves and know no cache
		m_xStyleCursor = false;
		m_fullColourCursor = false;
		m_encoder->EnableXCursor(false);
		m_encoder->EnableRichCursor(false);
		m_cacheRequested = false;
		if (m_buffer != nullptr) {
			m_buffer->SetCursorUpdatePending();
			m_buffer->EnableCache(false);
		}
		break;
	case EncodingUltra2:
		vnclog.Print(9, "%s: Ultra encoder requested\n", SetEncodingSignature);
		if (m_screenInfo.format.bitsPerPixel != 32 || m_clientFormat.bitsPerPixel != 32) {
			vnclog.Print(9, "%s: jpeg encoder is only supported on 32-bit color display\n", SetEncodingSignature);
			return false;
		}
		m_encoder = keptEncoder(m_ultra2Encoder, encoding);
		m_ultra2InUse = true;
		break;
	default:
		vnclog.Print(5, "%s: unknown encoder requested: %i\n", SetEncodingSignature, int(encoding));
		return false;
	}

	m_encoder->ResetStatistics();
	m_encoder->SetScreenFormat(m_screenInfo.format, m_screenInfo.framebufferWidth, m_screenInfo.framebufferHeight);
	if (m_clientFormatSet && !m_encoder->SetClientFormat(m_clientFormat)) {
		vnclog.Print(5, "%s: client pixel format is not supported\n", SetEncodingSignature);
		// nothing may be encoded with an encoder that cannot translate
		releaseEncoder();
		return false;
	}
	m_encoder->EnableXCursor(m_xStyleCursor);
	m_encoder->EnableRichCursor(m_fullColourCursor);
	m_encoder->EnableLastRect(m_lastRectEnabled);
	m_encoder->SetCompressionLevel(m_compressionLevel);
	m_encoder->SetImageQuality(m_imageQuality);
	m_encoder->SetFineImageQuality(m_fineImageQuality);
	m_encoder->SetSubsampling(m_subsampling);
	if (m_buffer != nullptr) {
		m_buffer->ResetCache();
		m_buffer->ResetBuffers();
	}
	m_encoder->SetMonitorOffset(m_monitorOffsetX, m_monitorOffsetY);
	return CheckBuffer();
}

bool vncEncodeMgr::SetClientFormat(const rfbPixelFormat& format)
{
	vnclog.Print(9, "%s: SetClientFormat called\n", SetClientFormatSignature);
	if (const char* problem = formatProblem(format)) {
		vnclog.Print(3,
			"%s: refused a pixel format with %s (bpp %d, depth %d, big-endian %d, true colour %d, maxima %d %d %d, "
			"shifts %d %d %d)\n",
			SetClientFormatSignature, problem, format.bitsPerPixel, format.depth, format.bigEndian, format.trueColour,
			format.redMax, format.greenMax, format.blueMax, format.redShift, format.greenShift, format.blueShift);
		return false;
	}
	m_clientFormat = format;
	m_clientFormatSet = true;
	if (m_encoder != nullptr && !m_encoder->SetClientFormat(format)) {
		return false;
	}
	return CheckBuffer();
}

void vncEncodeMgr::RefreshScreenFormat()
{
	if (m_encoder != nullptr && CheckBuffer()) {
		m_encoder->SetScreenFormat(m_screenInfo.format, m_screenInfo.framebufferWidth, m_screenInfo.framebufferHeight);
	}
}

uint32_t vncEncodeMgr::CodedRectCount(const rfb::Rect& rectangle) const
{
	if (m_encoder == nullptr) {
		return 1;
	}
	// counted as EncodeRect cuts it
	const rfb::Rect rect(std::max(rectangle.left, 0), std::max(rectangle.top, 0), std::max(rectangle.right, 0),
		std::max(rectangle.bottom, 0));
	if (m_zlibHexInUse || m_tightInUse) {
		return m_encoder->CodedRectCountByValue(rect);
	}
	return m_encoder->CodedRectCount(rect);
}

uint32_t vncEncodeMgr::EncodeRect(const rfb::Rect& rect, VSocketQueue* socket)
{
	m_lastEncodeFailed = true;
	if (m_encoder == nullptr || !m_clientBuffer) {
		vnclog.Print(4, "%s: no encoder in use, nothing encoded\n", EncodeRectSignature);
		return 0;
	}
	if (rect.right > int32_t(m_screenInfo.framebufferWidth) || rect.bottom > int32_t(m_screenInfo.framebufferHeight)) {
		return 0;
	}
	// a rectangle reaching left of or above the screen is encoded from its edge
	const rfb::Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::max(rect.right, 0), std::max(rect.bottom, 0));
	if (r.right < r.left || r.bottom < r.top) {
		return 0;
	}
	const uint8_t* source = m_buffer != nullptr ? m_buffer->GetClientBuffer() : nullptr;
	if (source == nullptr) {
		vnclog.Print(5, "no client back-buffer available in EncodeRect\n");
		return 0;
	}
	m_encoder->ClearRefused();
	uint32_t n = 0;
	bool mayBeEmpty = false;
	if (m_zlibInUse) {
		n = m_encoder->EncodeRectQueued(source, socket, m_clientBuffer.get(), m_clientBufferSize, r, false);
	} else if (m_ultraInUse || m_ultra2InUse) {
		n = m_encoder->EncodeRectToSocket(source, socket, m_clientBuffer.get(), m_clientBufferSize, r);
		mayBeEmpty = m_ultraInUse;
	} else if (m_tightInUse || m_zlibHexInUse) {
		n = m_encoder->EncodeRectSplit(source, socket, m_clientBuffer.get(), m_clientBufferSize, r);
		mayBeEmpty = true;
	} else {
		n = m_encoder->EncodeRect(source, m_clientBuffer.get(), m_clientBufferSize, r);
	}
	m_lastEncodeFailed = m_encoder->HasFailed() || m_encoder->WasRefused() || (n == 0 && !mayBeEmpty);
	return m_lastEncodeFailed ? 0 : n;
}

bool vncEncodeMgr::GetPalette(rfb::PaletteEntry* entries, unsigned int count)
{
	if (m_encoder == nullptr) {
		vnclog.Print(8, "%s: GetPalette called but no encoder set\n", GetPaletteSignature);
		return false;
	}
	return m_encoder->GetRemotePalette(entries, count);
}

void vncEncodeMgr::SetMonitorOffset(int x, int y)
{
	m_monitorOffsetX = x;
	m_monitorOffsetY = y;
	if (m_encoder != nullptr) {
		m_encoder->SetMonitorOffset(x, y);
	}
}

void vncEncodeMgr::SetCompressionLevel(int level)
{
	m_compressionLevel = level;
	if (m_encoder != nullptr) {
		m_encoder->SetCompressionLevel(level);
	}
}

void vncEncodeMgr::SetImageQuality(int level)
{
	// the connection hands on 0..9 only; anything else asks for no JPEG
	if (level < 0 || level > 9) {
		m_imageQuality = -1;
		m_fineImageQuality = -1;
	} else {
		m_imageQuality = level;
		m_fineImageQuality = FineQualityTable[level];
		m_subsampling = SubsamplingTable[level];
	}
	if (m_encoder != nullptr) {
		m_encoder->SetImageQuality(m_imageQuality);
		m_encoder->SetFineImageQuality(m_fineImageQuality);
		m_encoder->SetSubsampling(m_subsampling);
	}
}

void vncEncodeMgr::SetFineImageQuality(int value)
{
	m_fineImageQuality = value;
	if (m_encoder != nullptr) {
		m_encoder->SetFineImageQuality(value);
	}
}

void vncEncodeMgr::SetSubsampling(int level)
{
	m_subsampling = level;
	if (m_encoder != nullptr) {
		m_encoder->SetSubsampling(level);
	}
}

void vncEncodeMgr::EnableLastRect(bool enable)
{
	m_lastRectEnabled = enable;
	if (m_encoder != nullptr) {
		m_encoder->EnableLastRect(enable);
	}
}

void vncEncodeMgr::EnableXStyleCursor(bool enable)
{
	m_xStyleCursor = enable;
	if (m_encoder != nullptr) {
		m_encoder->EnableXCursor(enable);
	}
	if (m_buffer != nullptr) {
		m_buffer->SetCursorUpdatePending();
	}
}

void vncEncodeMgr::EnableFullColourCursor(bool enable)
{
	m_fullColourCursor = enable;
	if (m_encoder != nullptr) {
		m_encoder->EnableRichCursor(enable);
	}
	if (m_buffer != nullptr) {
		m_buffer->SetCursorUpdatePending();
	}
}

void vncEncodeMgr::EnableCache(bool enable)
{
	m_cacheRequested = enable;
	if (m_buffer != nullptr) {
		m_buffer->EnableCache(enable);
	}
}
