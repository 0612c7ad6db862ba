// Widgets bound to settings offscreen: what each pair shows, that every change is written at once,
// the view-mode flags, passwords, the colour dialog and the end of a binding.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "ConfigurationObject.h"
#include "ConfigurationProxy.h"
#include "ConfigurationUiMapping.h"
#include "MessageRecorder.h"
#include "SandboxedTestMain.h"

using Configuration::Password;
using Configuration::Property;
using Configuration::UiMapping;

namespace {

constexpr int DialogTimeout = 10000;

const QList<QUuid> UuidItems{
	QUuid(QStringLiteral("{2c4e2b8e-4f0a-4d35-9a5e-0d6f3f6c0a01}")),
	QUuid(QStringLiteral("{2c4e2b8e-4f0a-4d35-9a5e-0d6f3f6c0a02}")),
	QUuid(QStringLiteral("{2c4e2b8e-4f0a-4d35-9a5e-0d6f3f6c0a03}")),
};
const QStringList TextItems{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};

}


class UiMappingTest : public QObject
{
	Q_OBJECT
public:
	// a setting kept as an enumeration, shown in a combo box in the order of its values
	enum class Mode {
		First,
		Second,
		Third
	};
	Q_ENUM(Mode)
};


#define FOREACH_MAPPING_TEST_PROPERTY(OP) \
	OP(bool, isChecked, setChecked, "Checked", "Boxes", true, Standard) \
	OP(bool, isGrouped, setGrouped, "Grouped", "Boxes", true, Standard) \
	OP(bool, isSelected, setSelected, "Selected", "Boxes", true, Standard) \
	OP(int, choice, setChoice, "Choice", "Numbers", 1, Standard) \
	OP(int, count, setCount, "Count", "Numbers", 7, Advanced) \
	OP(QString, name, setName, "Name", "Texts", QStringLiteral("beta"), Standard) \
	OP(QString, comment, setComment, "Comment", "Texts", QStringLiteral("default text"), Standard) \
	OP(QUuid, feature, setFeature, "Feature", "Uuids", UuidItems.at(1), Standard) \
	OP(Configuration::Password, secret, setSecret, "Secret", "Passwords", Configuration::Password(), Standard) \
	OP(QColor, colour, setColour, "Colour", "Colours", QColor(0xab, 0xcd, 0xef), Standard) \
	OP(UiMappingTest::Mode, mode, setMode, "Mode", "Enums", UiMappingTest::Mode::Second, Standard)

class MappingTestConfiguration : public Configuration::Object
{
	Q_OBJECT
public:
	MappingTestConfiguration()
	{
		FOREACH_MAPPING_TEST_PROPERTY(TALVO_INIT_CONFIG_PROPERTY)
	}

	FOREACH_MAPPING_TEST_PROPERTY(TALVO_DECLARE_CONFIG_PROPERTY)
};


class MappingTestProxy : public Configuration::Proxy
{
	Q_OBJECT
public:
	explicit MappingTestProxy(Configuration::Object* object) :
		Proxy(object)
	{
		TALVO_INIT_CONFIG_PROPERTY(int, port, setPort, "Port", "Plugin", 11200, Standard)
	}

	TALVO_DECLARE_CONFIG_PROPERTY(int, port, setPort, "Port", "Plugin", 11200, Standard)
};


