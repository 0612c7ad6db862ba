// Installs the translation catalogue of one resource for the configured or system locale.
#pragma once

#include <QString>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT TranslationLoader
{
public:
	explicit TranslationLoader(const QString& resourceName);

	static bool load(const QString& resourceName);

};
