#include <malloc.h>

#include "MemoryTrim.h"


void MemoryTrim::returnFreedMemory()
{
	// the C runtime's heap gives back what it holds unused
	_heapmin();
}