namespace {

// One bound pair: the widget on a parent of its own, what it shows, a user's change of it, and the
// setting's value in the form the widget shows it.
struct BoundPair
{
	const Property* property{nullptr};
	std::unique_ptr<QWidget> parent{std::make_unique<QWidget>()};
	QWidget* widget{nullptr};
	std::function<void()> init;
	std::function<void()> connect;
	std::function<QVariant()> shown;
	std::function<void()> change;
	std::function<QVariant()> stored;
};

int nextIndex(const QComboBox* combo)
{
	return (combo->currentIndex() + 1) % combo->count();
}

QColor buttonColour(const QPushButton* button)
{
	return button->palette().button().color();
}

// Answers the colour dialog that the button opens, as a user would.
void answerColourDialog(const QColor& colour, bool accept)
{
	auto* timer = new QTimer;
	timer->setInterval(10);
	auto* deadline = new QElapsedTimer;
	deadline->start();
	QObject::connect(timer, &QTimer::timeout, timer, [=]() {
		auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
		if (dialog == nullptr && deadline->elapsed() < DialogTimeout)
		{
			return;
		}
		if (dialog)
		{
			dialog->setCurrentColor(colour);
			accept ? dialog->accept() : dialog->reject();
		}
		delete deadline;
		timer->deleteLater();
		timer->stop();
	});
	timer->start();
}

QColor differentColour(const QColor& colour)
{
	return colour == QColor(Qt::darkGreen) ? QColor(Qt::darkRed) : QColor(Qt::darkGreen);
}

template<typename W>
W* addWidget(BoundPair& pair)
{
	auto* widget = new W(pair.parent.get());
	pair.widget = widget;
	return widget;
}

template<typename T, typename W>
void bind(BoundPair& pair, const Configuration::TypedProperty<T>& property, W* widget)
{
	pair.property = &property;
	pair.init = [&property, widget]() { UiMapping::initWidgetFromProperty(property, widget); };
	pair.connect = [&property, widget]() { UiMapping::connectWidgetToProperty(property, widget); };
}

std::unique_ptr<BoundPair> boundPair(const QString& kind, MappingTestConfiguration& config)
{
	auto pair = std::make_unique<BoundPair>();

	if (kind == QLatin1String("bool QCheckBox"))
	{
		auto* box = addWidget<QCheckBox>(*pair);
		bind(*pair, config.isCheckedProperty(), box);
		pair->shown = [box]() { return QVariant(box->isChecked()); };
		pair->change = [box]() { box->click(); };
		pair->stored = [&config]() { return QVariant(config.isChecked()); };
	}
	else if (kind == QLatin1String("bool QGroupBox"))
	{
		auto* box = addWidget<QGroupBox>(*pair);
		box->setCheckable(true);
		bind(*pair, config.isGroupedProperty(), box);
		pair->shown = [box]() { return QVariant(box->isChecked()); };
		pair->change = [box]() { box->setChecked(box->isChecked() == false); };
		pair->stored = [&config]() { return QVariant(config.isGrouped()); };
	}
	else if (kind == QLatin1String("bool QRadioButton"))
	{
		// a checked radio button is unchecked by checking another one of its group
		auto* button = addWidget<QRadioButton>(*pair);
		auto* other = new QRadioButton(pair->parent.get());
		bind(*pair, config.isSelectedProperty(), button);
		pair->shown = [button]() { return QVariant(button->isChecked()); };
		pair->change = [button, other]() { (button->isChecked() ? other : button)->setChecked(true); };
		pair->stored = [&config]() { return QVariant(config.isSelected()); };
	}
	else if (kind == QLatin1String("int QComboBox"))
	{
		auto* combo = addWidget<QComboBox>(*pair);
		combo->addItems(TextItems);
		bind(*pair, config.choiceProperty(), combo);
		pair->shown = [combo]() { return QVariant(combo->currentIndex()); };
		pair->change = [combo]() { combo->setCurrentIndex(nextIndex(combo)); };
		pair->stored = [&config]() { return QVariant(config.choice()); };
	}
	else if (kind == QLatin1String("int QSpinBox"))
	{
		auto* spinBox = addWidget<QSpinBox>(*pair);
		spinBox->setRange(0, 1000);
		bind(*pair, config.countProperty(), spinBox);
		pair->shown = [spinBox]() { return QVariant(spinBox->value()); };
		pair->change = [spinBox]() { QTest::keyClick(spinBox, Qt::Key_Up); };
		pair->stored = [&config]() { return QVariant(config.count()); };
	}
	else if (kind == QLatin1String("QString QComboBox"))
	{
		auto* combo = addWidget<QComboBox>(*pair);
		combo->setEditable(true);
		combo->addItems(TextItems);
		bind(*pair, config.nameProperty(), combo);
		pair->shown = [combo]() { return QVariant(combo->currentText()); };
		pair->change = [combo]() {
			const auto current = combo->currentText();
			combo->setCurrentIndex(int(TextItems.indexOf(current == TextItems.at(0) ? TextItems.at(1) : TextItems.at(0))));
		};
		pair->stored = [&config]() { return QVariant(config.name()); };
	}
	else if (kind == QLatin1String("QString QLineEdit"))
	{
		auto* lineEdit = addWidget<QLineEdit>(*pair);
		bind(*pair, config.commentProperty(), lineEdit);
		pair->shown = [lineEdit]() { return QVariant(lineEdit->text()); };
		pair->change = [lineEdit]() { QTest::keyClick(lineEdit, Qt::Key_Z); };
		pair->stored = [&config]() { return QVariant(config.comment()); };
	}
	else if (kind == QLatin1String("QUuid QComboBox"))
	{
		auto* combo = addWidget<QComboBox>(*pair);
		for (const auto& uuid : UuidItems)
		{
			combo->addItem(uuid.toString(), uuid);
		}
		bind(*pair, config.featureProperty(), combo);
		pair->shown = [combo]() { return QVariant(combo->currentIndex()); };
		pair->change = [combo]() { combo->setCurrentIndex(nextIndex(combo)); };
		pair->stored = [&config]() { return QVariant(int(UuidItems.indexOf(config.feature()))); };
	}
	else if (kind == QLatin1String("Password QLineEdit"))
	{
		auto* lineEdit = addWidget<QLineEdit>(*pair);
		bind(*pair, config.secretProperty(), lineEdit);
		pair->shown = [lineEdit]() { return QVariant(lineEdit->text()); };
		pair->change = [lineEdit]() { QTest::keyClick(lineEdit, Qt::Key_Q); };
		pair->stored = [&config]() {
			const auto plainText = config.secret().plainText();
			return plainText.has_value() ? QVariant(QString::fromUtf8(plainText->toByteArray())) : QVariant();
		};
	}
	else if (kind == QLatin1String("QColor QPushButton"))
	{
		auto* button = addWidget<QPushButton>(*pair);
		bind(*pair, config.colourProperty(), button);
		pair->shown = [button]() { return QVariant(buttonColour(button)); };
		pair->change = [button]() {
			answerColourDialog(differentColour(buttonColour(button)), true);
			button->click();
		};
		pair->stored = [&config]() { return QVariant(config.colour()); };
	}
	else if (kind == QLatin1String("enum QComboBox"))
	{
		auto* combo = addWidget<QComboBox>(*pair);
		combo->addItems({QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")});
		bind(*pair, config.modeProperty(), combo);
		pair->shown = [combo]() { return QVariant(combo->currentIndex()); };
		pair->change = [combo]() { combo->setCurrentIndex(nextIndex(combo)); };
		pair->stored = [&config]() { return QVariant(int(config.mode())); };
	}

	return pair;
}

}


class tst_ConfigurationUiMapping : public QObject
{
	Q_OBJECT
private:
	// a value as the settings storage hands it back; an invalid one stands for a missing value
	static void addPairRows(const char* kind, const QVariant& stored, const QVariant& shownStored,
							const QVariant& shownDefault, const QVariant& notConverting, const QVariant& shownTypeDefault)
	{
		QTest::addRow("%s, stored", kind) << kind << stored << shownStored;
		QTest::addRow("%s, missing", kind) << kind << QVariant() << shownDefault;
		QTest::addRow("%s, not converting", kind) << kind << notConverting << shownTypeDefault;
	}

private Q_SLOTS:
	void pairFillsAndWrites_data()
	{
		QTest::addColumn<QString>("kind");
		QTest::addColumn<QVariant>("stored");
		QTest::addColumn<QVariant>("shown");

		// a list is what the settings storage gives for a text with commas
		const QVariant list(QStringList{QStringLiteral("a"), QStringLiteral("b")});
		const QVariant word(QStringLiteral("nothing of the kind"));

		addPairRows("bool QCheckBox", QStringLiteral("false"), false, true, list, false);
		addPairRows("bool QGroupBox", QStringLiteral("false"), false, true, list, false);
		addPairRows("bool QRadioButton", QStringLiteral("false"), false, true, list, false);
		addPairRows("int QComboBox", QStringLiteral("2"), 2, 1, word, 0);
		addPairRows("int QSpinBox", QStringLiteral("42"), 42, 7, word, 0);
		addPairRows("QString QComboBox", QStringLiteral("gamma"), QStringLiteral("gamma"), QStringLiteral("beta"),
					list, QString());
		addPairRows("QString QLineEdit", QStringLiteral("stored text"), QStringLiteral("stored text"),
					QStringLiteral("default text"), list, QString());
		addPairRows("QUuid QComboBox", UuidItems.at(2).toString(), 2, 1, word, -1);
		QTest::newRow("QUuid QComboBox, no item matches")
			<< "QUuid QComboBox" << QVariant(QUuid::createUuid().toString()) << QVariant(-1);
		addPairRows("Password QLineEdit",
					Password::fromPlainText(CryptoCore::PlaintextPassword(QByteArrayLiteral("s3cr\xc3\xa9t"))).encrypted(),
					QString::fromUtf8("s3cr\xc3\xa9t"), QString(), word, QString());
		addPairRows("QColor QPushButton", QStringLiteral("#112233"), QColor(0x11, 0x22, 0x33), QColor(0xab, 0xcd, 0xef),
					word, QColor());
		addPairRows("enum QComboBox", QStringLiteral("2"), 2, 1, word, 0);
	}

	void pairFillsAndWrites()
	{
		QFETCH(QString, kind);
		QFETCH(QVariant, stored);
		QFETCH(QVariant, shown);

		MappingTestConfiguration config;
		const auto pair = boundPair(kind, config);
		QVERIFY2(pair->widget, qPrintable(kind));
		if (stored.isValid())
		{
			config.setValue(pair->property->key(), stored, pair->property->parentKey());
		}

		if (kind == QLatin1String("Password QLineEdit") && stored == QVariant(QStringLiteral("nothing of the kind")))
		{
			QTest::ignoreMessage(QtCriticalMsg, "failed to decrypt password!");
		}
		pair->init();
		QCOMPARE(pair->shown(), shown);
		// showing a value is no change
		QCOMPARE(config.value(pair->property->key(), pair->property->parentKey()), stored);

		pair->connect();
		QSignalSpy changed(&config, &Configuration::Object::configurationChanged);
		// back and forth, so that each change is one to a value the setting had before
		for (int change = 1; change <= 3; ++change)
		{
			const auto before = pair->shown();
			pair->change();
			QVERIFY2(pair->shown() != before, qPrintable(QStringLiteral("change %1 changed nothing").arg(change)));
			QCOMPARE(pair->stored(), pair->shown());
			QCOMPARE(changed.count(), change);
		}
	}

	// A stored uuid that no item carries leaves the combo box without a current item: that is no choice,
	// and the stored uuid stays, also where the box is bound already (a reset of a shown page).
	void uuidComboBoxWithoutMatchWritesNothing()
	{
		MappingTestConfiguration config;
		QComboBox combo;
		for (const auto& uuid : UuidItems)
		{
			combo.addItem(uuid.toString(), uuid);
		}
		UiMapping::connectWidgetToProperty(config.featureProperty(), &combo);

		const auto unknown = QUuid::createUuid();
		config.setFeature(unknown);
		QSignalSpy changed(&config, &Configuration::Object::configurationChanged);
		UiMapping::initWidgetFromProperty(config.featureProperty(), &combo);
		QCOMPARE(combo.currentIndex(), -1);
		QCOMPARE(config.feature(), unknown);
		QCOMPARE(changed.count(), 0);

		combo.setCurrentIndex(2);
		QCOMPARE(config.feature(), UuidItems.at(2));
	}

	void flags_data()
	{
		QTest::addColumn<bool>("set");
		QTest::addColumn<Property::Flags>("flags");
		QTest::addColumn<int>("value");

		QTest::newRow("never set") << false << Property::Flags() << 0;
		QTest::newRow("standard") << true << Property::Flags(Property::Flag::Standard) << 1;
		QTest::newRow("advanced and hidden") << true << (Property::Flag::Advanced | Property::Flag::Hidden) << 6;
	}

	void flags()
	{
		QFETCH(bool, set);
		QFETCH(Property::Flags, flags);
		QFETCH(int, value);

		QSpinBox widget;
		if (set)
		{
			UiMapping::setFlags(&widget, flags);
		}

		QCOMPARE(int(UiMapping::flags(&widget)), value);
		QCOMPARE(widget.property("ConfigPropertyFlags").isValid(), set);
	}

	void flagsOfAWidgetPropertyOfAnotherType()
	{
		QSpinBox widget;
		widget.setProperty("ConfigPropertyFlags", QVariantList{1, 2});

		QCOMPARE(int(UiMapping::flags(&widget)), 0);
	}

	// Every keystroke encrypts anew; the screen and the log never show the password.
	void passwordKeystrokes()
	{
		MappingTestConfiguration config;
		QLineEdit lineEdit;
		UiMapping::initWidgetFromProperty(config.secretProperty(), &lineEdit);
		UiMapping::connectWidgetToProperty(config.secretProperty(), &lineEdit);
		QCOMPARE(lineEdit.echoMode(), QLineEdit::Password);

		const QString typed = QStringLiteral("k9!");
		QStringList encryptedTexts;
		connect(&config, &Configuration::Object::configurationChanged, this,
				[&]() { encryptedTexts.append(config.secret().encrypted()); });
		const MessageRecorder recorder;
		QTest::keyClicks(&lineEdit, typed);

		QCOMPARE(encryptedTexts.size(), typed.size());
		QCOMPARE(QSet<QString>(encryptedTexts.cbegin(), encryptedTexts.cend()).size(), typed.size());
		for (const auto& encrypted : std::as_const(encryptedTexts))
		{
			QVERIFY(encrypted.contains(typed) == false);
		}
		const auto plainText = Password::fromEncrypted(encryptedTexts.last()).plainText();
		QVERIFY(plainText.has_value());
		QCOMPARE(plainText->toByteArray(), typed.toUtf8());
		for (const auto& message : recorder.messages())
		{
			QVERIFY2(message.second.contains(typed) == false, qPrintable(message.second));
		}
	}

	void rejectedColourDialogChangesNothing()
	{
		MappingTestConfiguration config;
		config.setColour(QColor(Qt::darkBlue));
		QPushButton button;
		UiMapping::initWidgetFromProperty(config.colourProperty(), &button);
		UiMapping::connectWidgetToProperty(config.colourProperty(), &button);
		QSignalSpy changed(&config, &Configuration::Object::configurationChanged);

		answerColourDialog(Qt::yellow, false);
		button.click();

		QCOMPARE(buttonColour(&button), QColor(Qt::darkBlue));
		QCOMPARE(config.colour(), QColor(Qt::darkBlue));
		QCOMPARE(changed.count(), 0);
		QVERIFY(QApplication::activeModalWidget() == nullptr);
	}

	void acceptedColourIsShownInEveryColourGroup()
	{
		MappingTestConfiguration config;
		QPushButton button;
		UiMapping::initWidgetFromProperty(config.colourProperty(), &button);
		UiMapping::connectWidgetToProperty(config.colourProperty(), &button);

		// the dialog starts from the colour the button shows
		QColor initial;
		auto* timer = new QTimer(this);
		connect(timer, &QTimer::timeout, this, [&initial, timer]() {
			if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget()))
			{
				initial = dialog->currentColor();
				dialog->setCurrentColor(Qt::magenta);
				dialog->accept();
				timer->stop();
			}
		});
		timer->start(10);
		button.click();
		delete timer;

		QCOMPARE(initial, QColor(0xab, 0xcd, 0xef));
		QCOMPARE(config.colour(), QColor(Qt::magenta));
		for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
		{
			QCOMPARE(button.palette().brush(group, QPalette::Button).color(), QColor(Qt::magenta));
			QCOMPARE(button.palette().brush(group, QPalette::Button).style(), Qt::SolidPattern);
		}
	}

	// A page outliving a plugin's settings writes nowhere once they are gone.
	void bindingEndsWithItsProxy()
	{
		Configuration::Object object;
		auto* proxy = new MappingTestProxy(&object);
		QSpinBox spinBox;
		spinBox.setRange(0, 65535);
		UiMapping::initWidgetFromProperty(proxy->portProperty(), &spinBox);
		UiMapping::connectWidgetToProperty(proxy->portProperty(), &spinBox);

		spinBox.setValue(12000);
		QCOMPARE(object.value(QStringLiteral("Port"), QStringLiteral("Plugin")), QVariant(12000));

		delete proxy;
		QSignalSpy changed(&object, &Configuration::Object::configurationChanged);
		spinBox.setValue(13000);

		QCOMPARE(changed.count(), 0);
		QCOMPARE(object.value(QStringLiteral("Port"), QStringLiteral("Plugin")), QVariant(12000));
	}
};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_ConfigurationUiMapping, QApplication>(argc, argv, TalvoCore::Component::Configurator,
																	 ChildLogLevel::Quiet, prepareSandboxedConfigurationKey);
}

#include "tst_ConfigurationUiMapping.moc"
