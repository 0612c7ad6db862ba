// The "Screenshots" side panel: the screenshot files of the screenshot directory, a preview of the
// current one with its user, computer, date and time, and opening and deleting files.
#pragma once

#include <QFileSystemWatcher>
#include <QStringListModel>
#include <QTimer>
#include <QWidget>

#include <memory>

class Screenshot;

namespace Ui {
class ScreenshotManagementPanel;
}

class ScreenshotManagementPanel : public QWidget
{
	Q_OBJECT
public:
	// a new screenshot is announced before it is complete: the list follows after this quiet time
	static constexpr int ReloadDelay = 1000;
	// the preview keeps the shape of a 16:9 screen
	static constexpr int PreviewAspectWidth = 16;
	static constexpr int PreviewAspectHeight = 9;

	// the share of the available screen, in percent, that a shown screenshot's window may take at most
	static constexpr int ShowWindowScreenShare = 90;

	explicit ScreenshotManagementPanel(QWidget* parent = nullptr);
	~ScreenshotManagementPanel() override;

	// Where the window of a shown screenshot goes: centred on the available screen area, at the picture's
	// size or, for a larger picture, shrunk to fit with the picture's shape.
	static QRect showWindowGeometry(const QSize& imageSize, const QRect& available);

protected:
	void resizeEvent(QResizeEvent* event) override;

private:
	void updateList();
	QString filePath(const QModelIndex& index) const;
	void showPreview(const Screenshot& screenshot);
	void openScreenshot(const QModelIndex& index);
	void openCurrentScreenshot();
	void deleteScreenshots();

	std::unique_ptr<Ui::ScreenshotManagementPanel> m_ui;
	QStringListModel* m_model;
	QFileSystemWatcher* m_watcher;
	QTimer* m_reloadTimer;

};
