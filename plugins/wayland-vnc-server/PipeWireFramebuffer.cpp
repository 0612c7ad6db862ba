#include <QDebug>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>

#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "PipeWireFramebuffer.h"
#include "TalvoCore.h"


namespace {

constexpr int ParameterBufferSize = 1024;
constexpr int DefaultBufferCount = 2;
constexpr int MinimumBufferCount = 1;
constexpr int MaximumBufferCount = 32;
constexpr auto StreamName = "talvo-screen-capture";

// a damage region as the producer sent it, before clipping
struct Region
{
	qint64 x;
	qint64 y;
	qint64 width;
	qint64 height;
};

QRect clipped(const Region& region, QSize frame)
{
	const qint64 width = frame.width();
	const qint64 height = frame.height();
	const auto x1 = qBound<qint64>(0, region.x, width);
	const auto x2 = qBound<qint64>(0, x1 + region.width, width);
	const auto y1 = qBound<qint64>(0, region.y, height);
	const auto y2 = qBound<qint64>(0, y1 + region.height, height);
	return QRect(int(x1), int(y1), int(x2 - x1), int(y2 - y1));
}

// BGRx in, red in the lowest byte out
void copyPixels(uchar* destination, const uchar* source, int count, bool bgrx)
{
	if (bgrx == false)
	{
		memcpy(destination, source, size_t(count) * 4);
		return;
	}
	auto* out = reinterpret_cast<quint32*>(destination);
	for (int i = 0; i < count; ++i)
	{
		quint32 pixel;
		memcpy(&pixel, source + qint64(i) * 4, sizeof(pixel));
		out[i] = ((pixel >> 16) & 0xff) | (pixel & 0xff00) | ((pixel & 0xff) << 16);
	}
}

void copyRect(uchar* destination, const uchar* source, qint64 sourceStride, qint64 destinationStride, QRect rect,
			  bool bgrx)
{
	for (int y = rect.top(); y <= rect.bottom(); ++y)
	{
		copyPixels(destination + y * destinationStride + qint64(rect.left()) * 4,
				   source + y * sourceStride + qint64(rect.left()) * 4, rect.width(), bgrx);
	}
}

const pw_core_events CoreEvents = []() {
	pw_core_events events{};
	events.version = PW_VERSION_CORE_EVENTS;
	return events;
}();

}


PipeWireFramebuffer::PipeWireFramebuffer(QMutex* mutex, QObject* parent) :
	QObject(parent),
	m_mutex(mutex)
{
}



PipeWireFramebuffer::~PipeWireFramebuffer()
{
	close();
}



