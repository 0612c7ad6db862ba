// What the console program offers the feature providers running inside it.
#pragma once

#include <QObject>

#include "ComputerControlInterface.h"

class QWidget;

namespace Configuration {
class Object;
}

class TALVO_CORE_EXPORT TalvoMasterInterface : public QObject
{
	Q_OBJECT
public:
	using QObject::QObject;

	virtual QWidget* dialogParent() = 0;
	virtual Configuration::Object* userSettingsObject() = 0;
	virtual void refreshFeatureMenus() = 0;
	virtual ComputerControlInterface& ownSessionComputer() = 0;
	virtual const ComputerControlInterfaceList& allComputers() const = 0;
	virtual ComputerControlInterfaceList chosenComputers() = 0;
	virtual ComputerControlInterfaceList visibleComputers() = 0;

Q_SIGNALS:
	void computerControlListModelAboutToReset();

};
