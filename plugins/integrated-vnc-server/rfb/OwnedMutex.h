// A std::mutex or std::recursive_mutex whose system object goes with it. MinGW's posix threads initialise
// both statically and never destroy them: the event a pthread mutex makes the first time two threads meet
// at it outlives the object, one handle per contended lock of a viewer's session or desktop.
#pragma once

#include <mutex>

#if defined(__MINGW32__)
#include <pthread.h>
#endif

template <typename Mutex>
class OwnedMutex : public Mutex
{
public:
	OwnedMutex() = default;
	~OwnedMutex()
	{
#if defined(__MINGW32__)
		pthread_mutex_destroy(this->native_handle());
#endif
	}
};