bool PipeWireFramebuffer::open(int fd, quint32 nodeId, rfbScreenInfoPtr screen)
{
	if (isOpen())
	{
		close();
	}

	QMutexLocker locker(m_mutex);

	m_screen = screen;
	m_frameSize = QSize(-1, -1);
	m_format = 0;
	m_forceFull = true;

	pw_init(nullptr, nullptr);

	m_loop = pw_main_loop_new(nullptr);
	if (m_loop == nullptr)
	{
		qCritical() << "Failed to create PipeWire main loop";
		::close(fd);
		return false;
	}

	m_context = pw_context_new(pw_main_loop_get_loop(m_loop), nullptr, 0);
	if (m_context == nullptr)
	{
		qCritical() << "Failed to create PipeWire context";
		::close(fd);
		release();
		return false;
	}

	m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
	if (m_core == nullptr)
	{
		qCritical() << "Failed to connect PipeWire context via FD" << fd;
		release();
		return false;
	}

	static pw_core_events coreEvents = CoreEvents;
	coreEvents.error = onCoreError;
	pw_core_add_listener(m_core, &m_coreListener, &coreEvents, this);
	m_coreListenerAdded = true;

	// when the shared screen's node goes, the session manager must not link some other video
	// source (a camera) in its place
	auto* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video",
										 PW_KEY_MEDIA_CATEGORY, "Capture",
										 PW_KEY_MEDIA_ROLE, "Screen",
										 PW_KEY_NODE_DONT_RECONNECT, "true",
										 nullptr);
	m_stream = pw_stream_new(m_core, StreamName, properties);
	if (m_stream == nullptr)
	{
		qCritical() << "Failed to create PipeWire stream";
		release();
		return false;
	}

	static const pw_stream_events streamEvents = []() {
		pw_stream_events events{};
		events.version = PW_VERSION_STREAM_EVENTS;
		events.state_changed = onStreamStateChanged;
		events.param_changed = onStreamParamChanged;
		events.process = onStreamProcess;
		return events;
	}();
	pw_stream_add_listener(m_stream, &m_streamListener, &streamEvents, this);
	m_streamListenerAdded = true;

	uint8_t parameterBuffer[ParameterBufferSize];
	auto builder = SPA_POD_BUILDER_INIT(parameterBuffer, sizeof(parameterBuffer));
	const spa_pod* parameters[1];
	parameters[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder,
		SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
		SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
		SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
		SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx)));

	const auto result = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, nodeId,
										  pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
										  parameters, 1);
	if (result < 0)
	{
		qCritical() << "pw_stream_connect failed:" << result;
		release();
		return false;
	}

	auto* loop = m_loop;
	m_loopThread.reset(QThread::create([loop]() { pw_main_loop_run(loop); }));
	m_loopThread->start(QThread::InheritPriority);

	if (TalvoCore::isDebugging())
	{
		qDebug() << "PipeWire stream opened for node" << nodeId;
	}

	return true;
}



void PipeWireFramebuffer::close()
{
	if (m_loop)
	{
		pw_main_loop_quit(m_loop);
	}

	if (m_loopThread)
	{
		if (m_loopThread->wait(LoopStopTimeout) == false)
		{
			// destroying the objects under a running loop would crash: leave them to the process's end
			qCritical() << "the PipeWire loop did not end within" << LoopStopTimeout << "ms: leaving it running";
			(void) m_loopThread.release();
			m_stream = nullptr;
			m_core = nullptr;
			m_context = nullptr;
			m_loop = nullptr;
			m_streamListenerAdded = false;
			m_coreListenerAdded = false;
			return;
		}
		m_loopThread.reset();
	}

	release();
}



void PipeWireFramebuffer::release()
{
	if (m_stream)
	{
		if (m_streamListenerAdded)
		{
			spa_hook_remove(&m_streamListener);
			m_streamListenerAdded = false;
		}
		pw_stream_disconnect(m_stream);
		pw_stream_destroy(m_stream);
		m_stream = nullptr;
	}

	if (m_core)
	{
		if (m_coreListenerAdded)
		{
			spa_hook_remove(&m_coreListener);
			m_coreListenerAdded = false;
		}
		pw_core_disconnect(m_core);
		m_core = nullptr;
	}

	if (m_context)
	{
		pw_context_destroy(m_context);
		m_context = nullptr;
	}

	if (m_loop)
	{
		pw_main_loop_destroy(m_loop);
		m_loop = nullptr;
	}
}



void PipeWireFramebuffer::copyFrame(uchar* destination, const uchar* source, qint64 sourceStride,
									qint64 destinationStride, QSize frame, const Damage& damage, bool bgrx)
{
	if (damage.whole == false)
	{
		for (const auto& rect : damage.regions)
		{
			copyRect(destination, source, sourceStride, destinationStride, rect, bgrx);
		}
		return;
	}

	copyRect(destination, source, sourceStride, destinationStride, QRect(QPoint(0, 0), frame), bgrx);
}



void PipeWireFramebuffer::onCoreError(void* data, uint32_t id, int seq, int res, const char* message)
{
	Q_UNUSED(id)
	Q_UNUSED(seq)
	qCritical() << "PipeWire core error" << res << (message ? message : "");
	static_cast<PipeWireFramebuffer*>(data)->endStream();
}



