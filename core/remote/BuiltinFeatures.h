// Holds the feature providers built into the core and registers them with the plugin manager.
#pragma once

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT BuiltinFeatures
{
public:
	BuiltinFeatures();
	~BuiltinFeatures();

	BuiltinFeatures(const BuiltinFeatures&) = delete;
	BuiltinFeatures& operator=(const BuiltinFeatures&) = delete;

};
