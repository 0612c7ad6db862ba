#include <malloc.h>

#include "MemoryTrim.h"


void MemoryTrim::returnFreedMemory()
{
	::malloc_trim(0);
}
