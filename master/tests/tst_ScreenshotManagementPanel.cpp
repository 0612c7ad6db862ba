// The screenshots panel over its screenshot directory, on an X display of the test's own and driven by
// XTEST clicks: PNG files only, by name; files copied in and a screenshot of a real talvo-server
// appearing on their own while the current file stays current; deleting one, several (asked once)
// or none; no current row after the current file went; the preview's 16:9 limit.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPushButton>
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

using namespace PointerTestSupport;

namespace {

constexpr int Timeout = LiveClassroom::Timeout;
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
		if (onDisplay() == false)
		{
			QSKIP(qPrintable(displayError()));
		}
		QVERIFY(m_directory.isValid());
		const auto error = m_classroom.start(1, m_directory.path());
		QVERIFY2(error.isEmpty(), qPrintable(error));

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

	void previewSize()
	{
		m_panel->resize(400, 600);
		QTRY_COMPARE_WITH_TIMEOUT(m_panel->contentsRect().width(), 400, Timeout);
		QCOMPARE(m_panel->findChild<QLabel*>(QStringLiteral("previewLbl"))->maximumSize(), QSize(400, 225));
		m_panel->resize(300, 600);
	}

private:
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
	// before the application, which connects to the display when it starts
	VirtualDisplay display;
	useDisplay(display);
	tst_ScreenshotManagementPanel::s_display = &display;
	return runSandboxedTest<tst_ScreenshotManagementPanel, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_ScreenshotManagementPanel.moc"
