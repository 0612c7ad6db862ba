// Receives the portal's PipeWire screen-cast stream and copies its frames into the RFB screen's
// framebuffer, marking what changed; reports when the stream ends.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

#include <memory>

#include <rfb/rfb.h>

#include <pipewire/pipewire.h>

class QMutex;
class QThread;

class PipeWireFramebuffer : public QObject
{
	Q_OBJECT
public:
	// Frames larger than this in either direction are refused, as by the console's RFB engine.
	static constexpr int MaximumFrameDimension = 16384;
	// the framebuffer's pixels: 32-bit, 8 bits for each of red, green and blue
	static constexpr int BitsPerSample = 8;
	static constexpr int SamplesPerPixel = 3;
	static constexpr int BytesPerPixel = 4;
	static constexpr int MaximumDamageRegions = 16;
	static constexpr int PartialCopyPercent = 60;
	static constexpr int LoopStopTimeout = 3000;

	PipeWireFramebuffer(QMutex* mutex, QObject* parent = nullptr);
	~PipeWireFramebuffer() override;

	// Takes fd over, also when it fails.
	bool open(int fd, quint32 nodeId, rfbScreenInfoPtr screen);
	void close();

	bool isOpen() const
	{
		return m_stream != nullptr;
	}

	// One frame's regions of change; whole means the frame is copied and marked as one.
	struct Damage
	{
		QList<QRect> regions;
		bool whole{true};
	};

	// Copies the damaged regions, or the whole frame; BGRx pixels are turned into the screen's
	// layout (red in the lowest byte), others are copied as they are.
	static void copyFrame(uchar* destination, const uchar* source, qint64 sourceStride, qint64 destinationStride,
						  QSize frame, const Damage& damage, bool bgrx);

Q_SIGNALS:
	void streamEnded();

private:
	static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);
	static void onStreamStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
	static void onStreamParamChanged(void* data, uint32_t id, const spa_pod* param);
	static void onStreamProcess(void* data);

	void processFrame();
	void announceSizeToPendingClients();
	void endStream();
	void release();

	QMutex* const m_mutex;
	pw_main_loop* m_loop{nullptr};
	pw_context* m_context{nullptr};
	pw_core* m_core{nullptr};
	pw_stream* m_stream{nullptr};
	spa_hook m_coreListener{};
	spa_hook m_streamListener{};
	bool m_coreListenerAdded{false};
	bool m_streamListenerAdded{false};
	rfbScreenInfoPtr m_screen{nullptr};
	QSize m_frameSize{-1, -1};
	uint32_t m_format{0};
	bool m_forceFull{true};
	std::unique_ptr<QThread> m_loopThread;

};
