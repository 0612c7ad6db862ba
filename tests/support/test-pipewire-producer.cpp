// A PipeWire video source of BGRx frames for the Wayland VNC server's tests and benchmark: it
// draws what its standard input asks for and sends frames with damage regions, resizes, and
// frames whose chunk lies about its data. Prints "node ID" once its node exists, "sent N" after
// each frame and "size W H" once a new size is in force.
//
// Commands, one per line:
//   fill RRGGBB                   paint the whole picture
//   rect X Y W H RRGGBB           paint a rectangle
//   send [X,Y,W,H ...]            send the picture with these damage regions (none: first region empty)
//   bad short|stride|offset       send the picture with a chunk too short, a stride below a row, or
//                                 an offset past the end of the mapped memory
//   size W H                      change the picture's size (filled black)
//   run square|full FPS           send frames continuously: a moving 256x256 square with its damage,
//                                 or every pixel changing; "run stop" ends it
//   quit
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int MaximumRegions = 16;
constexpr int SquareSize = 256;
constexpr int SquareStep = 8;

struct Region
{
	int32_t x, y;
	uint32_t width, height;
};

struct Producer
{
	pw_main_loop* loop{nullptr};
	pw_stream* stream{nullptr};
	spa_hook listener{};
	spa_source* input{nullptr};
	spa_source* timer{nullptr};
	int width{0};
	int height{0};
	std::vector<uint32_t> picture;
	std::string line;
	bool announced{false};
	bool sizeAnnounced{true};
	int sent{0};
	std::string running;
	int squareX{0};
	uint32_t frameColour{0};
};

uint32_t parseColour(const std::string& text)
{
	// BGRx in memory: blue in the lowest byte of a little-endian word
	const auto rgb = uint32_t(strtoul(text.c_str(), nullptr, 16));
	return rgb & 0xffffff;
}

void paint(Producer& p, int x, int y, int w, int h, uint32_t colour)
{
	for (int row = std::max(0, y); row < std::min(p.height, y + h); ++row)
	{
		for (int column = std::max(0, x); column < std::min(p.width, x + w); ++column)
		{
			p.picture[size_t(row) * p.width + column] = colour;
		}
	}
}

