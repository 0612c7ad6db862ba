// The clipboards of a teacher's and a student's X display kept in step through a remote control window of
// talvo-cli and the student's talvo-server: text and images both ways, nothing set twice, an empty text
// clearing nothing, a switched-off exchange, and consoles without a window that get nothing. xclip stands
// for the programs that copy and paste; it stays in the foreground while it owns the clipboard.
#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "CliSandbox.h"
#include "FeatureMessage.h"
#include "RecordedInput.h"
#include "ServerTestSupport.h"
#include "VirtualDisplay.h"

using namespace ServerTest;

namespace {

constexpr int Timeout = 30000;
constexpr int KeyRetryInterval = 300;
constexpr int ProcessTimeout = 10000;
const QString KeyName = QStringLiteral("teachers");
const Feature::Uid ClipboardExchangeUid(QStringLiteral("8fa73e19-3d66-4d59-9783-c2a1bb07e20e"));
const QByteArray ClipboardMessageLog = QByteArrayLiteral("[SERVER] FeatureMessage(ClipboardExchange,0,");
const QString PngType = QStringLiteral("image/png");
// the arguments of a clipboard message
constexpr int ClipboardText = 1;
constexpr int ClipboardImage = 2;

QImage testImage(QRgb base)
{
	QImage image(32, 24, QImage::Format_ARGB32);
	for (int y = 0; y < image.height(); ++y)
	{
		for (int x = 0; x < image.width(); ++x)
		{
			image.setPixel(x, y, base + qRgb(x * 4, y * 8, 0));
		}
	}
	return image;
}

QByteArray pngOf(const QImage& image)
{
	QByteArray data;
	QBuffer buffer(&data);
	buffer.open(QBuffer::WriteOnly);
	image.save(&buffer, "PNG");
	return data;
}

// xclip owning a display's clipboard until another program takes it
class ClipboardOwner
{
public:
	ClipboardOwner(const VirtualDisplay& display, const QByteArray& data, const QString& type = {})
	{
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QStringLiteral("DISPLAY"), display.name());
		m_process.setProcessEnvironment(environment);
		QStringList arguments{QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")};
		if (type.isEmpty() == false)
		{
			arguments += {QStringLiteral("-t"), type};
		}
		m_process.start(QStringLiteral("xclip"), arguments);
		m_process.waitForStarted(ProcessTimeout);
		m_process.write(data);
		m_process.closeWriteChannel();
	}

	~ClipboardOwner()
	{
		m_process.kill();
		m_process.waitForFinished(ProcessTimeout);
	}

	ClipboardOwner(const ClipboardOwner&) = delete;
	ClipboardOwner& operator=(const ClipboardOwner&) = delete;