void PipeWireFramebuffer::onStreamStateChanged(void* data, pw_stream_state old, pw_stream_state state,
											   const char* error)
{
	auto* self = static_cast<PipeWireFramebuffer*>(data);

	if (TalvoCore::isDebugging())
	{
		qDebug() << "PipeWire stream state:" << pw_stream_state_as_string(state);
	}

	if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
	{
		if (error)
		{
			qCritical() << "PipeWire stream error:" << error;
		}
		self->endStream();
	}
	else if (state == PW_STREAM_STATE_PAUSED && old == PW_STREAM_STATE_STREAMING)
	{
		if (error)
		{
			qCritical() << "PipeWire stream error:" << error;
		}
		qWarning() << "PipeWire stream paused – forcing clean reconnect";
		self->endStream();
	}
}



void PipeWireFramebuffer::onStreamParamChanged(void* data, uint32_t id, const spa_pod* param)
{
	auto* self = static_cast<PipeWireFramebuffer*>(data);

	if (id != SPA_PARAM_Format || param == nullptr)
	{
		return;
	}

	spa_video_info_raw info{};
	if (spa_format_video_raw_parse(param, &info) < 0 || info.size.width < 1 || info.size.height < 1)
	{
		return;
	}

	if (info.size.width > uint32_t(MaximumFrameDimension) || info.size.height > uint32_t(MaximumFrameDimension))
	{
		qCritical() << "refusing a PipeWire stream of" << info.size.width << "x" << info.size.height << "pixels";
		return;
	}

	const QSize size(int(info.size.width), int(info.size.height));
	if (TalvoCore::isDebugging())
	{
		qDebug() << "PipeWire stream format:" << size.width() << "x" << size.height() << "format=" << info.format;
	}

	self->m_frameSize = size;
	self->m_format = info.format;

	uint8_t parameterBuffer[ParameterBufferSize];
	auto builder = SPA_POD_BUILDER_INIT(parameterBuffer, sizeof(parameterBuffer));
	const spa_pod* parameters[2];
	parameters[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder,
		SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
		SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(DefaultBufferCount, MinimumBufferCount, MaximumBufferCount),
		SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
		SPA_PARAM_BUFFERS_size, SPA_POD_Int(size.width() * size.height() * BytesPerPixel),
		SPA_PARAM_BUFFERS_stride, SPA_POD_Int(size.width() * BytesPerPixel),
		SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemPtr)));
	parameters[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder,
		SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
		SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
		SPA_PARAM_META_size, SPA_POD_Int(int(sizeof(spa_meta_region)) * MaximumDamageRegions)));

	pw_stream_update_params(self->m_stream, parameters, 2);
}



void PipeWireFramebuffer::onStreamProcess(void* data)
{
	static_cast<PipeWireFramebuffer*>(data)->processFrame();
}



