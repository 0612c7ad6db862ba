// Access decisions for consoles, and the feature that carries a denial to the console.
#pragma once

#include <QObject>

#include "Feature.h"

class QIODevice;

class TALVO_CORE_EXPORT AccessControlProvider : public QObject
{
	Q_OBJECT
public:
	static const Feature::Uid AccessControlFeatureUid;

	enum class Argument {
		Details
	};

	using QObject::QObject;

	// Tells a refused console why, as a feature message inside its RFB stream.
	static void sendDetails(QIODevice* device, const QString& details);

};
