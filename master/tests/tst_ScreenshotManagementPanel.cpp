// The screenshots panel over its screenshot directory, on an X display of the test's own and driven by
// XTEST clicks: PNG files only, by name; files copied in and a screenshot of a real talvo-server
// appearing on their own while the current file stays current; deleting one, several (asked once)
// or none; a reload keeping what is selected; no current row after the current file went; the preview's
// 16:9 limit; long names shown whole; the window of a shown screenshot inside the screen, and no empty one
// for a file that is no picture.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>

#include "Filesystem.h"
#include "LiveClassroom.h"
#include "ModalDialogAnswerer.h"
#include "PointerTestSupport.h"
#include "SandboxedTestMain.h"
#include "Screenshot.h"
#include "ScreenshotManagementPanel.h"
#include "ScreenshotNameDelegate.h"

using namespace PointerTestSupport;

namespace {

constexpr int Timeout = LiveClassroom::Timeout;
// pictures of the screen go here when the variable names a folder
constexpr auto PictureFolderVariable = "TALVO_TEST_PICTURES";
const auto Question = QStringLiteral("Do you really want to delete all selected screenshots?");

}

class tst_ScreenshotManagementPanel : public QObject
{
	Q_OBJECT
public:
	static inline VirtualDisplay* s_display{nullptr};

private Q_SLOTS:
	void initTestCase()
	{
		START_CLASSROOM_ON_DISPLAY(m_classroom, m_directory, 1);

		m_panel = std::make_unique<ScreenshotManagementPanel>();
		m_panel->setGeometry(0, 0, 300, 600);
		m_panel->show();
		QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
		m_list = m_panel->findChild<QListView*>(QStringLiteral("list"));
		QVERIFY(m_list);
		QVERIFY(m_classroom.waitForConnected());
	}

	void cleanupTestCase()
	{
		m_panel.reset();
	}

