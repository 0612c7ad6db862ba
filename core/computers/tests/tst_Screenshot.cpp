// Screenshot files: names, a real computer's screen through a relay standing in for its server, read-back and failures.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include "AuthenticationCredentials.h"
#include "ComputerControlInterface.h"
#include "ConnectionTestSupport.h"
#include "Filesystem.h"
#include "SandboxedTestMain.h"
#include "Screenshot.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WidgetTestSupport.h"

using namespace ConnectionTestSupport;
using namespace WidgetTestSupport;

namespace {

constexpr int StateTimeout = 20000;
constexpr int ChildTimeout = 60000;
// far below the size of any picture of the test pattern
constexpr rlim_t CutOffFileSize = 4096;
const auto ChildRoleVariable = "TALVO_SCREENSHOT_TEST_CHILD";

// The keys of the PNG text chunks in the order they appear in the file.
QStringList pngTextKeys(const QString& fileName)
{
	QFile file(fileName);
	if (file.open(QFile::ReadOnly) == false)
	{
		return {};
	}
	const auto data = file.readAll();

	QStringList keys;
	qsizetype position = 8;
	while (position + 12 <= data.size())
	{
		const auto length = qsizetype(qFromBigEndian<quint32>(data.constData() + position));
		const auto type = data.mid(position + 4, 4);
		if (type == "tEXt" || type == "zTXt" || type == "iTXt")
		{
			const auto chunk = data.mid(position + 8, length);
			keys.append(QString::fromLatin1(chunk.left(chunk.indexOf('\0'))));
		}
		position += length + 12;
	}
	return keys;
}

// The part of the picture that the caption box covers: 14 px from the left, its last row 15 px above
// the bottom, 7 px around the icon and the bold 14 pt caption.
QRect captionBox(const QImage& picture, const QString& caption)
{
	QImage scratch(picture.size(), QImage::Format_RGB32);
	auto font = QPainter(&scratch).font();
	font.setPointSize(Screenshot::CaptionFontSize);
	font.setWeight(QFont::Bold);
	const QFontMetrics metrics(font, &scratch);
	const QPixmap icon(QStringLiteral(":/core/icon16.png"));
	const auto height = metrics.boundingRect(caption).height() + 14;
	return QRect(14, picture.height() - 14 - height, metrics.horizontalAdvance(caption) + icon.width() + 28, height)
		.intersected(picture.rect());
}

QStringList directoryEntries(const QString& path)
{
	return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

}


class tst_Screenshot : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_screenshots.isValid());
		QVERIFY(m_vncServer.start());
		QVERIFY(m_relay.startForToken(m_vncServer.port()));
	}

	void init()
	{
		TalvoCore::config().setScreenshotDirectory(m_screenshots.path());
	}

	void cleanup()
	{
		for (const auto& entry : directoryEntries(m_screenshots.path()))
		{
			const auto path = m_screenshots.filePath(entry);
			QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
		}
	}

	void constructFileName_data()
	{
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("host");
		QTest::addColumn<QString>("fileName");

		QTest::newRow("domain user") << "Room1\\Anna.Berg" << "10.1.2.3" << "anna.berg_10.1.2.3_2024-03-05_14-07-09.png";
		QTest::newRow("capitals and blanks") << "SCHOOL\\Max Mustermann" << "pc07" << "maxmustermann_pc07_2024-03-05_14-07-09.png";
		QTest::newRow("no user") << "" << "10.1.2.3" << "unknown_10.1.2.3_2024-03-05_14-07-09.png";
		QTest::newRow("IPv6 host") << "anna" << "fe80::1:2" << "anna_fe80--1-2_2024-03-05_14-07-09.png";
		QTest::newRow("host with a path stays inside") << "anna" << "../x/y" << "anna_..-x-y_2024-03-05_14-07-09.png";
		QTest::newRow("backslash, underscore and control characters in the host")
			<< "anna" << QStringLiteral("a\\b_c\td\nx") << "anna_a-b-c-d-x_2024-03-05_14-07-09.png";
	}

	void constructFileName()
	{
		QFETCH(QString, user);
		QFETCH(QString, host);
		QFETCH(QString, fileName);

		const auto name = Screenshot::constructFileName(user, host, QDate(2024, 3, 5), QTime(14, 7, 9));
		QCOMPARE(name, fileName);

		// the name stays one file in the screenshot directory, with its four parts
		QCOMPARE(QFileInfo(QDir(m_screenshots.path()).filePath(name)).absolutePath(), QDir(m_screenshots.path()).absolutePath());
		QCOMPARE(name.count(QLatin1Char('_')), 3);
	}

	void readBack_data()
	{
		QTest::addColumn<QString>("fileName");
		QTest::addColumn<bool>("createFile");
		QTest::addColumn<QVariantMap>("textEntries");
		QTest::addColumn<QString>("user");
		QTest::addColumn<QString>("host");
		QTest::addColumn<QDate>("date");
		QTest::addColumn<QString>("time");

		QTest::newRow("no text entries: all from the name")
			<< "anna.berg_10.1.2.3_2024-03-05_14-07-09.png" << true << QVariantMap()
			<< "anna.berg" << "10.1.2.3" << QDate(2024, 3, 5) << "14:07:09";
		QTest::newRow("text entries win over the name")
			<< "x_y_2000-01-01_00-00-00.png" << true
			<< QVariantMap{{QStringLiteral("User"), QStringLiteral("Room1\\Anna.Berg (Anna Berg)")},
						   {QStringLiteral("Host"), QStringLiteral("10.1.2.3")},
						   {QStringLiteral("Date"), QStringLiteral("2024-03-05")},
						   {QStringLiteral("Time"), QStringLiteral("14:07:09")}}
			<< "Room1\\Anna.Berg (Anna Berg)" << "10.1.2.3" << QDate(2024, 3, 5) << "14:07:09";
		QTest::newRow("one entry missing: that one from the name")
			<< "x_fe80--1_2000-01-01_23-59-58.png" << true
			<< QVariantMap{{QStringLiteral("User"), QStringLiteral("anna")}}
			<< "anna" << "fe80--1" << QDate(2000, 1, 1) << "23:59:58";
		QTest::newRow("missing file") << "bob_pc1_2024-12-31_08-00-00.png" << false << QVariantMap()
									  << "bob" << "pc1" << QDate(2024, 12, 31) << "08:00:00";
		QTest::newRow("fewer parts") << "anna_pc1.png" << true << QVariantMap()
									 << "anna" << "pc1.png" << QDate() << "";
	}

	void readBack()
	{
		QFETCH(QString, fileName);
		QFETCH(bool, createFile);
		QFETCH(QVariantMap, textEntries);
		QFETCH(QString, user);
		QFETCH(QString, host);
		QFETCH(QDate, date);
		QFETCH(QString, time);

		const auto path = m_screenshots.filePath(fileName);
		if (createFile)
		{
			QImage image(8, 8, QImage::Format_RGB32);
			image.fill(Qt::green);
			for (auto it = textEntries.constBegin(); it != textEntries.constEnd(); ++it)
			{
				image.setText(it.key(), it.value().toString());
			}
			QVERIFY(image.save(path, "PNG"));
		}

		const Screenshot screenshot(path);
		QCOMPARE(screenshot.image().isNull(), createFile == false);
		QCOMPARE(screenshot.user(), user);
		QCOMPARE(screenshot.host(), host);
		QCOMPARE(screenshot.date(), QLocale::system().toString(date, QLocale::ShortFormat));
		QCOMPARE(screenshot.time(), time);
	}

	void take_data()
	{
		QTest::addColumn<QString>("loginName");
		QTest::addColumn<QString>("fullName");
		QTest::addColumn<QString>("userEntry");
		QTest::addColumn<QString>("fileUser");

		QTest::newRow("login and full name") << "Room1\\Anna.Berg" << "Anna Berg" << "Room1\\Anna.Berg (Anna Berg)"
											 << "anna.berg";
		QTest::newRow("login name only") << "anna" << "" << "anna" << "anna";
		QTest::newRow("nobody logged on") << "" << "" << "unknown" << "unknown";
	}

	void take()
	{
		QFETCH(QString, loginName);
		QFETCH(QString, fullName);
		QFETCH(QString, userEntry);
		QFETCH(QString, fileUser);

		auto computer = connectedComputer();
		QVERIFY(computer);
		computer->setUserInformation(loginName, fullName);

		// the remote's screen as the console has it: the test pattern with the server's cursor on it
		const auto remote = computer->framebuffer();
		const auto centre = TestVncPattern::pixel(PatternWidth / 2, PatternHeight / 2, PatternWidth);
		QCOMPARE(remote.pixel(PatternWidth / 2, PatternHeight / 2), qRgb(centre.red, centre.green, centre.blue));

		QSignalSpy directoryModified(&TalvoCore::filesystem(), &Filesystem::screenshotDirectoryModified);
		const auto before = QDateTime::currentDateTime().addSecs(-1);

		Screenshot screenshot;
		QVERIFY(screenshot.take(computer));
		QCOMPARE(directoryModified.count(), 1);

		const auto files = directoryEntries(m_screenshots.path());
		QCOMPARE(files.size(), 1);
		const auto path = m_screenshots.filePath(files.first());
		QCOMPARE(QFileInfo(screenshot.fileName()).canonicalFilePath(), QFileInfo(path).canonicalFilePath());

		struct stat status{};
		QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
		QCOMPARE(status.st_mode & 0777, mode_t(0600));

		// the entries, in the order of the caption, and the file name tell the same moment
		QCOMPARE(pngTextKeys(path), (QStringList{QStringLiteral("User"), QStringLiteral("Host"),
												 QStringLiteral("Date"), QStringLiteral("Time")}));
		const Screenshot readBack(path);
		const auto picture = readBack.image();
		QCOMPARE(picture.text(QStringLiteral("User")), userEntry);
		QCOMPARE(picture.text(QStringLiteral("Host")), QStringLiteral("127.0.0.1"));
		const auto dateEntry = picture.text(QStringLiteral("Date"));
		const auto timeEntry = picture.text(QStringLiteral("Time"));
		const QDateTime taken(QDate::fromString(dateEntry, Qt::ISODate), QTime::fromString(timeEntry, Qt::ISODate));
		QVERIFY2(taken >= before && taken <= QDateTime::currentDateTime(), qPrintable(taken.toString()));
		QCOMPARE(files.first(), QStringLiteral("%1_127.0.0.1_%2_%3.png").arg(fileUser, dateEntry,
																			  QString(timeEntry).replace(QLatin1Char(':'), QLatin1Char('-'))));
		QCOMPARE(readBack.user(), userEntry);
		QCOMPARE(readBack.host(), QStringLiteral("127.0.0.1"));
		QCOMPARE(readBack.time(), timeEntry);

		// outside the caption box every pixel is the remote's; the box lightens what lies below it
		QCOMPARE(picture.size(), remote.size());
		const auto box = captionBox(picture, QStringLiteral("%1@127.0.0.1 %2 %3").arg(userEntry, dateEntry, timeEntry));
		int lightened = 0;
		for (int y = 0; y < picture.height(); ++y)
		{
			for (int x = 0; x < picture.width(); ++x)
			{
				const auto expected = remote.pixel(x, y) | 0xff000000;
				const auto actual = picture.pixel(x, y) | 0xff000000;
				if (box.contains(x, y) == false)
				{
					QVERIFY2(actual == expected, qPrintable(QStringLiteral("pixel %1,%2 outside the caption is %3, not %4")
																.arg(x).arg(y).arg(actual, 8, 16).arg(expected, 8, 16)));
				}
				else if (qGray(actual) > qGray(expected))
				{
					++lightened;
				}
			}
		}
		QVERIFY2(lightened > box.width() * box.height() / 2, qPrintable(QString::number(lightened)));
	}

	void takeFails_data()
	{
		QTest::addColumn<bool>("connected");
		QTest::addColumn<QString>("directorySetting");
		QTest::addColumn<bool>("cutOffWrites");
		QTest::addColumn<QString>("message");

		QTest::newRow("no screen content") << false << "screenshots" << false
										   << "^Could not take a screenshot of 127\\.0\\.0\\.1 as its screen content is not available\\.$";
		QTest::newRow("a file where the directory should be") << true << "blocker" << false
															  << "^Could not take a screenshot as directory .*/blocker doesn't exist and couldn't be created\\.$";
		QTest::newRow("empty directory setting") << true << "" << false
												 << "^Could not take a screenshot as directory  doesn't exist and couldn't be created\\.$";
		QTest::newRow("file not completely written") << true << "screenshots" << true
													 << "^Could not write screenshot file .*/screenshots/unknown_127\\.0\\.0\\.1_.*\\.png\\.$";
	}

	void takeFails()
	{
		QFETCH(bool, connected);
		QFETCH(QString, directorySetting);
		QFETCH(bool, cutOffWrites);
		QFETCH(QString, message);

		QFile blocker(m_screenshots.filePath(QStringLiteral("blocker")));
		QVERIFY(blocker.open(QFile::WriteOnly));
		blocker.close();
		QVERIFY(QDir(m_screenshots.path()).mkdir(QStringLiteral("screenshots")));
		TalvoCore::config().setScreenshotDirectory(directorySetting.isEmpty() ? QString()
																			  : m_screenshots.filePath(directorySetting));

		auto computer = connected ? connectedComputer()
								  : ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("127.0.0.1")));
		QVERIFY(computer);
		const auto entriesBefore = directoryEntries(m_screenshots.path());

		rlimit previous{};
		QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);

		QSignalSpy directoryModified(&TalvoCore::filesystem(), &Filesystem::screenshotDirectoryModified);
		QString title;
		QString text;
		ModalHandler answer("QMessageBox", [&](QWidget* widget) {
			::setrlimit(RLIMIT_FSIZE, &previous);
			auto* box = static_cast<QMessageBox*>(widget);
			title = box->windowTitle();
			text = box->text();
			box->accept();
		});

		if (cutOffWrites)
		{
			// the process learns of the limit from write() instead of dying of the signal
			::signal(SIGXFSZ, SIG_IGN);
			const rlimit limit{CutOffFileSize, previous.rlim_max};
			QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
		}
		Screenshot screenshot;
		const auto taken = screenshot.take(computer);
		::setrlimit(RLIMIT_FSIZE, &previous);

		QCOMPARE(taken, false);
		QCOMPARE(directoryModified.count(), 0);
		QCOMPARE(directoryEntries(m_screenshots.path()), entriesBefore);
		QVERIFY(directoryEntries(m_screenshots.filePath(QStringLiteral("screenshots"))).isEmpty());
		QVERIFY(screenshot.fileName().isEmpty());

		QVERIFY(answer.handled());
		QCOMPARE(title, QStringLiteral("Screenshot"));
		QVERIFY2(QRegularExpression(message).match(text).hasMatch(), qPrintable(text));
	}

	void commandLineReportsOnStandardError()
	{
		QProcess child;
		auto environment = QProcessEnvironment::systemEnvironment();
		environment.insert(QString::fromLatin1(ChildRoleVariable), QStringLiteral("cli"));
		child.setProcessEnvironment(environment);
		child.start(QCoreApplication::applicationFilePath(), {});
		// a message box would keep the child waiting for good
		QVERIFY2(child.waitForFinished(ChildTimeout), "the command line child waits for something");
		const auto errors = QString::fromUtf8(child.readAllStandardError());
		QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
				 qPrintable(QString::fromUtf8(child.readAllStandardOutput()) + errors));
		QVERIFY2(errors.contains(QStringLiteral("[ERROR] Could not take a screenshot of 127.0.0.1 as its screen content is not available.")),
				 qPrintable(errors));
	}

