// Where the parts of a toast's notification area go, computed from its texts, fonts, sizes and margins.
#pragma once

#include <QFont>
#include <QMargins>
#include <QRect>
#include <QString>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT ToastLayout
{
public:
	enum class CloseButtonAlignment {
		Top,
		Middle,
		Bottom
	};

	struct Input
	{
		QString title;
		QString text;
		QFont titleFont;
		QFont textFont;
		bool showIcon{false};
		QSize iconSize;
		int iconSeparatorWidth{0};
		bool showCloseButton{true};
		QSize closeButtonSize;
		CloseButtonAlignment closeButtonAlignment{CloseButtonAlignment::Top};
		bool showDurationBar{true};
		int durationBarHeight{0};
		QMargins margins;
		QMargins iconMargins;
		QMargins iconSectionMargins;
		QMargins textSectionMargins;
		QMargins closeButtonMargins;
		int textSectionSpacing{0};
		// the limits of the notification area
		QSize minimumSize;
		QSize maximumSize;
	};

	// positions inside the notification area
	struct Result
	{
		QSize area;
		QPoint icon;
		QRect iconSeparator;
		QRect title;
		QRect text;
		QPoint closeButton;
		int durationBarTop{0};
		// the texts do not fit on one line each
		bool wordWrap{false};
	};

	static Result compute(const Input& input);

};
