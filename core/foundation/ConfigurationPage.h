// Base class of every configuration page: fills its widgets from the settings and binds them to the settings.
#pragma once

#include <QWidget>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ConfigurationPage : public QWidget
{
	Q_OBJECT
public:
	explicit ConfigurationPage(QWidget* parent = nullptr);
	~ConfigurationPage() override;

	virtual void initWidgetsFromProperties() = 0;
	virtual void bindWidgetsToProperties() = 0;
	// acts on settings that were just saved; may do nothing
	virtual void applySettings() = 0;

Q_SIGNALS:
	// some widgets were replaced, so whatever was applied to the widgets has to be applied again
	void widgetsChanged();

};
