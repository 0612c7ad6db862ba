// A Web API connection against a real talvo-server whose screen changes size on request: once the
// interface shows the new frame, every image handed out is of that frame or a newer one, whether it was
// encoded for the request or ahead of it, full size or scaled.
#include <QBuffer>
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "ConfigurationTestEnvironment.h"
#include "ServerTestSupport.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "WebgateAuthenticationProxy.h"
#include "WebgateConfiguration.h"
#include "WebgateConnection.h"
#include "VncConnection.h"
#include "TalvoConnection.h"

namespace {

const auto KeyName = QStringLiteral("frames");
const QSize FirstSize{640, 480};
const QList<QSize> NextSizes{{800, 600}, {640, 480}, {720, 400}, {640, 480}};
constexpr int FrameTimeout = 20000;
// a steady poller, so that the encoder encodes ahead between two requests
constexpr int PollInterval = 40;

}


class tst_WebgateFrames : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		m_environment.setUp();
		m_resizeFile = m_directory.filePath(QStringLiteral("resize"));
		m_server.setMethod(ServerTest::Method::KeyFile);
		m_key = m_server.installKey(KeyName);
		m_server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_SIZE"),
								QStringLiteral("%1x%2").arg(FirstSize.width()).arg(FirstSize.height()));
		m_server.setEnvironment(QStringLiteral("TALVO_TEST_VNC_SERVER_RESIZE"), m_resizeFile);
		QVERIFY(m_server.start());

		m_core = std::make_unique<TalvoCore>(QCoreApplication::instance(), TalvoCore::Component::CLI, QStringLiteral("CLI"));
		TalvoCore::config().setTalvoServerPort(m_server.serverPort());
	}

	void cleanupTestCase()
	{
		m_core.reset();
	}

	void newFrameAfterResize_data()
	{
		QTest::addColumn<int>("width");
		QTest::addColumn<QByteArray>("format");

		QTest::newRow("png, full size") << 0 << QByteArray("png");
		QTest::newRow("jpeg, scaled") << 320 << QByteArray("jpeg");
	}

	void newFrameAfterResize()
	{
		QFETCH(int, width);
		QFETCH(QByteArray, format);

		WebgateConfiguration configuration(&TalvoCore::config());
		auto* proxy = new WebgateAuthenticationProxy(configuration);
		QVERIFY(proxy->populateCredentials(WebgateAuthenticationProxy::keyFileMethodUid,
										   {{QStringLiteral("keyname"), KeyName},
											{QStringLiteral("keydata"), QString::fromUtf8(m_key.toPEM().toByteArray())}}));
		WebgateConnection connection(QStringLiteral("127.0.0.1"));
		auto controlInterface = connection.controlInterface();
		controlInterface->start(QSize(-1, -1), ComputerControlInterface::UpdateMode::ThumbnailsNoPing, proxy);
		QVERIFY(controlInterface->connection() != nullptr);
		controlInterface->connection()->vncConnection()->setControlFlag(VncConnection::ControlFlag::CopyPresentedImage, true);
		QTRY_VERIFY_WITH_TIMEOUT(controlInterface->hasValidFramebuffer(), FrameTimeout);

		for (const auto& nextSize : NextSizes)
		{
			// the encoder learns the pace and encodes ahead
			for (int i = 0; i < 5; ++i)
			{
				QVERIFY(request(connection, width, format).isNull() == false);
				QTest::qWait(PollInterval);
			}

			// renamed into place: the server must not read a file half written
			QSaveFile resize(m_resizeFile);
			QVERIFY(resize.open(QFile::WriteOnly));
			resize.write(QStringLiteral("%1x%2").arg(nextSize.width()).arg(nextSize.height()).toUtf8());
			QVERIFY(resize.commit());
			QTRY_COMPARE_WITH_TIMEOUT(controlInterface->framebuffer().size(), nextSize, FrameTimeout);

			const auto expected = width > 0 ? nextSize.scaled(width, nextSize.height(), Qt::KeepAspectRatio) : nextSize;
			for (int i = 0; i < 3; ++i)
			{
				QCOMPARE(request(connection, width, format).size(), expected);
			}
		}
	}

private:
	// as the controller asks: the size from the frame shown, with the interface locked
	static QImage request(WebgateConnection& connection, int width, const QByteArray& format)
	{
		auto controlInterface = connection.controlInterface();
		const QMutexLocker locker(controlInterface.data());
		const auto shown = controlInterface->framebuffer().size();
		const auto size = width > 0 ? shown.scaled(width, shown.height(), Qt::KeepAspectRatio) : QSize(-1, -1);
		return QImage::fromData(connection.encodedFramebufferData(size, format, 0, 0), format.constData());
	}

	ConfigurationTestEnvironment m_environment;
	QTemporaryDir m_directory;
	QString m_resizeFile;
	ServerTest::ServerRun m_server;
	Crypto::PrivateKey m_key;
	std::unique_ptr<TalvoCore> m_core;
};


QTEST_GUILESS_MAIN(tst_WebgateFrames)

#include "tst_WebgateFrames.moc"
