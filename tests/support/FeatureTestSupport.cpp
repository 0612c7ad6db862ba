// The meta-objects of FeatureTestSupport.h's server stand-in and recording provider, compiled once: the
// tests of a folder share one program, where each of them would define these again.
#include "FeatureTestSupport.h"
