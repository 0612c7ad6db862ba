#include <QFontMetrics>

#include <algorithm>

#include "ToastLayout.h"

namespace {

// A text wrapped into a column of the given width; an empty text takes no room.
QRect wrapped(const QFontMetrics& metrics, const QString& text, int width)
{
	return text.isEmpty() ? QRect() : metrics.boundingRect(QRect(0, 0, width, 0), Qt::TextWordWrap, text);
}

}


ToastLayout::Result ToastLayout::compute(const Input& input)
{
	const QFontMetrics titleMetrics(input.titleFont);
	const QFontMetrics textMetrics(input.textFont);

	const auto titleBounds = titleMetrics.boundingRect(input.title);
	const auto textBounds = textMetrics.boundingRect(input.text);
	const auto titleWidth = titleBounds.width() + 1;
	const auto textWidth = textBounds.width() + 1;
	auto titleHeight = titleBounds.height();
	auto textHeight = textBounds.height();

	const auto hasTitle = input.title.isEmpty() == false;
	const auto hasText = input.text.isEmpty() == false;
	const auto textSpacing = hasTitle && hasText ? input.textSectionSpacing : 0;
	const auto& textMargins = input.textSectionMargins;
	const auto textSectionHeight = [&]() {
		return titleHeight + textMargins.top() + textSpacing + textHeight + textMargins.bottom();
	};

	const auto durationBarHeight = input.showDurationBar ? input.durationBarHeight : 0;

	int iconSectionWidth = 0;
	int iconSectionHeight = 0;
	if (input.showIcon)
	{
		iconSectionWidth = input.iconSize.width() + input.iconSeparatorWidth + input.iconMargins.left() +
						   input.iconSectionMargins.left() + input.iconMargins.right() + input.iconSectionMargins.right();
		iconSectionHeight = input.iconSize.height() + input.iconMargins.top() + input.iconSectionMargins.top() +
							input.iconMargins.bottom() + input.iconSectionMargins.bottom();
	}

	// a hidden close button takes no width, but its vertical margins still count
	const auto closeButtonWidth = input.showCloseButton ? input.closeButtonSize.width() : 0;
	const auto closeButtonHeight = input.showCloseButton ? input.closeButtonSize.height() : 0;
	const auto closeButtonLeft = input.showCloseButton ? input.closeButtonMargins.left() : 0;
	const auto closeButtonRight = input.showCloseButton ? input.closeButtonMargins.right() : 0;
	const auto closeSectionHeight = input.closeButtonMargins.top() + closeButtonHeight + input.closeButtonMargins.bottom();

	const auto& margins = input.margins;
	const auto widthFor = [&](int textColumn) {
		return iconSectionWidth + margins.left() + textMargins.left() + textColumn + textMargins.right() +
			   closeButtonLeft + closeButtonWidth + closeButtonRight + margins.right();
	};
	int contentHeight = 0;
	const auto heightFor = [&]() {
		contentHeight = std::max({iconSectionHeight, textSectionHeight(), closeSectionHeight});
		return contentHeight + margins.top() + margins.bottom() + durationBarHeight;
	};

	Result result;

	auto textColumn = std::max(titleWidth, textWidth);
	auto width = widthFor(textColumn);
	auto height = heightFor();
	int shift = 0;

	// too wide: the columns give up what is too much and the texts wrap
	if (input.maximumSize.width() < width)
	{
		const auto overflow = width - input.maximumSize.width();
		const auto a = std::max(titleWidth, textWidth) - overflow;
		const auto titleColumn = a > 0 ? a : titleWidth;
		const auto b = (a > 0 ? std::max(textWidth, a) : std::max(titleWidth, textWidth)) - overflow;
		const auto textLabelColumn = b > 0 ? b : textWidth;

		if (hasTitle)
		{
			titleHeight = wrapped(titleMetrics, input.title, titleColumn).height();
		}
		if (hasText)
		{
			textHeight = wrapped(textMetrics, input.text, textLabelColumn).height();
		}

		result.wordWrap = true;
		width = input.maximumSize.width();
		height = heightFor();
		textColumn = std::max(titleColumn, textLabelColumn);
	}

	// too low: the text column narrows for as long as the wrapped texts still fill the minimum height
	if (height < input.minimumSize.height())
	{
		result.wordWrap = true;

		auto column = std::max(wrapped(titleMetrics, input.title, 0).width(), wrapped(textMetrics, input.text, 0).width());
		auto titleWrapped = wrapped(titleMetrics, input.title, column);
		auto textWrapped = wrapped(textMetrics, input.text, column);

		while (column + 1 <= width)
		{
			const auto nextTitle = wrapped(titleMetrics, input.title, column + 1);
			const auto nextText = wrapped(textMetrics, input.text, column + 1);
			titleHeight = nextTitle.height();
			textHeight = nextText.height();
			if (heightFor() < input.minimumSize.height())
			{
				break;
			}
			titleWrapped = nextTitle;
			textWrapped = nextText;
			++column;
		}

		textColumn = std::max(titleWrapped.width(), textWrapped.width());
		titleHeight = titleWrapped.height();
		textHeight = textWrapped.height();
		width = widthFor(textColumn);
		height = heightFor();
		if (height < input.minimumSize.height())
		{
			shift = (input.minimumSize.height() - height) / 2;
			height = input.minimumSize.height();
		}
	}

	width = std::max(width, input.minimumSize.width());
	int cut = 0;
	if (height > input.maximumSize.height())
	{
		cut = (height - input.maximumSize.height()) / 2;
		height = input.maximumSize.height();
	}
	result.area = QSize(width, height);

	if (input.showIcon)
	{
		result.icon = QPoint(margins.left() + input.iconSectionMargins.left() + input.iconMargins.left(),
							 margins.top() + input.iconSectionMargins.top() + input.iconMargins.top() +
								 (contentHeight - iconSectionHeight) / 2 - cut);
		result.iconSeparator = QRect(result.icon.x() + input.iconSize.width() + input.iconMargins.right(),
									 margins.top() + input.iconSectionMargins.top() + shift - cut,
									 input.iconSeparatorWidth, textSectionHeight());
	}

	const auto labelX = margins.left() + iconSectionWidth + textMargins.left();
	auto titleY = margins.top() + textMargins.top() + (contentHeight - textSectionHeight()) / 2 + shift - cut;
	auto textY = titleY + titleHeight + textSpacing;
	// a lone text sits in the middle above the duration bar
	if (hasTitle && hasText == false)
	{
		titleY = (height - titleHeight - durationBarHeight) / 2;
	}
	else if (hasText && hasTitle == false)
	{
		textY = (height - textHeight - durationBarHeight) / 2;
	}
	result.title = QRect(labelX, titleY, textColumn, titleHeight);
	result.text = QRect(labelX, textY, textColumn, textHeight);

	const auto closeButtonX = width - closeButtonWidth - closeButtonRight - margins.right();
	switch (input.closeButtonAlignment)
	{
	case CloseButtonAlignment::Top:
		result.closeButton = QPoint(closeButtonX, margins.top() + input.closeButtonMargins.top());
		break;
	case CloseButtonAlignment::Middle:
		result.closeButton = QPoint(closeButtonX, (height - closeButtonHeight - durationBarHeight) / 2);
		break;
	case CloseButtonAlignment::Bottom:
		result.closeButton = QPoint(closeButtonX, height - closeButtonHeight - margins.bottom() -
													  input.closeButtonMargins.bottom() - durationBarHeight);
		break;
	}

	result.durationBarTop = height - durationBarHeight;

	return result;
}
