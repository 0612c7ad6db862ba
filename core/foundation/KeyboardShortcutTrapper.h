// Keeps system shortcuts from the local desktop while enabled and reports them instead.
#pragma once

#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT KeyboardShortcutTrapper : public QObject
{
	Q_OBJECT
public:
	enum class Shortcut {
		NoShortcut,
		AltTab,
		AltEsc,
		AltSpace,
		AltF4,
		CtrlEsc,
		SuperKeyDown,
		SuperKeyUp
	};
	Q_ENUM(Shortcut)

	using QObject::QObject;

	virtual void setEnabled(bool enabled) = 0;

Q_SIGNALS:
	void shortcutTrapped(KeyboardShortcutTrapper::Shortcut shortcut);

};