void PipeWireFramebuffer::processFrame()
{
	QMutexLocker locker(m_mutex);

	if (m_stream == nullptr || m_screen == nullptr)
	{
		return;
	}

	auto* buffer = pw_stream_dequeue_buffer(m_stream);
	if (buffer == nullptr)
	{
		return;
	}
	const auto requeue = qScopeGuard([this, buffer]() { pw_stream_queue_buffer(m_stream, buffer); });

	auto* spaBuffer = buffer->buffer;
	if (spaBuffer->n_datas < 1 || spaBuffer->datas[0].data == nullptr ||
		m_frameSize.width() < 1 || m_frameSize.height() < 1)
	{
		return;
	}

	const auto& block = spaBuffer->datas[0];
	const auto width = m_frameSize.width();
	const auto height = m_frameSize.height();
	const auto rowBytes = qint64(width) * BytesPerPixel;

	// the producer's chunk is read only where it lies wholly inside the mapped memory
	const auto stride = block.chunk->stride < 1 ? rowBytes : qint64(block.chunk->stride);
	const auto offset = quint64(block.chunk->offset);
	const auto lastByte = offset + quint64(height - 1) * quint64(stride) + quint64(rowBytes);
	if (stride < rowBytes || quint64(block.chunk->size) < quint64(height) * quint64(stride) ||
		lastByte > quint64(block.maxsize))
	{
		if (m_forceFull == false && TalvoCore::isDebugging())
		{
			qDebug() << "dropping an incomplete frame: stride" << stride << "offset" << offset
					 << "chunk size" << block.chunk->size << "mapped size" << block.maxsize;
		}
		m_forceFull = true;
		return;
	}

	auto whole = m_forceFull;

	if (m_screen->width != width || m_screen->height != height)
	{
		auto* memory = static_cast<char*>(calloc(size_t(width) * size_t(height), BytesPerPixel));
		if (memory == nullptr)
		{
			qCritical() << "could not allocate a framebuffer of" << width << "x" << height << "pixels";
			return;
		}
		auto* previous = m_screen->frameBuffer;
		rfbNewFramebuffer(m_screen, memory, width, height, BitsPerSample, SamplesPerPixel, BytesPerPixel);
		free(previous);
		announceSizeToPendingClients();
		whole = true;
	}

	QList<Region> regions;
	const auto* meta = static_cast<const spa_meta*>(spa_buffer_find_meta(spaBuffer, SPA_META_VideoDamage));
	if (meta && meta->size >= sizeof(spa_meta_region))
	{
		const auto* first = static_cast<const spa_meta_region*>(meta->data);
		const auto count = meta->size / sizeof(spa_meta_region);
		for (size_t i = 0; i < count; ++i)
		{
			const auto& region = first[i].region;
			if (region.size.width == 0 || region.size.height == 0)
			{
				break;
			}
			regions.append({region.position.x, region.position.y, region.size.width, region.size.height});
		}
	}

	if (regions.isEmpty())
	{
		whole = true;
	}
	m_forceFull = false;

	const QSize frame(width, height);
	Damage damage;
	damage.whole = whole;
	qint64 area = 0;
	for (const auto& region : regions)
	{
		area += region.width * region.height;
		const auto rect = clipped(region, frame);
		if (rect.isEmpty() == false)
		{
			damage.regions.append(rect);
		}
	}

	// in integers: 0.6 in floating point makes exactly 60 % of many frames count as more
	const auto threshold = qint64(width) * height * PartialCopyPercent / 100;
	Damage copy = damage;
	copy.whole = whole || area > threshold;

	const auto* source = static_cast<const uchar*>(block.data) + offset;
	auto* destination = reinterpret_cast<uchar*>(m_screen->frameBuffer);
	copyFrame(destination, source, stride, m_screen->paddedWidthInBytes, frame, copy, m_format == SPA_VIDEO_FORMAT_BGRx);

	if (whole)
	{
		rfbMarkRectAsModified(m_screen, 0, 0, width, height);
	}
	else
	{
		for (const auto& rect : damage.regions)
		{
			rfbMarkRectAsModified(m_screen, rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
		}
	}
}



void PipeWireFramebuffer::announceSizeToPendingClients()
{
	// a client told the former size whose encodings have not arrived yet is not marked by the library,
	// and would read the new size's updates as the old one's; the flag acts only once it asks for sizes
	auto* iterator = rfbGetClientIterator(m_screen);
	while (auto* client = rfbClientIteratorNext(iterator))
	{
		if (client->useNewFBSize == FALSE)
		{
			client->newFBSizePending = TRUE;
		}
	}
	rfbReleaseClientIterator(iterator);
}



void PipeWireFramebuffer::endStream()
{
	pw_main_loop_quit(m_loop);
	Q_EMIT streamEnded();
}
