// A room of real talvo-servers on 127.0.0.1 watched by the console's master object in this process:
// session ids 1 to N, each its own configuration and colour (offscreen VNC server), key-file
// authentication with a key made for the run, computers "PC-01" ... in "Room 101", all checked; or
// servers that a test made and started itself, watched the same way.
#pragma once

#include <QColor>
#include <QDir>
#include <QTest>

#include <memory>
#include <vector>

#include "AuthenticationCredentials.h"
#include "CheckableItemProxyModel.h"
#include "ColourBlock.h"
#include "ComputerControlListModel.h"
#include "ComputerManager.h"
#include "ComputerMonitoringModel.h"
#include "ConfigurationManager.h"
#include "LocalDirectoryConfiguration.h"
#include "NetworkObject.h"
#include "NetworkObjectModel.h"
#include "ServerTestSupport.h"
#include "SessionServer.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TalvoMaster.h"
#include "UserConfig.h"

class LiveClassroom
{
public:
	static constexpr int Timeout = 30000;
	static constexpr int StartAttempts = 3;
	static constexpr int KeyBits = 2048;
	static constexpr int LogTail = 2000;
	static constexpr auto KeyName = "teacher";

	struct Student
	{
		std::unique_ptr<ServerTest::ServerRun> server;
		QUuid uid;
		QString name;
		QColor colour;
		// where the console reaches the server
		QString host{QStringLiteral("127.0.0.1")};
	};

	static QUuid roomUid()
	{
		return QUuid(QStringLiteral("{0a000000-0000-0000-0000-000000000101}"));
	}

	static QUuid studentUid(int index)
	{
		return QUuid(QStringLiteral("{00000000-0000-0000-0000-0000000001%1}").arg(index + 1, 2, 10, QLatin1Char('0')));
	}

	static QString studentName(int index)
	{
		return QStringLiteral("PC-%1").arg(index + 1, 2, 10, QLatin1Char('0'));
	}

	static QColor colour(int index)
	{
		static const QList<QColor> colours{QColor(0xc0, 0x39, 0x2b), QColor(0x27, 0xae, 0x60), QColor(0x29, 0x60, 0xd9),
										   QColor(0xe6, 0xa1, 0x00)};
		return colours[index % colours.size()];
	}

	// the share of the image's pixels in that colour
	static double colourShare(const QImage& image, const QColor& colour)
	{
		if (image.isNull())
		{
			return 0;
		}
		qint64 count = 0;
		for (int y = 0; y < image.height(); ++y)
		{
			for (int x = 0; x < image.width(); ++x)
			{
				count += ColourBlock::near(image.pixel(x, y), colour) ? 1 : 0;
			}
		}
		return double(count) / (double(image.width()) * double(image.height()));
	}

	LiveClassroom() = default;

	~LiveClassroom()
	{
		delete m_master;
		m_students.clear();
	}

	LiveClassroom(const LiveClassroom&) = delete;
	LiveClassroom& operator=(const LiveClassroom&) = delete;

	// Starts the servers, stores the directory in the configuration, creates the master object (a
	// child of the core object, where the views find it) and checks the room. An empty string on success.
	QString start(int students, const QString& workDirectory)
	{
		if (key().isNull())
		{
			return QStringLiteral("no key");
		}

		std::vector<Student> started;
		for (int index = 0; index < students; ++index)
		{
			Student student;
			student.uid = studentUid(index);
			student.name = studentName(index);
			student.colour = colour(index);
			// the ports were free when chosen; a server of another test running meanwhile may have taken
			// one before this server bound it, and then fresh ones are chosen
			bool running = false;
			QString log;
			for (int attempt = 0; attempt < StartAttempts && running == false; ++attempt)
			{
				student.server = ServerTest::makeSessionServer(index + 1, student.colour, students);
				if (student.server == nullptr || student.server->installPublicKey(QLatin1String(KeyName), m_key) == false)
				{
					return QStringLiteral("no ports or key for ") + student.name;
				}
				running = student.server->start();
				if (running == false)
				{
					log = serverLog(*student.server);
					qWarning() << student.name << "did not start on its ports:" << log;
				}
			}
			if (running == false)
			{
				return student.name + QStringLiteral(" did not start: ") + log;
			}
			started.push_back(std::move(student));
		}

		return watch(std::move(started), workDirectory);
	}