	// b_x.png, a_y.png and c.txt, with a_y.png current
	void init()
	{
		// the list may look as before: the test goes on once the panel has read the changes
		QSignalSpy reloaded(m_list->model(), &QAbstractItemModel::modelReset);
		QDir directory(TalvoCore::filesystem().screenshotDirectoryPath());
		for (const auto& name : directory.entryList(QDir::Files))
		{
			QVERIFY(directory.remove(name));
		}
		QVERIFY(writeImage(QStringLiteral("b_x.png"), Qt::red));
		QVERIFY(writeImage(QStringLiteral("a_y.png"), Qt::blue));
		QFile text(directory.filePath(QStringLiteral("c.txt")));
		QVERIFY(text.open(QFile::WriteOnly) && text.write("text") == 4);
		text.close();
		QTRY_VERIFY_WITH_TIMEOUT(reloaded.count() > 0, Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{QStringLiteral("a_y.png"), QStringLiteral("b_x.png")}), Timeout);
		m_list->setCurrentIndex(m_list->model()->index(0, 0));
	}

	void filesAppear_data()
	{
		QTest::addColumn<bool>("taken");

		QTest::newRow("copied in") << false;
		QTest::newRow("taken of a live computer") << true;
	}

	void filesAppear()
	{
		QFETCH(bool, taken);

		QString name = QStringLiteral("0_first.png");
		if (taken)
		{
			Screenshot screenshot;
			QVERIFY(screenshot.take(m_classroom.computer(0)));
			name = QFileInfo(screenshot.fileName()).fileName();
		}
		else
		{
			QVERIFY(QFile::copy(path(QStringLiteral("a_y.png")), path(name)));
		}

		QTRY_VERIFY_WITH_TIMEOUT(names().contains(name), Timeout);
		QCOMPARE(names().size(), 3);
		QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("a_y.png"));

		// its preview tells the computer of a taken one
		m_list->setCurrentIndex(m_list->model()->index(int(names().indexOf(name)), 0));
		const auto* preview = m_panel->findChild<QLabel*>(QStringLiteral("previewLbl"));
		QCOMPARE(preview->pixmap().isNull(), false);
		if (taken)
		{
			QCOMPARE(m_panel->findChild<QLabel*>(QStringLiteral("hostLbl"))->text(),
					 m_classroom.computer(0)->computer().hostAddress());
		}
	}

	void deleting_data()
	{
		QTest::addColumn<QStringList>("selected");
		QTest::addColumn<QMessageBox::StandardButton>("answer");
		QTest::addColumn<QStringList>("left");

		QTest::newRow("one, not asked") << QStringList{QStringLiteral("b_x.png")} << QMessageBox::NoButton
										<< QStringList{QStringLiteral("a_y.png")};
		QTest::newRow("two, asked once, No") << QStringList{QStringLiteral("a_y.png"), QStringLiteral("b_x.png")}
											 << QMessageBox::No
											 << QStringList{QStringLiteral("a_y.png"), QStringLiteral("b_x.png")};
		QTest::newRow("two, asked once, Yes") << QStringList{QStringLiteral("a_y.png"), QStringLiteral("b_x.png")}
											  << QMessageBox::Yes << QStringList{};
		QTest::newRow("nothing selected") << QStringList{} << QMessageBox::NoButton
										  << QStringList{QStringLiteral("a_y.png"), QStringLiteral("b_x.png")};
	}

	void deleting()
	{
		QFETCH(QStringList, selected);
		QFETCH(QMessageBox::StandardButton, answer);
		QFETCH(QStringList, left);

		m_list->clearSelection();
		for (const auto& name : selected)
		{
			m_list->selectionModel()->select(m_list->model()->index(int(names().indexOf(name)), 0), QItemSelectionModel::Select);
		}

		ModalDialogAnswerer answerer;
		if (answer != QMessageBox::NoButton)
		{
			answerer.answerMessageBox(answer);
		}
		QVERIFY(clickButton(*s_display, m_panel->findChild<QPushButton*>(QStringLiteral("deleteBtn")), Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(names(), left, Timeout);
		QCOMPARE(QDir(TalvoCore::filesystem().screenshotDirectoryPath()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name), left);

		const auto boxes = answerer.takeMessageBoxes();
		QCOMPARE(boxes.size(), answer != QMessageBox::NoButton ? 1 : 0);
		if (boxes.isEmpty() == false)
		{
			QCOMPARE(boxes.first().title, QStringLiteral("Screenshot"));
			QCOMPARE(boxes.first().text, Question);
		}
		QCOMPARE(answerer.unexpectedDialogs(), 0);

		// the current file stays current unless it went
		const auto current = m_list->currentIndex();
		if (left.contains(QStringLiteral("a_y.png")))
		{
			QCOMPARE(current.data().toString(), QStringLiteral("a_y.png"));
		}
		else
		{
			QVERIFY(current.isValid() == false);
		}
	}

	// a screenshot that arrives while the question is open reloads the list under it: the files asked
	// about go, the new one stays
	void fileArrivesWhileAsked()
	{
		m_list->selectAll();
		const auto arriving = QStringLiteral("0_new.png");

		QTimer answerer;
		bool arrived = false;
		connect(&answerer, &QTimer::timeout, this, [&]() {
			auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
			if (box == nullptr || box->isVisible() == false)
			{
				return;
			}
			answerer.stop();
			arrived = QFile::copy(path(QStringLiteral("a_y.png")), path(arriving)) &&
					  QTest::qWaitFor([&]() { return names().contains(arriving); }, Timeout);
			box->button(QMessageBox::Yes)->click();
		});
		answerer.start(ModalDialogAnswerer::PollInterval);

		QVERIFY(clickButton(*s_display, m_panel->findChild<QPushButton*>(QStringLiteral("deleteBtn")), Timeout));
		QVERIFY(arrived);
		QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{arriving}, Timeout);
	}

	void currentFileDeleted()
	{
		m_list->selectionModel()->select(m_list->currentIndex(), QItemSelectionModel::ClearAndSelect);
		QVERIFY(clickButton(*s_display, m_panel->findChild<QPushButton*>(QStringLiteral("deleteBtn")), Timeout));
		QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{QStringLiteral("b_x.png")}, Timeout);
		QVERIFY(m_list->currentIndex().isValid() == false);
		QVERIFY(m_panel->findChild<QLabel*>(QStringLiteral("previewLbl"))->pixmap().isNull());
	}

	// a screenshot that arrives reloads the list: what was selected stays selected, by name, and the current
	// row is not selected for it; Delete then removes only what the user selected
	void reloadKeepsSelection_data()
	{
		QTest::addColumn<QStringList>("selected");

		QTest::newRow("nothing") << QStringList{};
		QTest::newRow("the other file") << QStringList{QStringLiteral("b_x.png")};
		QTest::newRow("both") << QStringList{QStringLiteral("a_y.png"), QStringLiteral("b_x.png")};
	}

	void reloadKeepsSelection()
	{
		QFETCH(QStringList, selected);

		m_list->clearSelection();
		for (const auto& name : selected)
		{
			m_list->selectionModel()->select(m_list->model()->index(int(names().indexOf(name)), 0), QItemSelectionModel::Select);
		}

		const auto arriving = QStringLiteral("0_new.png");
		QVERIFY(QFile::copy(path(QStringLiteral("a_y.png")), path(arriving)));
		QTRY_VERIFY_WITH_TIMEOUT(names().contains(arriving), Timeout);

		QCOMPARE(selectedNames(), selected);
		QCOMPARE(m_list->currentIndex().data().toString(), QStringLiteral("a_y.png"));

		ModalDialogAnswerer answerer;
		answerer.answerMessageBox(QMessageBox::Yes);
		QVERIFY(clickButton(*s_display, m_panel->findChild<QPushButton*>(QStringLiteral("deleteBtn")), Timeout));
		auto left = QStringList{arriving, QStringLiteral("a_y.png"), QStringLiteral("b_x.png")};
		for (const auto& name : selected)
		{
			left.removeAll(name);
		}
		QTRY_COMPARE_WITH_TIMEOUT(names(), left, Timeout);
	}

	void previewSize()
	{
		m_panel->resize(400, 600);
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->contentsRect().width(), 400, Timeout);
		QCOMPARE(m_panel->findChild<QLabel*>(QStringLiteral("previewLbl"))->maximumSize(), QSize(400, 225));
		m_panel->resize(300, 600);
	}

	// A name longer than the list is wide is shown whole: its row grows by lines, each part of the name (user,
	// computer, date, time) on a line it fits, and nothing needs scrolling sideways. A short name keeps one line.
	void namesShownWhole_data()
	{
		QTest::addColumn<QString>("name");
		QTest::addColumn<bool>("wraps");

		QTest::newRow("a screenshot's name")
			<< Screenshot::constructFileName(QStringLiteral("anna.schmidt-mueller"), QStringLiteral("pc-lab3-12.school.example.org"),
											 QDate(2025, 3, 3), QTime(14, 5, 12))
			<< true;
		QTest::newRow("a short name") << "a.png" << false;
	}

	void namesShownWhole()
	{
		QFETCH(QString, name);
		QFETCH(bool, wraps);

		QVERIFY(writeImage(name, Qt::green));
		QTRY_VERIFY_WITH_TIMEOUT(names().contains(name), Timeout);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
		const auto index = m_list->model()->index(int(names().indexOf(name)), 0);
		QTRY_VERIFY_WITH_TIMEOUT(m_list->visualRect(index).isValid(), Timeout);
		savePicture(m_panel.get(), QStringLiteral("screenshot-panel-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));

		const auto row = m_list->visualRect(index);
		const auto viewportWidth = m_list->viewport()->width();
		const QFontMetrics metrics(m_list->font());
		QCOMPARE(metrics.horizontalAdvance(name) > viewportWidth, wraps);
		QVERIFY2(row.left() >= 0 && row.right() < viewportWidth, qPrintable(QStringLiteral("%1 %2").arg(row.right()).arg(viewportWidth)));
		QCOMPARE(m_list->horizontalScrollBar()->maximum(), 0);
		// as many lines as the parts need at the row's width, and no part wider than the row
		const auto parts = ScreenshotNameDelegate::breakableName(name);
		const auto wrapped = metrics.boundingRect(QRect(0, 0, row.width(), 1 << 20), Qt::TextWordWrap, parts);
		QVERIFY2(wrapped.width() <= row.width(), qPrintable(QStringLiteral("%1 > %2").arg(wrapped.width()).arg(row.width())));
		QVERIFY(row.height() >= wrapped.height());
		QCOMPARE(row.height() >= 2 * metrics.lineSpacing(), wraps);
		QCOMPARE(index.data().toString(), name);
	}

	// The window of a shown screenshot: centred on the available screen, at the picture's size, or shrunk to fit
	// with the picture's shape; on a second screen too.
	void showWindowGeometry_data()
	{
		QTest::addColumn<QSize>("image");
		QTest::addColumn<QRect>("available");
		QTest::addColumn<QSize>("expected");

		const QRect screen(0, 0, 1000, 800);
		QTest::newRow("smaller than the screen: its own size") << QSize(64, 36) << screen << QSize(64, 36);
		QTest::newRow("as large as the screen: shrunk") << QSize(1000, 800) << screen << QSize(900, 720);
		QTest::newRow("wider than the screen") << QSize(1920, 1080) << screen << QSize(900, 506);
		QTest::newRow("taller than the screen") << QSize(800, 2000) << screen << QSize(288, 720);
		QTest::newRow("a second screen beside the first") << QSize(2560, 1440) << QRect(1000, 0, 1280, 1000) << QSize(1152, 648);
		QTest::newRow("a panel along the top of the screen") << QSize(1000, 800) << QRect(0, 40, 1000, 760) << QSize(855, 684);
	}

	void showWindowGeometry()
	{
		QFETCH(QSize, image);
		QFETCH(QRect, available);
		QFETCH(QSize, expected);

		const auto geometry = ScreenshotManagementPanel::showWindowGeometry(image, available);
		QCOMPARE(geometry.size(), expected);
		QVERIFY2(available.contains(geometry), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(geometry.x()).arg(geometry.y())
																	 .arg(geometry.width()).arg(geometry.height())));
		QVERIFY(qAbs(geometry.center().x() - available.center().x()) <= 1);
		QVERIFY(qAbs(geometry.center().y() - available.center().y()) <= 1);
	}

	// Show opens the current file in a window of its own inside the screen of the panel's window, as the X server
	// places it; a file that is no picture opens no empty window but says so.
	void showWindow_data()
	{
		QTest::addColumn<QSize>("image");

		QTest::newRow("larger than the screen") << QSize(2048, 1152);
		QTest::newRow("smaller than the screen") << QSize(64, 36);
		QTest::newRow("not a picture") << QSize();
	}

	void showWindow()
	{
		QFETCH(QSize, image);

		const auto name = QStringLiteral("0_shown.png");
		if (image.isEmpty())
		{
			QFile file(path(name));
			QVERIFY(file.open(QFile::WriteOnly) && file.write("no picture") == 10);
		}
		else
		{
			QImage picture(image, QImage::Format_RGB32);
			picture.fill(Qt::darkGreen);
			QVERIFY(picture.save(path(name)));
		}
		QTRY_VERIFY_WITH_TIMEOUT(names().contains(name), Timeout);
		m_list->setCurrentIndex(m_list->model()->index(int(names().indexOf(name)), 0));

		ModalDialogAnswerer answerer;
		if (image.isEmpty())
		{
			answerer.answerMessageBox(QMessageBox::Ok);
		}
		QVERIFY(clickButton(*s_display, m_panel->findChild<QPushButton*>(QStringLiteral("showBtn")), Timeout));

		if (image.isEmpty())
		{
			// the click's handling, the box included, is over
			const auto boxes = answerer.takeMessageBoxes();
			QCOMPARE(boxes.size(), 1);
			QCOMPARE(boxes.first().title, QStringLiteral("Screenshot"));
			QCOMPARE(boxes.first().text, QStringLiteral("The screenshot %1 could not be opened.").arg(path(name)));
			QCOMPARE(shownWindow(name), nullptr);
			return;
		}

		QWidget* window = nullptr;
		QVERIFY(QTest::qWaitFor([&]() { return (window = shownWindow(name)) != nullptr; }, Timeout));
		QPointer<QWidget> guard(window);
		const auto closeWindow = qScopeGuard([&]() { delete guard.data(); });
		QVERIFY(QTest::qWaitForWindowExposed(window));
		const auto available = m_panel->screen()->availableGeometry();
		VirtualDisplay::WindowId id = VirtualDisplay::WindowId(window->winId());
		QRect placed;
		QVERIFY(QTest::qWaitFor([&]() { return (placed = s_display->windowGeometry(id)).isValid(); }, Timeout));
		QVERIFY2(available.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y())
																	.arg(placed.width()).arg(placed.height())));
		// centred there, as the window manager cannot put it elsewhere
		QVERIFY(qAbs(placed.center().x() - available.center().x()) <= 1);
		QVERIFY(qAbs(placed.center().y() - available.center().y()) <= 1);
		// the picture's shape, at its own size when it fits
		if (available.contains(QRect(QPoint(), image)))
		{
			QCOMPARE(placed.size(), image);
		}
		QVERIFY(qAbs(placed.width() * image.height() - placed.height() * image.width()) <= qMax(image.width(), image.height()));
		if (const auto folder = qEnvironmentVariable(PictureFolderVariable); folder.isEmpty() == false)
		{
			s_display->grabRoot().save(folder + QStringLiteral("/screenshot-shown-%1.png").arg(image.width()));
		}
	}