	bool ownsClipboard()
	{
		return m_process.waitForFinished(0) == false && m_process.state() == QProcess::Running;
	}

private:
	QProcess m_process;

};

QByteArray clipboardOf(const VirtualDisplay& display, const QString& type = {})
{
	QProcess process;
	auto environment = QProcessEnvironment::systemEnvironment();
	environment.insert(QStringLiteral("DISPLAY"), display.name());
	process.setProcessEnvironment(environment);
	QStringList arguments{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};
	if (type.isEmpty() == false)
	{
		arguments += {QStringLiteral("-t"), type};
	}
	process.start(QStringLiteral("xclip"), arguments);
	process.waitForFinished(ProcessTimeout);
	return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

bool showsImage(const VirtualDisplay& display, const QImage& image)
{
	const auto shown = QImage::fromData(clipboardOf(display, PngType), "PNG");
	return shown.isNull() == false && shown.convertToFormat(QImage::Format_ARGB32) == image;
}

}


class tst_ClipboardExchange : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
		{
			QSKIP("xclip is not installed (scripts/install-deps.sh)");
		}
		QVERIFY(m_directory.isValid());
		m_key = Crypto::PrivateKey::generate(2048);
	}

	void init()
	{
		m_teacherDisplay = std::make_unique<VirtualDisplay>();
		m_studentDisplay = std::make_unique<VirtualDisplay>();
		if (m_teacherDisplay->isValid() == false || m_studentDisplay->isValid() == false)
		{
			QSKIP(qPrintable(m_teacherDisplay->error() + m_studentDisplay->error()));
		}
	}

	void cleanup()
	{
		if (m_cli)
		{
			m_cli->kill();
			m_cli->waitForFinished(ProcessTimeout);
		}
		m_cli.reset();
		m_cliSandbox.reset();
		m_server.reset();
		m_studentDisplay.reset();
		m_teacherDisplay.reset();
	}

	// a text copied on either side can be pasted on the other; what comes back equal is not set again
	void text()
	{
		QVERIFY(openWindow());

		ClipboardOwner teacher(*m_teacherDisplay, "from the teacher");
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_studentDisplay), QByteArray("from the teacher"), Timeout);

		const auto before = clipboardMessages();
		ClipboardOwner student(*m_studentDisplay, "from the student");
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_teacherDisplay), QByteArray("from the student"), Timeout);
		// the console hands its new clipboard back to the server, which keeps the owner it has
		QVERIFY(waitForClipboardMessages(before + 1));
		QVERIFY(barrier());
		QVERIFY(student.ownsClipboard());
		QCOMPARE(clipboardOf(*m_studentDisplay), QByteArray("from the student"));
	}

	// What a console copied goes to the other consoles with a window, not back to it: arriving there a moment
	// later, it would overwrite what was copied on that side in the meantime.
	void copyNotHandedBackToItsConsole()
	{
		Console other;
		Console sender;
		QVERIFY(openWindowBesideConsoles(other, sender));
		QVERIFY(sender.sendFeatureMessage(FeatureMessage(ClipboardExchangeUid, 0)
											  .addArgument(ClipboardText, QStringLiteral("from one console"))
											  .addArgument(ClipboardImage, QByteArray())));
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_studentDisplay), QByteArray("from one console"), Timeout);
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_teacherDisplay), QByteArray("from one console"), Timeout);
		QVERIFY(QTest::qWaitFor([&]() { return clipboardMessagesReceived(other) > 0; }, Timeout));

		// each turn of the sender's stream would have carried it
		QCOMPARE(clipboardMessagesReceived(sender), 0);
		QCOMPARE(clipboardMessagesReceived(sender), 0);
	}

	void image()
	{
		QVERIFY(openWindow());

		const auto fromStudent = testImage(qRgb(0, 0, 100));
		ClipboardOwner student(*m_studentDisplay, pngOf(fromStudent), PngType);
		QVERIFY(QTest::qWaitFor([&]() { return showsImage(*m_teacherDisplay, fromStudent); }, Timeout));

		const auto fromTeacher = testImage(qRgb(100, 0, 0));
		ClipboardOwner teacher(*m_teacherDisplay, pngOf(fromTeacher), PngType);
		QVERIFY(QTest::qWaitFor([&]() { return showsImage(*m_studentDisplay, fromTeacher); }, Timeout));
	}

	// a message with an empty text and no image, as a console whose clipboard is empty sends it
	void emptyTextClearsNothing()
	{
		QVERIFY(openWindow());
		ClipboardOwner student(*m_studentDisplay, "keep me");
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_teacherDisplay), QByteArray("keep me"), Timeout);

		Console console;
		QVERIFY(logOn(console));
		const auto before = clipboardMessages();
		QVERIFY(console.sendFeatureMessage(FeatureMessage(ClipboardExchangeUid, 0)
											   .addArgument(ClipboardText, QString())
											   .addArgument(ClipboardImage, QByteArray())));
		QVERIFY(waitForClipboardMessages(before + 1));
		QVERIFY(barrier());
		QVERIFY(student.ownsClipboard());
		QCOMPARE(clipboardOf(*m_studentDisplay), QByteArray("keep me"));
	}

	// the student's server switched off: it neither takes nor gives
	void switchedOff()
	{
		QVERIFY(openWindow(true));

		ClipboardOwner student(*m_studentDisplay, "stays with the student");
		const auto before = clipboardMessages();
		ClipboardOwner teacher(*m_teacherDisplay, "stays with the teacher");
		QVERIFY(waitForClipboardMessages(before + 1));
		QVERIFY(barrier());

		QVERIFY(student.ownsClipboard());
		QCOMPARE(clipboardOf(*m_studentDisplay), QByteArray("stays with the student"));
		QCOMPARE(clipboardOf(*m_teacherDisplay), QByteArray("stays with the teacher"));
	}

	// a view-only window takes the student's clipboard and gives nothing, not even what it took
	void viewOnlyWindowGivesNothing()
	{
		QVERIFY(openWindow(false, true));
		QCOMPARE(clipboardMessages(), 1);

		ClipboardOwner teacher(*m_teacherDisplay, "not for the student");
		ClipboardOwner student(*m_studentDisplay, "for the teacher");
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_teacherDisplay), QByteArray("for the teacher"), Timeout);
		QVERIFY(barrier());
		QCOMPARE(clipboardMessages(), 1);
		QVERIFY(student.ownsClipboard());
	}

	// only a console that shows a window gets the student's clipboard
	void consoleWithoutWindowGetsNothing()
	{
		Console withWindow;
		Console withoutWindow;
		QVERIFY(openWindowBesideConsoles(withWindow, withoutWindow));

		ClipboardOwner student(*m_studentDisplay, "for windows only");
		QTRY_COMPARE_WITH_TIMEOUT(clipboardOf(*m_teacherDisplay), QByteArray("for windows only"), Timeout);

		QVERIFY(QTest::qWaitFor([&]() { return clipboardMessagesReceived(withWindow) > 0; }, Timeout));
		// each turn of the console's stream would have carried the clipboard
		QCOMPARE(clipboardMessagesReceived(withoutWindow), 0);
		QCOMPARE(clipboardMessagesReceived(withoutWindow), 0);
	}

