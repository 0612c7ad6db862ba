// A console's remote screen widget on a real talvo-server with the recording test VNC server plugin:
// the input of a widget in control arrives, that of a view-only widget does not, and a remote screen
// that grows keeps its console connected and is shown in its new size.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ComputerControlInterface.h"
#include "RecordedInput.h"
#include "SandboxedTestMain.h"
#include "ServerTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoConnection.h"
#include "TalvoCore.h"
#include "TestVncPattern.h"
#include "VncConnection.h"
#include "VncViewWidget.h"

using namespace ServerTest;

namespace {

const QString KeyName = QStringLiteral("teachers");
constexpr int StateTimeout = 30000;
// the test VNC server plugin's screen unless asked otherwise
const QSize PluginScreenSize(640, 480);

void click(QWidget* widget, QPoint position)
{
	const QPointF global = widget->mapToGlobal(position);
	QMouseEvent press(QEvent::MouseButtonPress, position, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &press);
	QMouseEvent release(QEvent::MouseButtonRelease, position, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &release);
}

void typeKey(QWidget* widget, Qt::Key key, const QString& text)
{
	QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
	QApplication::sendEvent(widget, &press);
	QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
	QApplication::sendEvent(widget, &release);
}

}


class tst_RemoteView : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_directory.isValid());
		m_server.setMethod(Method::KeyFile);
		const auto key = m_server.installKey(KeyName);
		m_server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RECORD"), m_input.file());
		m_server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RESIZE"), resizeRequestFile());
		QVERIFY(m_server.start());

		TalvoCore::config().setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		QVERIFY(credentials.setPrivateKey(key));
		credentials.setAuthenticationKeyName(KeyName);
		TalvoCore::authenticationCredentials() = credentials;

		m_computer = ComputerControlInterface::Pointer::create(
			Computer(QUuid::createUuid(), QStringLiteral("pc01"), QStringLiteral("127.0.0.1")), m_server.serverPort());
	}

	void inputArrivesOnlyInControl_data()
	{
		QTest::addColumn<bool>("viewOnly");
		QTest::addColumn<QStringList>("recorded");

		QTest::newRow("in control") << false
									<< QStringList{RecordedInput::key(0x61, true), RecordedInput::key(0x61, false),
												   RecordedInput::pointer(100, 120, 1), RecordedInput::pointer(100, 120, 0)};
		QTest::newRow("view-only") << true << QStringList();
	}

	void inputArrivesOnlyInControl()
	{
		QFETCH(bool, viewOnly);
		QFETCH(QStringList, recorded);

		VncViewWidget widget(m_computer, {});
		QVERIFY(waitUntilShowing(widget, PluginScreenSize));
		widget.setViewOnly(viewOnly);

		QStringList received;
		QVERIFY(m_input.record(widget.connection(), [&]() {
			typeKey(&widget, Qt::Key_A, QStringLiteral("a"));
			click(&widget, QPoint(100, 120));
		}, &received));
		QCOMPARE(received, recorded);
	}

	// Before, talvo-server took the update after a size change for one outside the screen and
	// dropped the console.
	void followsGrowingScreen()
	{
		VncViewWidget widget(m_computer, {});
		QVERIFY(waitUntilShowing(widget, PluginScreenSize));

		auto* connection = widget.connection();
		QList<VncConnection::State> states;
		connect(connection, &VncConnection::stateChanged, this, [&]() { states.append(connection->state()); });
		QSignalSpy sizeHintChanged(&widget, &VncViewWidget::sizeHintChanged);

		const QSize grown(800, 600);
		QVERIFY(requestSize(grown));
		QVERIFY(waitUntilShowing(widget, grown));
		QVERIFY(sizeHintChanged.isEmpty() == false);

		QTRY_VERIFY_WITH_TIMEOUT(showsPatternAt(widget, QPoint(700, 500), grown.width()), StateTimeout);
		QVERIFY(showsPatternAt(widget, QPoint(10, 470), grown.width()));

		QVERIFY2(states.isEmpty(), qPrintable(QDebug::toString(states)));
		QCOMPARE(connection->state(), VncConnection::State::Connected);
		QCOMPARE(m_computer->state(), ComputerControlInterface::State::Connected);
	}

private:
	QString resizeRequestFile() const
	{
		return m_directory.filePath(QStringLiteral("resize"));
	}

	bool requestSize(QSize size)
	{
		const auto pending = resizeRequestFile() + QStringLiteral(".new");
		QFile request(pending);
		if (request.open(QFile::WriteOnly | QFile::Truncate) == false ||
			request.write(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toUtf8()) < 0)
		{
			return false;
		}
		request.close();
		// whole or not at all: the plugin polls for the file
		return QFile::rename(pending, resizeRequestFile());
	}

	static bool waitUntilShowing(VncViewWidget& widget, QSize size)
	{
		return QTest::qWaitFor([&]() {
			return widget.connection() != nullptr && widget.connection()->state() == VncConnection::State::Connected &&
				   widget.connection()->hasValidFramebuffer() && widget.connection()->image().size() == size &&
				   widget.size() == size;
		}, StateTimeout);
	}

	static bool showsPatternAt(VncViewWidget& widget, QPoint position, int width)
	{
		const auto expected = TestVncPattern::pixel(position.x(), position.y(), width);
		return widget.grab().toImage().pixel(position) == qRgb(expected.red, expected.green, expected.blue);
	}

	QTemporaryDir m_directory;
	RecordedInput m_input{m_directory.filePath(QStringLiteral("input"))};
	ServerRun m_server;
	ComputerControlInterface::Pointer m_computer;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_RemoteView, QApplication>(argc, argv);
}

#include "tst_RemoteView.moc"