private:
	static void savePicture(QWidget* widget, const QString& name)
	{
		if (const auto folder = qEnvironmentVariable(PictureFolderVariable); folder.isEmpty() == false)
		{
			widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
		}
	}

	// the window that Show opened for the file, when there is one
	static QWidget* shownWindow(const QString& name)
	{
		for (auto* widget : QApplication::topLevelWidgets())
		{
			if (qobject_cast<QLabel*>(widget) && widget->isVisible() && widget->windowTitle() == name)
			{
				return widget;
			}
		}
		return nullptr;
	}

	static QString path(const QString& name)
	{
		return TalvoCore::filesystem().screenshotDirectoryPath() + QLatin1Char('/') + name;
	}

	static bool writeImage(const QString& name, Qt::GlobalColor colour)
	{
		QImage image(64, 36, QImage::Format_RGB32);
		image.fill(colour);
		return image.save(path(name));
	}

	QStringList selectedNames() const
	{
		QStringList selected;
		for (const auto& index : m_list->selectionModel()->selectedIndexes())
		{
			selected.append(index.data().toString());
		}
		selected.sort();
		return selected;
	}

	QStringList names() const
	{
		return static_cast<QStringListModel*>(m_list->model())->stringList();
	}

	QTemporaryDir m_directory;
	LiveClassroom m_classroom;
	std::unique_ptr<ScreenshotManagementPanel> m_panel;
	QListView* m_list{nullptr};

};


int main(int argc, char* argv[])
{
	return runOnVirtualDisplay<tst_ScreenshotManagementPanel>(argc, argv);
}

#include "tst_ScreenshotManagementPanel.moc"