private:
	// The student's server on its display and talvo-cli's control window of it on the teacher's.
	bool openWindow(bool exchangeSwitchedOff = false, bool viewOnly = false)
	{
		RecordedInput input(m_directory.filePath(QStringLiteral("input-%1").arg(QTest::currentTestFunction())));
		m_server = std::make_unique<ServerRun>();
		m_server->setMethod(Method::KeyFile);
		m_server->installPublicKey(KeyName, m_key);
		m_server->setValue(QStringLiteral("Service/ClipboardSynchronizationDisabled"), exchangeSwitchedOff);
		m_server->setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RECORD"), input.file());
		// the offscreen platform's clipboard is one of the process's own
		m_server->setEnvironment(QStringLiteral("DISPLAY"), m_studentDisplay->name());
		m_server->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		if (m_server->start() == false)
		{
			return false;
		}

		m_cliSandbox = std::make_unique<CliSandbox>(QStringList{QStringLiteral("linux-platform"), QStringLiteral("remotescreen")});
		if (m_cliSandbox->useAuthenticationKey(KeyName, m_key) == false)
		{
			return false;
		}
		m_cliSandbox->setEnvironment(QStringLiteral("DISPLAY"), m_teacherDisplay->name());
		m_cliSandbox->setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
		m_cli = std::make_unique<QProcess>();
		const auto host = QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort());
		m_cliSandbox->start(*m_cli, {QStringLiteral("remotescreen"), viewOnly ? QStringLiteral("view") : QStringLiteral("control"), host});

		const auto title = host + QStringLiteral(" - Lumeno Remote Screen");
		VirtualDisplay::WindowId window = 0;
		if (QTest::qWaitFor([&]() {
				const auto titles = m_teacherDisplay->windowTitles();
				for (const auto& candidate : titles)
				{
					if (candidate.endsWith(title))
					{
						window = m_teacherDisplay->findWindow(candidate);
						return true;
					}
				}
				return false;
			}, Timeout) == false)
		{
			return false;
		}

		// a connected window announces itself
		if (viewOnly)
		{
			return m_server->waitForLog(ClipboardMessageLog, Timeout);
		}

		// typed keys arrive once the window is connected; by then it has announced itself
		const QDeadlineTimer deadline(Timeout);
		while (deadline.hasExpired() == false)
		{
			m_teacherDisplay->typeKeys(window, {QStringLiteral("a")});
			if (QTest::qWaitFor([&]() { return input.lines().contains(RecordedInput::key(0x61, true)); }, KeyRetryInterval))
			{
				return exchangeSwitchedOff || m_server->waitForLog(ClipboardMessageLog, Timeout);
			}
		}
		return false;
	}

	// The window and two consoles logged on beside it, the first of which says what a window says when it
	// opens.
	bool openWindowBesideConsoles(Console& withWindow, Console& withoutWindow)
	{
		if (openWindow() == false || logOn(withWindow) == false || logOn(withoutWindow) == false)
		{
			return false;
		}
		const auto before = clipboardMessages();
		return withWindow.sendFeatureMessage(FeatureMessage(ClipboardExchangeUid, 0)) &&
			   waitForClipboardMessages(before + 1);
	}

	// Returns once the server has handled every message it logged before: it logs a message of no
	// feature before it handles it, after the ones that came earlier.
	bool barrier()
	{
		Console console;
		if (logOn(console) == false)
		{
			return false;
		}
		const auto command = ++m_barrierCommand;
		return console.sendFeatureMessage(FeatureMessage(QUuid::createUuid(), command)) &&
			   m_server->waitForLog(QByteArrayLiteral("[SERVER] FeatureMessage(,%1,").replace("%1", QByteArray::number(command)), Timeout);
	}

	int clipboardMessages() const
	{
		return int(m_server->log().count(ClipboardMessageLog));
	}

	bool waitForClipboardMessages(int count)
	{
		return QTest::qWaitFor([&]() { return clipboardMessages() >= count; }, Timeout);
	}

	bool logOn(Console& console)
	{
		QByteArray serverInit;
		if (console.logOnWithKey(m_server->serverPort(), KeyName, m_key, serverInit) == false)
		{
			return false;
		}
		console.sendEncodings({0});
		return true;
	}

	// The clipboard messages among those that come with one whole update.
	static int clipboardMessagesReceived(Console& console)
	{
		console.requestUpdate(false, 16, 16);
		QList<QVariantList> messages;
		QByteArray pixels;
		if (console.readRawUpdate(pixels, &messages) == false)
		{
			return -1;
		}
		int count = 0;
		for (const auto& message : std::as_const(messages))
		{
			count += message.value(0).toUuid() == ClipboardExchangeUid ? 1 : 0;
		}
		return count;
	}

	QTemporaryDir m_directory;
	Crypto::PrivateKey m_key;
	std::unique_ptr<VirtualDisplay> m_teacherDisplay;
	std::unique_ptr<VirtualDisplay> m_studentDisplay;
	std::unique_ptr<ServerRun> m_server;
	std::unique_ptr<CliSandbox> m_cliSandbox;
	std::unique_ptr<QProcess> m_cli;
	int m_barrierCommand{1000};

};


QTEST_GUILESS_MAIN(tst_ClipboardExchange)
#include "tst_ClipboardExchange.moc"
