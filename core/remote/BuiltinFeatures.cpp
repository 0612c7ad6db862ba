#include "BuiltinFeatures.h"

BuiltinFeatures::BuiltinFeatures() = default;

BuiltinFeatures::~BuiltinFeatures() = default;
