// The file courier's settings and their page offscreen: the defaults as the page shows them, the keys each
// widget writes, the grouping attributes that follow the grouping mode, and the progress delegate's clamps.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>

#include "FileCourierConfiguration.h"
#include "FileCourierConfigurationPage.h"
#include "FileCourierPlugin.h"
#include "ProgressItemDelegate.h"
#include "SandboxedTestMain.h"
#include "TalvoConfiguration.h"

namespace {

const QString Group = QStringLiteral("FileCourier");

QString shownValue(QWidget* widget)
{
	if (auto* lineEdit = qobject_cast<QLineEdit*>(widget))
	{
		return lineEdit->text();
	}
	if (auto* checkBox = qobject_cast<QCheckBox*>(widget))
	{
		return checkBox->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
	}
	if (auto* comboBox = qobject_cast<QComboBox*>(widget))
	{
		return comboBox->currentText();
	}
	return {};
}

}


class tst_FileCourierConfigurationPage : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void init()
	{
		auto& config = TalvoCore::config();
		for (const auto& key : config.data().value(Group).toMap().keys())
		{
			config.removeValue(key, Group);
		}
		m_plugin = std::make_unique<FileCourierPlugin>();
		m_page.reset(qobject_cast<FileCourierConfigurationPage*>(m_plugin->newConfigurationPage()));
		QVERIFY(m_page);
		m_page->initWidgetsFromProperties();
		m_page->bindWidgetsToProperties();
	}

	void cleanup()
	{
		m_page.reset();
		m_plugin.reset();
	}

	// each widget shows its default and writes its own key
	void widgets_data()
	{
		QTest::addColumn<QString>("widget");
		QTest::addColumn<QString>("key");
		QTest::addColumn<QString>("shown");
		QTest::addColumn<QVariant>("written");

		QTest::newRow("remember source") << "rememberLastFileCourierSourceDirectory" << "RememberLastSourceDirectory"
										 << "checked" << QVariant(false);
		QTest::newRow("create destination") << "fileCourierCreateDestinationDirectory" << "CreateDestinationDirectory"
											<< "checked" << QVariant(false);
		QTest::newRow("default source") << "fileCourierDefaultSourceDirectory" << "DefaultSourceDirectory" << "%HOME%"
										<< QVariant(QStringLiteral("/srv/a"));
		QTest::newRow("destination") << "fileCourierDestinationDirectory" << "DestinationDirectory" << "%HOME%"
									 << QVariant(QStringLiteral("%DESKTOP%/in"));
		QTest::newRow("collection source") << "filesToCollectSourceDirectory" << "FilesToCollectSourceDirectory"
										   << "%DOCUMENTS%" << QVariant(QStringLiteral("/srv/b"));
		QTest::newRow("exclusions") << "filesToExcludeFromCollecting" << "FilesToExcludeFromCollecting"
									<< "*.lnk;*.desktop" << QVariant(QStringLiteral("*.tmp"));
		QTest::newRow("recursively") << "collectFilesRecursively" << "CollectFilesRecursively" << "unchecked"
									 << QVariant(true);
		QTest::newRow("collected destination") << "collectedFilesDestinationDirectory" << "CollectedFilesDestinationDirectory"
											   << "%HOME%" << QVariant(QStringLiteral("/srv/c"));
		QTest::newRow("collection directory") << "collectionDirectory" << "CollectionDirectory"
											  << "Directly in the destination directory" << QVariant(2);
		QTest::newRow("grouping mode") << "collectedFilesGroupingMode" << "CollectedFilesGroupingMode"
									   << "Store files in subdirectories based on the grouping attribute" << QVariant(1);
		QTest::newRow("attribute 1") << "collectedFilesGroupingAttribute1" << "CollectedFilesGroupingAttibute1"
									 << "User login name" << QVariant(5);
		QTest::newRow("attribute 2") << "collectedFilesGroupingAttribute2" << "CollectedFilesGroupingAttibute2"
									 << "None" << QVariant(3);
		QTest::newRow("attribute 3") << "collectedFilesGroupingAttribute3" << "CollectedFilesGroupingAttibute3"
									 << "None" << QVariant(4);
	}

	void widgets()
	{
		QFETCH(QString, widget);
		QFETCH(QString, key);
		QFETCH(QString, shown);
		QFETCH(QVariant, written);

		auto* child = m_page->findChild<QWidget*>(widget);
		QVERIFY(child);
		QCOMPARE(shownValue(child), shown);
		QCOMPARE(TalvoCore::config().hasValue(key, Group), false);

		if (auto* lineEdit = qobject_cast<QLineEdit*>(child))
		{
			lineEdit->setText(written.toString());
		}
		else if (auto* checkBox = qobject_cast<QCheckBox*>(child))
		{
			checkBox->setChecked(written.toBool());
		}
		else if (auto* comboBox = qobject_cast<QComboBox*>(child))
		{
			comboBox->setCurrentIndex(written.toInt());
		}
		// enumerations are held as their values and stored as numbers
		const auto value = TalvoCore::config().value(key, Group);
		QCOMPARE(written.typeId() == QMetaType::Int ? QVariant(value.toInt()) : value, written);
	}

	// the misspelt keys are the ones read; the correctly spelt ones are not
	void groupingAttributeKeys()
	{
		auto& config = TalvoCore::config();
		config.setValue(QStringLiteral("CollectedFilesGroupingAttribute1"), 5, Group);
		QCOMPARE(m_plugin->configuration().collectedFilesGroupingAttribute1(),
				 FileCollectController::CollectedFilesGroupingAttribute::UserLoginName);
		config.setValue(QStringLiteral("CollectedFilesGroupingAttibute1"), 5, Group);
		QCOMPARE(m_plugin->configuration().collectedFilesGroupingAttribute1(),
				 FileCollectController::CollectedFilesGroupingAttribute::DeviceName);
	}

	void groupingModeSwitchesAttributes()
	{
		auto* mode = m_page->findChild<QComboBox*>(QStringLiteral("collectedFilesGroupingMode"));
		const QStringList attributes{QStringLiteral("collectedFilesGroupingAttribute1"),
									 QStringLiteral("collectedFilesGroupingAttribute2"),
									 QStringLiteral("collectedFilesGroupingAttribute3")};
		for (const auto& [index, enabled] : {std::pair{0, false}, std::pair{1, true}, std::pair{0, false}, std::pair{2, true}})
		{
			mode->setCurrentIndex(index);
			for (const auto& attribute : attributes)
			{
				QCOMPARE(m_page->findChild<QComboBox*>(attribute)->isEnabled(), enabled);
			}
		}
	}

	void layout()
	{
		QCOMPARE(m_page->windowTitle(), QStringLiteral("File transfer"));
		QCOMPARE(m_page->windowIcon().isNull(), false);
		// the collecting mode is not offered
		QCOMPARE(m_page->findChild<QWidget*>(QStringLiteral("collectingMode"))->isHidden(), true);
		QCOMPARE(m_page->findChild<QWidget*>(QStringLiteral("collectingModeLabel"))->isHidden(), true);
		QCOMPARE(m_page->findChild<QComboBox*>(QStringLiteral("collectingMode"))->count(), 3);

		const auto directory = qEnvironmentVariable("TALVO_SHOTS_DIR");
		if (directory.isEmpty() == false)
		{
			m_page->resize(m_page->sizeHint());
			m_page->grab().save(QDir(directory).filePath(QStringLiteral("filecourier-page.png")));
		}
	}

	void delegateClamps_data()
	{
		QTest::addColumn<QVariant>("data");
		QTest::addColumn<int>("drawn");

		QTest::newRow("above 100") << QVariant(150) << 100;
		QTest::newRow("below 0") << QVariant(-5) << 0;
		QTest::newRow("missing") << QVariant() << 0;
		QTest::newRow("in range") << QVariant(42) << 42;
		QTest::newRow("text") << QVariant(QStringLiteral("77")) << 77;
	}

	void delegateClamps()
	{
		QFETCH(QVariant, data);
		QFETCH(int, drawn);

		QCOMPARE(ProgressItemDelegate::progressValue(data), drawn);

		// drawn, the row is at least 24 pixels high
		QStandardItemModel model(1, 1);
		model.setData(model.index(0, 0), data);
		ProgressItemDelegate delegate;
		QStyleOptionViewItem option;
		option.rect = QRect(0, 0, 200, 30);
		option.fontMetrics = QFontMetrics(QApplication::font());
		QImage image(200, 30, QImage::Format_ARGB32);
		image.fill(Qt::white);
		QPainter painter(&image);
		delegate.paint(&painter, option, model.index(0, 0));
		painter.end();
		QVERIFY(delegate.sizeHint(option, model.index(0, 0)).height() >= ProgressItemDelegate::MinimumHeight);
	}

private:
	std::unique_ptr<FileCourierPlugin> m_plugin;
	std::unique_ptr<FileCourierConfigurationPage> m_page;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_FileCourierConfigurationPage, QApplication>(argc, argv, TalvoCore::Component::Configurator);
}

#include "tst_FileCourierConfigurationPage.moc"