const spa_pod* formatParameter(spa_pod_builder* builder, int width, int height)
{
	auto size = SPA_RECTANGLE(uint32_t(width), uint32_t(height));
	auto rate = SPA_FRACTION(0, 1);
	return static_cast<const spa_pod*>(spa_pod_builder_add_object(builder,
		SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
		SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
		SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
		SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx),
		SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
		SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
}

bool sendFrame(Producer& p, const std::vector<Region>& regions, const std::string& fault)
{
	auto* buffer = pw_stream_dequeue_buffer(p.stream);
	if (buffer == nullptr)
	{
		fprintf(stderr, "producer: no free buffer\n");
		return false;
	}
	auto* spaBuffer = buffer->buffer;
	auto& data = spaBuffer->datas[0];
	if (data.data == nullptr)
	{
		pw_stream_queue_buffer(p.stream, buffer);
		return false;
	}

	const uint32_t stride = uint32_t(p.width) * 4;
	const uint64_t bytes = uint64_t(stride) * uint32_t(p.height);
	if (bytes > data.maxsize)
	{
		fprintf(stderr, "producer: buffer of %u bytes for %llu\n", data.maxsize, (unsigned long long) bytes);
		pw_stream_queue_buffer(p.stream, buffer);
		return false;
	}
	memcpy(data.data, p.picture.data(), bytes);

	data.chunk->offset = 0;
	data.chunk->stride = int32_t(stride);
	data.chunk->size = uint32_t(bytes);
	data.chunk->flags = 0;
	if (fault == "short")
	{
		data.chunk->size = uint32_t(bytes - stride);
	}
	else if (fault == "stride")
	{
		data.chunk->stride = int32_t(stride - 4);
	}
	else if (fault == "offset")
	{
		data.chunk->offset = data.maxsize - stride;
		data.chunk->size = uint32_t(bytes);
	}

	if (auto* meta = static_cast<spa_meta*>(spa_buffer_find_meta(spaBuffer, SPA_META_VideoDamage)))
	{
		auto* out = static_cast<spa_meta_region*>(meta->data);
		const auto capacity = meta->size / sizeof(spa_meta_region);
		memset(meta->data, 0, meta->size);
		for (size_t i = 0; i < regions.size() && i < capacity; ++i)
		{
			out[i].region = SPA_REGION(regions[i].x, regions[i].y, regions[i].width, regions[i].height);
		}
	}

	pw_stream_queue_buffer(p.stream, buffer);
	printf("sent %d\n", ++p.sent);
	fflush(stdout);
	return true;
}

void setSize(Producer& p, int width, int height)
{
	p.width = width;
	p.height = height;
	p.picture.assign(size_t(width) * height, 0);
	p.sizeAnnounced = false;

	uint8_t buffer[1024];
	auto builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
	const spa_pod* parameters[] = {formatParameter(&builder, width, height)};
	if (p.stream)
	{
		pw_stream_update_params(p.stream, parameters, 1);
	}
}

void onTimer(void* data, uint64_t)
{
	auto& p = *static_cast<Producer*>(data);
	if (p.running == "square")
	{
		const auto previous = p.squareX;
		paint(p, previous, 0, SquareSize, SquareSize, 0x000000);
		p.squareX = (p.squareX + SquareStep) % std::max(1, p.width - SquareSize);
		paint(p, p.squareX, 0, SquareSize, SquareSize, 0xff0000);
		sendFrame(p, {{previous, 0, uint32_t(SquareSize), uint32_t(SquareSize)},
					  {p.squareX, 0, uint32_t(SquareSize), uint32_t(SquareSize)}}, {});
	}
	else if (p.running == "full")
	{
		// every pixel differs from the one before
		p.frameColour = (p.frameColour + 0x010203) & 0xffffff;
		for (size_t i = 0; i < p.picture.size(); ++i)
		{
			p.picture[i] = (p.frameColour + uint32_t(i)) & 0xffffff;
		}
		sendFrame(p, {}, {});
	}
}

void handleLine(Producer& p, const std::string& text)
{
	std::istringstream line(text);
	std::string command;
	line >> command;
	if (command == "fill")
	{
		std::string colour;
		line >> colour;
		paint(p, 0, 0, p.width, p.height, parseColour(colour));
	}
	else if (command == "rect")
	{
		int x, y, w, h;
		std::string colour;
		line >> x >> y >> w >> h >> colour;
		paint(p, x, y, w, h, parseColour(colour));
	}
	else if (command == "send")
	{
		std::vector<Region> regions;
		std::string item;
		while (line >> item)
		{
			Region region{};
			long long x, y, w, h;
			if (sscanf(item.c_str(), "%lld,%lld,%lld,%lld", &x, &y, &w, &h) == 4)
			{
				region = {int32_t(x), int32_t(y), uint32_t(w), uint32_t(h)};
				regions.push_back(region);
			}
		}
		sendFrame(p, regions, {});
	}
	else if (command == "bad")
	{
		std::string fault;
		line >> fault;
		sendFrame(p, {{0, 0, 16, 16}}, fault);
	}
	else if (command == "size")
	{
		int w = 0, h = 0;
		line >> w >> h;
		setSize(p, w, h);
	}
	else if (command == "run")
	{
		std::string mode;
		int rate = 30;
		line >> mode >> rate;
		p.running = mode == "stop" ? std::string() : mode;
		timespec value{0, 1};
		timespec interval{0, rate > 0 ? 1000000000L / rate : 0};
		pw_loop_update_timer(pw_main_loop_get_loop(p.loop), p.timer, p.running.empty() ? nullptr : &value,
							 p.running.empty() ? nullptr : &interval, false);
	}
	else if (command == "quit")
	{
		pw_main_loop_quit(p.loop);
	}
}

void onInput(void* data, int fd, uint32_t mask)
{
	auto& p = *static_cast<Producer*>(data);
	char buffer[4096];
	const auto count = (mask & SPA_IO_IN) ? read(fd, buffer, sizeof(buffer)) : 0;
	if (count <= 0)
	{
		pw_main_loop_quit(p.loop);
		return;
	}
	p.line.append(buffer, size_t(count));
	size_t end;
	while ((end = p.line.find('\n')) != std::string::npos)
	{
		const auto text = p.line.substr(0, end);
		p.line.erase(0, end + 1);
		handleLine(p, text);
	}
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
	auto& p = *static_cast<Producer*>(data);
	if (error)
	{
		fprintf(stderr, "producer: stream error %s\n", error);
	}
	if (state == PW_STREAM_STATE_ERROR)
	{
		pw_main_loop_quit(p.loop);
	}
	if (p.announced == false && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING))
	{
		p.announced = true;
		printf("node %u\n", pw_stream_get_node_id(p.stream));
		fflush(stdout);
	}
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
	auto& p = *static_cast<Producer*>(data);
	if (id != SPA_PARAM_Format || param == nullptr)
	{
		return;
	}
	spa_video_info_raw info{};
	if (spa_format_video_raw_parse(param, &info) < 0)
	{
		return;
	}

	uint8_t buffer[1024];
	auto builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
	const auto stride = int(info.size.width) * 4;
	const spa_pod* parameters[2];
	parameters[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder,
		SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
		SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16),
		SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
		SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * int(info.size.height)),
		SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
		SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
	parameters[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder,
		SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
		SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoDamage),
		SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(int(sizeof(spa_meta_region)) * MaximumRegions,
												   int(sizeof(spa_meta_region)), int(sizeof(spa_meta_region)) * MaximumRegions)));
	pw_stream_update_params(p.stream, parameters, 2);

	if (int(info.size.width) == p.width && int(info.size.height) == p.height && p.sizeAnnounced == false)
	{
		p.sizeAnnounced = true;
		printf("size %d %d\n", p.width, p.height);
		fflush(stdout);
	}
}

}