private:
	ComputerControlInterface::Pointer connectedComputer()
	{
		auto computer = ComputerControlInterface::Pointer::create(Computer({}, QStringLiteral("pc01"), QStringLiteral("127.0.0.1")),
																  m_relay.port());
		// the remote screen's quality is lossless, the thumbnails' is not
		computer->start(QSize(64, 48), ComputerControlInterface::UpdateMode::Realtime);
		if (QTest::qWaitFor([&computer]() { return computer->hasValidFramebuffer(); }, StateTimeout) == false)
		{
			return {};
		}
		return computer;
	}

	QTemporaryDir m_screenshots;
	TestVncServer m_vncServer;
	TestRelay m_relay;

};



// talvo-cli's way: a screenshot that fails is told on standard error, nobody would see a message box.
class tst_ScreenshotCommandLine : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void failureGoesToStandardError()
	{
		QTest::ignoreMessage(QtCriticalMsg, "Could not take a screenshot of 127.0.0.1 as its screen content is not available.");
		const auto computer = ComputerControlInterface::Pointer::create(Computer({}, {}, QStringLiteral("127.0.0.1")));
		QCOMPARE(Screenshot().take(computer), false);
	}

};


int main(int argc, char* argv[])
{
	if (qEnvironmentVariable(ChildRoleVariable) == QLatin1String("cli"))
	{
		return runSandboxedTest<tst_ScreenshotCommandLine, QApplication>(argc, argv, TalvoCore::Component::CLI);
	}

	return runSandboxedTest<tst_Screenshot, QApplication>(argc, argv, TalvoCore::Component::Master);
}

#include "tst_Screenshot.moc"
