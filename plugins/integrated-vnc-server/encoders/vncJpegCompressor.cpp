#include "vncJpegCompressor.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr size_t OverflowScratchSize = 4096;

} // namespace

struct vncJpegCompressor::State
{
	jpeg_compress_struct cinfo {};
	jpeg_error_mgr errors {};
	jpeg_destination_mgr destination {};
	std::jmp_buf returnPoint;
	bool created = false;

	uint8_t* out = nullptr;
	uint32_t room = 0;
	bool overflow = false;
	uint8_t scratch[OverflowScratchSize];
	std::vector<uint8_t> row;
};

namespace {

vncJpegCompressor::State* stateOf(j_common_ptr cinfo)
{
	return static_cast<vncJpegCompressor::State*>(cinfo->client_data);
}

void errorExit(j_common_ptr cinfo)
{
	std::longjmp(stateOf(cinfo)->returnPoint, 1);
}

void noMessages(j_common_ptr)
{
}

void initDestination(j_compress_ptr cinfo)
{
	auto* state = stateOf(reinterpret_cast<j_common_ptr>(cinfo));
	state->destination.next_output_byte = state->out;
	state->destination.free_in_buffer = state->room;
	state->overflow = false;
}

// the room ran out: what follows is written over a scratch area and the image counts as failed
boolean emptyOutput(j_compress_ptr cinfo)
{
	auto* state = stateOf(reinterpret_cast<j_common_ptr>(cinfo));
	state->overflow = true;
	state->destination.next_output_byte = state->scratch;
	state->destination.free_in_buffer = sizeof(state->scratch);
	return TRUE;
}

void termDestination(j_compress_ptr)
{
}

} // namespace

vncJpegCompressor::vncJpegCompressor() : m_state(std::make_unique<State>())
{
	create();
}

vncJpegCompressor::~vncJpegCompressor()
{
	destroy();
}

bool vncJpegCompressor::create()
{
	auto* s = m_state.get();
	s->cinfo.err = jpeg_std_error(&s->errors);
	s->errors.error_exit = errorExit;
	s->errors.output_message = noMessages;
	s->cinfo.client_data = s;
	if (setjmp(s->returnPoint)) {
		s->created = false;
		return false;
	}
	jpeg_create_compress(&s->cinfo);
	s->cinfo.client_data = s;
	s->destination.init_destination = initDestination;
	s->destination.empty_output_buffer = emptyOutput;
	s->destination.term_destination = termDestination;
	s->cinfo.dest = &s->destination;
	s->created = true;
	return true;
}

void vncJpegCompressor::destroy()
{
	if (m_state->created) {
		jpeg_destroy_compress(&m_state->cinfo);
		m_state->created = false;
	}
}

uint32_t vncJpegCompressor::compress(const Settings& settings, int width, int height, const RowSource& rows,
	uint8_t* out, uint32_t room)
{
	auto* s = m_state.get();
	if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION || room == 0 ||
		(!s->created && !create())) {
		return 0;
	}
	s->row.resize(size_t(width) * 3);
	s->out = out;
	s->room = room;

	if (setjmp(s->returnPoint)) {
		// the object may be in any state after an error: it is made anew
		destroy();
		create();
		return 0;
	}
	auto& cinfo = s->cinfo;
	cinfo.image_width = JDIMENSION(width);
	cinfo.image_height = JDIMENSION(height);
	cinfo.input_components = 3;
	cinfo.in_color_space = JCS_RGB;
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, settings.quality, TRUE);
	cinfo.dct_method = settings.fastDct ? JDCT_IFAST : JDCT_ISLOW;
	if (settings.greyscale) {
		jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
	} else {
		jpeg_set_colorspace(&cinfo, JCS_YCbCr);
		if (settings.lumaHorizontal > 0 && settings.lumaVertical > 0) {
			cinfo.comp_info[0].h_samp_factor = settings.lumaHorizontal;
			cinfo.comp_info[0].v_samp_factor = settings.lumaVertical;
			cinfo.comp_info[1].h_samp_factor = 1;
			cinfo.comp_info[1].v_samp_factor = 1;
			cinfo.comp_info[2].h_samp_factor = 1;
			cinfo.comp_info[2].v_samp_factor = 1;
		}
	}
	jpeg_start_compress(&cinfo, TRUE);
	for (int y = 0; y < height; ++y) {
		rows(y, s->row.data());
		JSAMPROW pointer = s->row.data();
		jpeg_write_scanlines(&cinfo, &pointer, 1);
	}
	jpeg_finish_compress(&cinfo);
	if (s->overflow) {
		return 0;
	}
	return uint32_t(room - s->destination.free_in_buffer);
}
