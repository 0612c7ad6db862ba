// Runs one step of the capture benchmark over and over and reports frames per second and CPU load, and
// the comparison rows that both platforms share.
#pragma once

#include "vncBuffer.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace CaptureMeasure {

// the process's CPU seconds (user and system), from the platform
double cpuSeconds();

constexpr double MinimumSeconds = 2.0;
constexpr int MinimumFrames = 5;

inline void header()
{
	std::printf("| size | step | frames/s | CPU %% of one core |\n|---|---|---|---|\n");
}

inline void row(const std::string& size, const std::string& name, const std::function<void()>& frame)
{
	frame();
	const auto start = std::chrono::steady_clock::now();
	const double cpuStart = cpuSeconds();
	int frames = 0;
	double elapsed = 0;
	while (frames < MinimumFrames || elapsed < MinimumSeconds) {
		frame();
		++frames;
		elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
	const double cpu = cpuSeconds() - cpuStart;
	std::printf("| %s | %s | %.1f | %.0f |\n", size.c_str(), name.c_str(), frames / elapsed, 100.0 * cpu / elapsed);
	std::fflush(stdout);
}

// CheckRegion over the whole screen, after the grab step if there is one: unchanged (the back buffer
// equals the image) and all changed (the back buffer is spoilt before each pass), at compare steps 1, 4, 8
inline void checkRows(const std::string& size, vncBuffer& buffer, const rfb::Rect& screen, const char* prefix = "",
	const std::function<void()>& grab = {})
{
	for (int step : { 1, 4, 8 }) {
		buffer.SetCompareStep(step);
		const rfb::Region2D all(screen);
		row(size, std::string(prefix) + "CheckRegion unchanged, step " + std::to_string(step), [&]() {
			if (grab) {
				grab();
			}
			rfb::Region2D changed;
			rfb::Region2D cached;
			buffer.CheckRegion(changed, cached, all, false);
		});
		row(size, std::string(prefix) + "CheckRegion all changed, step " + std::to_string(step), [&]() {
			if (grab) {
				grab();
			}
			buffer.ClearBack();
			rfb::Region2D changed;
			rfb::Region2D cached;
			buffer.CheckRegion(changed, cached, all, false);
		});
	}
}

} // namespace CaptureMeasure
