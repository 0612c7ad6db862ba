// What an encoder needs of a client's socket: bytes queued to go out with the socket's next flush
// (VSocket implements it).
#pragma once

class VSocketQueue
{
public:
	virtual ~VSocketQueue() = default;

	// true when all bytes were taken; false when the socket is closed or a send failed
	virtual bool SendExactQueue(const char* buffer, unsigned int length) = 0;
};
