#include <QFontMetrics>

#include <algorithm>

#include "ToastLayout.h"

namespace {

// A text wrapped into a column of the given width; an empty text takes no room.
QRect wrapped(const QFontMetrics& metrics, const QString& text, int width)
{
	return text.isEmpty() ? QRect() : metrics.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text);
}



// The sizes of the sections of one toast: fixed ones from the input, and those the fitting steps change.
struct Measures
{
	explicit Measures(const ToastLayout::Input& input) :
		input(input),
		titleMetrics(input.titleFont),
		textMetrics(input.textFont)
	{
	}

	int textSectionHeight() const
	{
		return titleHeight + input.textSectionMargins.top() + textSpacing + textHeight + input.textSectionMargins.bottom();
	}

	int widthFor(int column) const
	{
		return iconSectionWidth + input.margins.left() + input.textSectionMargins.left() + column +
			   input.textSectionMargins.right() + closeButtonLeft + closeButtonWidth + closeButtonRight +
			   input.margins.right();
	}

	// the tallest section sets the content's height
	int heightFor()
	{
		contentHeight = std::max({iconSectionHeight, textSectionHeight(), closeSectionHeight});
		return contentHeight + input.margins.top() + input.margins.bottom() + durationBarHeight;
	}

	const ToastLayout::Input& input;
	const QFontMetrics titleMetrics;
	const QFontMetrics textMetrics;
	bool hasTitle{false};
	bool hasText{false};
	// the texts on one line each
	int titleWidth{0};
	int textWidth{0};
	int titleHeight{0};
	int textHeight{0};
	int textSpacing{0};
	int durationBarHeight{0};
	int iconSectionWidth{0};
	int iconSectionHeight{0};
	int closeButtonWidth{0};
	int closeButtonHeight{0};
	int closeButtonLeft{0};
	int closeButtonRight{0};
	int closeSectionHeight{0};
	int contentHeight{0};
	int textColumn{0};
	int width{0};
	int height{0};
	// how far the content moves down in an area made taller, and up in one cut shorter
	int shift{0};
	int cut{0};
};



Measures measureSections(const ToastLayout::Input& input)
{
	Measures measures(input);

	const auto titleBounds = measures.titleMetrics.boundingRect(input.title);
	const auto textBounds = measures.textMetrics.boundingRect(input.text);
	measures.titleWidth = titleBounds.width() + 1;
	measures.textWidth = textBounds.width() + 1;
	measures.titleHeight = titleBounds.height();
	measures.textHeight = textBounds.height();

	measures.hasTitle = input.title.isEmpty() == false;
	measures.hasText = input.text.isEmpty() == false;
	measures.textSpacing = measures.hasTitle && measures.hasText ? input.textSectionSpacing : 0;
	measures.durationBarHeight = input.showDurationBar ? input.durationBarHeight : 0;

	if (input.showIcon)
	{
		measures.iconSectionWidth = input.iconSize.width() + input.iconSeparatorWidth + input.iconMargins.left() +
									input.iconSectionMargins.left() + input.iconMargins.right() +
									input.iconSectionMargins.right();
		measures.iconSectionHeight = input.iconSize.height() + input.iconMargins.top() + input.iconSectionMargins.top() +
									 input.iconMargins.bottom() + input.iconSectionMargins.bottom();
	}

	// a hidden close button takes no width, but its vertical margins still count
	measures.closeButtonWidth = input.showCloseButton ? input.closeButtonSize.width() : 0;
	measures.closeButtonHeight = input.showCloseButton ? input.closeButtonSize.height() : 0;
	measures.closeButtonLeft = input.showCloseButton ? input.closeButtonMargins.left() : 0;
	measures.closeButtonRight = input.showCloseButton ? input.closeButtonMargins.right() : 0;
	measures.closeSectionHeight =
		input.closeButtonMargins.top() + measures.closeButtonHeight + input.closeButtonMargins.bottom();

	measures.textColumn = std::max(measures.titleWidth, measures.textWidth);
	measures.width = measures.widthFor(measures.textColumn);
	measures.height = measures.heightFor();

	return measures;
}



// too wide: the columns give up what is too much and the texts wrap
void fitMaximumWidth(Measures& measures, ToastLayout::Result& result)
{
	const auto& input = measures.input;
	if (input.maximumSize.width() >= measures.width)
	{
		return;
	}

	const auto titleWidth = measures.titleWidth;
	const auto textWidth = measures.textWidth;
	const auto overflow = measures.width - input.maximumSize.width();
	const auto a = std::max(titleWidth, textWidth) - overflow;
	const auto titleColumn = a > 0 ? a : titleWidth;
	const auto b = (a > 0 ? std::max(textWidth, a) : std::max(titleWidth, textWidth)) - overflow;
	const auto textLabelColumn = b > 0 ? b : textWidth;

	if (measures.hasTitle)
	{
		measures.titleHeight = wrapped(measures.titleMetrics, input.title, titleColumn).height();
	}
	if (measures.hasText)
	{
		measures.textHeight = wrapped(measures.textMetrics, input.text, textLabelColumn).height();
	}

	result.wordWrap = true;
	measures.width = input.maximumSize.width();
	measures.height = measures.heightFor();
	measures.textColumn = std::max(titleColumn, textLabelColumn);
}



