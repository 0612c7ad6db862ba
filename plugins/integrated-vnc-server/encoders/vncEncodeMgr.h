// The per-connection encoder manager: turns the encoding the viewer asked for into an encoder, keeps it
// supplied with both pixel formats, the levels and flags, owns the client buffer one rectangle at a time
// is encoded into and routes each rectangle to the entry of the encoder's family. The encoders that carry
// compression state are kept for reuse when the viewer switches away and back.
#pragma once

#include "PixelFormat.h"
#include "Rect.h"
#include "vncBufferAccess.h"

#include <cstdint>
#include <memory>

class VSocketQueue;
class vncEncoder;

class vncEncodeMgr
{
public:
	static constexpr uint32_t EncodingRaw = 0;
	static constexpr uint32_t EncodingRRE = 2;
	static constexpr uint32_t EncodingCoRRE = 4;
	static constexpr uint32_t EncodingHextile = 5;
	static constexpr uint32_t EncodingZlib = 6;
	static constexpr uint32_t EncodingTight = 7;
	static constexpr uint32_t EncodingZlibHex = 8;
	static constexpr uint32_t EncodingUltra = 9;
	static constexpr uint32_t EncodingUltra2 = 10;

	static constexpr int FineQualityTable[10] = { 15, 29, 41, 42, 62, 77, 79, 86, 92, 100 };
	static constexpr int SubsamplingTable[10] = { 1, 1, 1, 2, 2, 2, 0, 0, 0, 0 };

	vncEncodeMgr();
	~vncEncodeMgr();

	vncEncodeMgr(const vncEncodeMgr&) = delete;
	vncEncodeMgr& operator=(const vncEncodeMgr&) = delete;

	bool AttachBuffer(vncBufferAccess* buffer);
	bool CheckBuffer();
	bool SetEncoding(uint32_t encoding, bool reinitialise);
	// refuses a format no encoder can serve soundly (see the .cpp), with a line naming the value
	bool SetClientFormat(const rfbPixelFormat& format);
	void RefreshScreenFormat();
	// encodes the rectangle of the back buffer into the client buffer and returns the bytes to send from
	// its start; 0 also when all went to the socket already: LastEncodeFailed tells the two apart
	uint32_t EncodeRect(const rfb::Rect& rect, VSocketQueue* socket);
	// the last EncodeRect sent nothing that a client could follow: the connection has to end
	bool LastEncodeFailed() const { return m_lastEncodeFailed; }
	bool GetPalette(rfb::PaletteEntry* entries, unsigned int count);

	void SetMonitorOffset(int x, int y);
	void SetCompressionLevel(int level);
	void SetImageQuality(int level);
	void SetFineImageQuality(int value);
	void SetSubsampling(int level);
	void EnableLastRect(bool enable);
	void EnableXStyleCursor(bool enable);
	void EnableFullColourCursor(bool enable);
	void EnableCache(bool enable);
	void SetTightListed(bool listed) { m_tightListed = listed; }
	bool IsTightListed() const { return m_tightListed; }

	// the current encoder, or null after a refused selection
	vncEncoder* GetEncoder() const { return m_encoder; }
	bool UsesNonRawEncoding() const { return m_encoder != nullptr && m_currentEncoding != EncodingRaw; }
	// the count of coded rectangles the update header announces for the rectangle (0: LastRect mode)
	uint32_t CodedRectCount(const rfb::Rect& rect) const;
	uint32_t GetCurrentEncoding() const { return m_currentEncoding; }
	uint8_t* GetClientBuffer() const { return m_clientBuffer.get(); }
	uint64_t GetClientBufferSize() const { return m_clientBufferSize; }
	const rfbPixelFormat& GetClientFormat() const { return m_clientFormat; }
	const vncScreenInfo& GetScreenInfo() const { return m_screenInfo; }
	int GetCompressionLevel() const { return m_compressionLevel; }
	int GetImageQuality() const { return m_imageQuality; }
	int GetFineImageQuality() const { return m_fineImageQuality; }
	int GetSubsampling() const { return m_subsampling; }
	bool IsXStyleCursorEnabled() const { return m_xStyleCursor; }
	bool IsFullColourCursorEnabled() const { return m_fullColourCursor; }
	bool IsCacheRequested() const { return m_cacheRequested; }

	// why the format cannot be served, or null when it can
	static const char* formatProblem(const rfbPixelFormat& format);

private:
	void releaseEncoder();
	vncEncoder* keptEncoder(std::unique_ptr<vncEncoder>& kept, uint32_t encoding);

	std::unique_ptr<uint8_t[]> m_clientBuffer;
	uint64_t m_clientBufferSize = 0;
	rfbPixelFormat m_clientFormat {};
	bool m_clientFormatSet = false;
	vncEncoder* m_encoder = nullptr;
	// the encoder of the families that are not kept
	std::unique_ptr<vncEncoder> m_plainEncoder;
	bool m_zlibInUse = false;
	std::unique_ptr<vncEncoder> m_zlibEncoder;
	bool m_ultraInUse = false;
	std::unique_ptr<vncEncoder> m_ultraEncoder;
	std::unique_ptr<vncEncoder> m_ultra2Encoder;
	bool m_zlibHexInUse = false;
	std::unique_ptr<vncEncoder> m_zlibHexEncoder;
	bool m_tightInUse = false;
	std::unique_ptr<vncEncoder> m_tightEncoder;
	int m_compressionLevel = 6;
	int m_imageQuality = -1;
	int m_fineImageQuality = -1;
	int m_subsampling = 2;
	bool m_lastRectEnabled = false;
	bool m_xStyleCursor = false;
	bool m_fullColourCursor = false;
	bool m_tightListed = false;
	bool m_cacheRequested = false;
	int m_monitorOffsetX = 0;
	int m_monitorOffsetY = 0;
	vncBufferAccess* m_buffer = nullptr;
	vncScreenInfo m_screenInfo;
	uint32_t m_currentEncoding = 0;
	bool m_ultra2InUse = false;
	bool m_lastEncodeFailed = false;
};
