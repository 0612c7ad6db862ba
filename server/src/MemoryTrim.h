// Gives the memory that the program has freed back to the system, which the C library keeps otherwise.
#pragma once

namespace MemoryTrim {

void returnFreedMemory();

}