	// The teacher's key, made at the first call; a server that a test starts itself knows its public half
	// under KeyName.
	const Crypto::PrivateKey& key()
	{
		if (m_key.isNull())
		{
			m_key = Crypto::PrivateKey::generate(KeyBits);
		}
		return m_key;
	}

	// Watches running servers that the test made itself, which know key(): the directory, the master
	// object and the checked room as start() has them. An empty string on success.
	QString watch(std::vector<Student> students, const QString& workDirectory)
	{
		if (key().isNull())
		{
			return QStringLiteral("no key");
		}
		m_students = std::move(students);

		auto& config = TalvoCore::config();
		config.setUserConfigurationDirectory(workDirectory + QStringLiteral("/user"));
		config.setConfigurationTemplatesDirectory(workDirectory + QStringLiteral("/templates"));
		config.setScreenshotDirectory(workDirectory + QStringLiteral("/screenshots"));
		config.setAuthenticationMethod(TalvoCore::AuthenticationMethod::KeyFileAuthentication);
		AuthenticationCredentials credentials;
		if (credentials.setPrivateKey(m_key) == false)
		{
			return QStringLiteral("the key is not taken");
		}
		credentials.setAuthenticationKeyName(QLatin1String(KeyName));
		TalvoCore::authenticationCredentials() = credentials;

		using Type = NetworkObject::Type;
		QJsonArray objects{NetworkObject(Type::Location, QStringLiteral("Room 101"), {}, {}, {}, roomUid()).toJson()};
		for (const auto& student : m_students)
		{
			objects.append(NetworkObject(Type::Host, student.name,
										 QStringLiteral("%1:%2").arg(student.host).arg(student.server->serverPort()), {}, {},
										 student.uid, roomUid())
							   .toJson());
		}
		LocalDirectoryConfiguration(&config).setNetworkObjects(objects);
		ConfigurationManager manager;
		if (manager.saveConfiguration() == false)
		{
			return QStringLiteral("the directory is not stored");
		}

		m_master = new TalvoMaster(TalvoCore::instance());
		if (check(roomUid(), Qt::Checked) == false || m_master->computerControlListModel()->rowCount() != size())
		{
			return QStringLiteral("the room is not watched");
		}
		return {};
	}

	TalvoMaster* master() const
	{
		return m_master;
	}

	Student& student(int index)
	{
		return m_students[size_t(index)];
	}

	int size() const
	{
		return int(m_students.size());
	}

	// the watched computer of a student, or null while it is not watched
	ComputerControlInterface::Pointer computer(int index) const
	{
		for (const auto& computer : m_master->allComputers())
		{
			if (computer->computer().networkObjectUid() == studentUid(index))
			{
				return computer;
			}
		}
		return {};
	}

	bool check(const QUuid& uid, Qt::CheckState state)
	{
		auto* tree = m_master->computerManager().computerTreeModel();
		const auto item = tree->match(tree->index(0, 0), NetworkObjectModel::UidRole, uid, 1,
									  Qt::MatchExactly | Qt::MatchRecursive)
							  .value(0);
		return item.isValid() && tree->setData(item, state, Qt::CheckStateRole);
	}

	static bool isShown(const ComputerControlInterface::Pointer& computer)
	{
		return computer && computer->state() == ComputerControlInterface::State::Connected &&
			   computer->hasValidFramebuffer();
	}

	// every watched computer connected with a screen image
	bool waitForConnected(int timeout = Timeout)
	{
		const auto connected = QTest::qWaitFor(
			[this]() {
				const auto& computers = m_master->allComputers();
				return std::all_of(computers.cbegin(), computers.cend(), &LiveClassroom::isShown);
			},
			timeout);
		if (connected == false)
		{
			for (const auto& student : m_students)
			{
				qWarning() << student.name << serverLog(*student.server);
			}
		}
		return connected;
	}

	static QString serverLog(const ServerTest::ServerRun& server)
	{
		QString log;
		const QDir logs(server.logDirectory());
		for (const auto& name : logs.entryList(QDir::Files))
		{
			QFile file(logs.filePath(name));
			if (file.open(QFile::ReadOnly))
			{
				log += name + QLatin1Char('\n') + QString::fromUtf8(file.readAll().right(LogTail));
			}
		}
		return log;
	}

private:
	Crypto::PrivateKey m_key;
	std::vector<Student> m_students;
	TalvoMaster* m_master{nullptr};

};