// too low: the text column narrows for as long as the wrapped texts still fill the minimum height
void fitMinimumHeight(Measures& measures, ToastLayout::Result& result)
{
	const auto& input = measures.input;
	if (measures.height >= input.minimumSize.height())
	{
		return;
	}

	result.wordWrap = true;

	const auto& titleMetrics = measures.titleMetrics;
	const auto& textMetrics = measures.textMetrics;
	auto column = std::max(wrapped(titleMetrics, input.title, 0).width(), wrapped(textMetrics, input.text, 0).width());
	auto titleWrapped = wrapped(titleMetrics, input.title, column);
	auto textWrapped = wrapped(textMetrics, input.text, column);

	while (column + 1 <= measures.width)
	{
		const auto nextTitle = wrapped(titleMetrics, input.title, column + 1);
		const auto nextText = wrapped(textMetrics, input.text, column + 1);
		measures.titleHeight = nextTitle.height();
		measures.textHeight = nextText.height();
		if (measures.heightFor() < input.minimumSize.height())
		{
			break;
		}
		titleWrapped = nextTitle;
		textWrapped = nextText;
		++column;
	}

	measures.textColumn = std::max(titleWrapped.width(), textWrapped.width());
	measures.titleHeight = titleWrapped.height();
	measures.textHeight = textWrapped.height();
	measures.width = measures.widthFor(measures.textColumn);
	measures.height = measures.heightFor();
	if (measures.height < input.minimumSize.height())
	{
		measures.shift = (input.minimumSize.height() - measures.height) / 2;
		measures.height = input.minimumSize.height();
	}
}



// a toast narrower than the minimum widens; one taller than the maximum loses as much at top and bottom
void clampToLimits(Measures& measures)
{
	const auto& input = measures.input;
	measures.width = std::max(measures.width, input.minimumSize.width());
	if (measures.height > input.maximumSize.height())
	{
		measures.cut = (measures.height - input.maximumSize.height()) / 2;
		measures.height = input.maximumSize.height();
	}
}



void placeIcon(const Measures& measures, ToastLayout::Result& result)
{
	const auto& input = measures.input;
	if (input.showIcon == false)
	{
		return;
	}

	const auto& margins = input.margins;
	result.icon = QPoint(margins.left() + input.iconSectionMargins.left() + input.iconMargins.left(),
						 margins.top() + input.iconSectionMargins.top() + input.iconMargins.top() +
							 (measures.contentHeight - measures.iconSectionHeight) / 2 - measures.cut);
	result.iconSeparator = QRect(result.icon.x() + input.iconSize.width() + input.iconMargins.right(),
								 margins.top() + input.iconSectionMargins.top() + measures.shift - measures.cut,
								 input.iconSeparatorWidth, measures.textSectionHeight());
}



void placeTexts(const Measures& measures, ToastLayout::Result& result)
{
	const auto& input = measures.input;
	const auto labelX = input.margins.left() + measures.iconSectionWidth + input.textSectionMargins.left();
	auto titleY = input.margins.top() + input.textSectionMargins.top() +
				  (measures.contentHeight - measures.textSectionHeight()) / 2 + measures.shift - measures.cut;
	auto textY = titleY + measures.titleHeight + measures.textSpacing;
	// a lone text sits in the middle above the duration bar
	if (measures.hasTitle && measures.hasText == false)
	{
		titleY = (measures.height - measures.titleHeight - measures.durationBarHeight) / 2;
	}
	else if (measures.hasText && measures.hasTitle == false)
	{
		textY = (measures.height - measures.textHeight - measures.durationBarHeight) / 2;
	}
	result.title = QRect(labelX, titleY, measures.textColumn, measures.titleHeight);
	result.text = QRect(labelX, textY, measures.textColumn, measures.textHeight);
}



void placeCloseButton(const Measures& measures, ToastLayout::Result& result)
{
	const auto& input = measures.input;
	const auto height = measures.height;
	const auto closeButtonHeight = measures.closeButtonHeight;
	const auto closeButtonX = measures.width - measures.closeButtonWidth - measures.closeButtonRight - input.margins.right();
	switch (input.closeButtonAlignment)
	{
	case ToastLayout::CloseButtonAlignment::Top:
		result.closeButton = QPoint(closeButtonX, input.margins.top() + input.closeButtonMargins.top());
		break;
	case ToastLayout::CloseButtonAlignment::Middle:
		result.closeButton = QPoint(closeButtonX, (height - closeButtonHeight - measures.durationBarHeight) / 2);
		break;
	case ToastLayout::CloseButtonAlignment::Bottom:
		result.closeButton = QPoint(closeButtonX, height - closeButtonHeight - input.margins.bottom() -
													  input.closeButtonMargins.bottom() - measures.durationBarHeight);
		break;
	}
}

}


ToastLayout::Result ToastLayout::compute(const Input& input)
{
	Result result;

	auto measures = measureSections(input);
	fitMaximumWidth(measures, result);
	fitMinimumHeight(measures, result);
	clampToLimits(measures);

	result.area = QSize(measures.width, measures.height);
	placeIcon(measures, result);
	placeTexts(measures, result);
	placeCloseButton(measures, result);
	result.durationBarTop = measures.height - measures.durationBarHeight;

	return result;
}