int main(int argc, char** argv)
{
	Producer p;
	std::string name = "talvo-test-producer";
	int width = 1280;
	int height = 720;
	for (int i = 1; i + 1 < argc; i += 2)
	{
		const std::string option = argv[i];
		if (option == "--name") name = argv[i + 1];
		else if (option == "--width") width = atoi(argv[i + 1]);
		else if (option == "--height") height = atoi(argv[i + 1]);
	}

	pw_init(&argc, &argv);
	p.loop = pw_main_loop_new(nullptr);
	setSize(p, width, height);
	p.sizeAnnounced = true;

	static const pw_stream_events events = []() {
		pw_stream_events e{};
		e.version = PW_VERSION_STREAM_EVENTS;
		e.state_changed = onStateChanged;
		e.param_changed = onParamChanged;
		return e;
	}();
	p.stream = pw_stream_new_simple(pw_main_loop_get_loop(p.loop), name.c_str(),
									pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
													  PW_KEY_MEDIA_TYPE, "Video",
													  PW_KEY_MEDIA_CATEGORY, "Capture",
													  PW_KEY_NODE_NAME, name.c_str(),
													  nullptr),
									&events, &p);

	uint8_t buffer[1024];
	auto builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
	const spa_pod* parameters[] = {formatParameter(&builder, width, height)};
	if (pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
						  pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS), parameters, 1) < 0)
	{
		fprintf(stderr, "producer: could not connect the stream\n");
		return 1;
	}

	p.input = pw_loop_add_io(pw_main_loop_get_loop(p.loop), STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP, false, onInput, &p);
	p.timer = pw_loop_add_timer(pw_main_loop_get_loop(p.loop), onTimer, &p);

	pw_main_loop_run(p.loop);

	pw_stream_destroy(p.stream);
	pw_main_loop_destroy(p.loop);
	pw_deinit();
	return 0;
}
