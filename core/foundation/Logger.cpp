#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

#include <cstdio>

#include "Filesystem.h"
#include "Logger.h"
#include "PlatformPluginInterface.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

Logger* Logger::s_instance = nullptr;
QMutex Logger::s_instanceMutex;


Logger::Logger(const QString& appName) :
	m_appName(QStringLiteral("Lumeno ") + appName)
{
	QMutexLocker instanceLocker(&s_instanceMutex);
	s_instance = this;
	instanceLocker.unlock();

	const auto& config = TalvoCore::config();
	m_logToSystem = config.logToSystem();
	m_logToStdErr = config.logToStdErr();
	m_logLevel = config.logLevel();

	if (qEnvironmentVariableIsSet("TALVO_LOG_LEVEL"))
	{
		m_logLevel = logLevelFromString(qEnvironmentVariable("TALVO_LOG_LEVEL"));
	}

	if (m_logLevel > LogLevel::Max)
	{
		m_logLevel = LogLevel::Max;
	}
	else if (m_logLevel <= LogLevel::Nothing)
	{
		m_logLevel = LogLevel::Min;
	}

	initLogFile();

	qInstallMessageHandler(qtMsgHandler);

	TalvoCore::platform().core().openSystemLog(appName);

	if (m_logLevel >= LogLevel::Debug)
	{
		if (QCoreApplication::instance())
		{
			qDebug() << "Startup with arguments" << QCoreApplication::arguments();
		}
		else
		{
			qDebug() << "Startup without QCoreApplication instance";
		}
	}
}



Logger::~Logger()
{
	if (m_logLevel >= LogLevel::Debug)
	{
		qDebug() << "Shutdown";
	}

	qInstallMessageHandler(nullptr);

	QMutexLocker instanceLocker(&s_instanceMutex);
	s_instance = nullptr;
	instanceLocker.unlock();

	QMutexLocker logLocker(&m_logMutex);
	delete m_logFile;
	m_logFile = nullptr;
}



Logger::LogLevel Logger::logLevelFromString(const QString& levelString)
{
	const std::pair<const char*, LogLevel> prefixes[] = {
		{"debug", LogLevel::Debug},
		{"info", LogLevel::Info},
		{"warn", LogLevel::Warning},
		{"err", LogLevel::Error},
		{"crit", LogLevel::Critical},
	};

	for (const auto& [prefix, level] : prefixes)
	{
		if (levelString.startsWith(QLatin1String(prefix)))
		{
			return level;
		}
	}

	bool ok = false;
	const auto number = levelString.toUInt(&ok);
	// numbers above the highest level are clamped to it by the caller
	return ok ? LogLevel(qMin(number, uint(LogLevel::NumLogLevels))) : LogLevel::Nothing;
}



void Logger::log(LogLevel level, const QString& message)
{
	if (m_logLevel >= level)
	{
		logMessage(level, message);
	}
}



void Logger::initLogFile()
{
	const auto logPath = TalvoCore::filesystem().expandPath(TalvoCore::config().logFileDirectory());
	const QFileInfo logPathInfo(logPath);

	if (logPathInfo.isSymLink())
	{
		qWarning() << logPath << "is a symlink/junction. Replacing with real directory";
		if (QFile::remove(logPath) == false)
		{
			qCritical() << "Failed to remove symlink" << logPath << "- aborting log initialization";
			return;
		}
	}

	QDir logDirectory(logPath);
	if (logDirectory.exists() && logDirectory.canonicalPath() != logDirectory.absolutePath())
	{
		qCritical() << "Log path or one of its parent directories is a symlink/junction:" << logPath;
		return;
	}

	if (logDirectory.exists() == false)
	{
		// owner-only: other users must not be able to place or replace files in our log directory
		if (QDir::root().mkdir(logDirectory.absolutePath(),
							   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) == false)
		{
			qCritical() << "Could not create log directory" << logPath;
			return;
		}
	}

	m_logFilePath = logDirectory.absolutePath() + QDir::separator() + QStringLiteral("%1.log").arg(m_appName);
	if (openLogFile() == false)
	{
		return;
	}

	const auto& config = TalvoCore::config();
	if (config.logFileSizeLimitEnabled())
	{
		// 64-bit: limits of 2048 MB and more must not wrap
		m_logFileSizeLimit = qint64(config.logFileSizeLimit()) << 20;
	}

	if (config.logFileRotationEnabled())
	{
		m_logFileRotationCount = config.logFileRotationCount();
	}
}



bool Logger::openLogFile()
{
	delete m_logFile;
	m_logFile = new QFile(m_logFilePath);

	if (TalvoCore::platform().filesystem().openFileSecurely(
			m_logFile, QFile::WriteOnly | QFile::Append | QFile::Text | QFile::Unbuffered,
			QFile::ReadOwner | QFile::WriteOwner) == false)
	{
		if (QFileInfo(m_logFilePath).isSymLink())
		{
			qCritical() << m_logFilePath << "is a symlink and will not be written to for security reasons";
		}
		else
		{
			qCritical() << m_logFilePath << "could not be opened for writing";
		}
		m_logFile->close();
		delete m_logFile;
		m_logFile = nullptr;
		return false;
	}

	return true;
}



void Logger::closeLogFile()
{
	if (m_logFile)
	{
		m_logFile->close();
	}
}



void Logger::clearLogFile()
{
	if (m_logFile)
	{
		closeLogFile();
		m_logFile->remove();
		openLogFile();
	}
}



void Logger::rotateLogFile()
{
	if (m_logFileRotationCount < 1 || m_logFile == nullptr)
	{
		return;
	}

	closeLogFile();

	const QFileInfo logFileInfo(m_logFilePath);
	QDir logDirectory(logFileInfo.absolutePath());

	// rotated files in the order of their numbers; names that carry no number are removed
	QList<int> numbers;
	const auto rotatedFiles = logDirectory.entryList({logFileInfo.fileName() + QStringLiteral(".*")}, QDir::Files);
	for (const auto& rotatedFile : rotatedFiles)
	{
		bool ok = false;
		const auto number = rotatedFile.mid(rotatedFile.lastIndexOf(QLatin1Char('.')) + 1).toInt(&ok);
		if (ok && number >= 0)
		{
			numbers.append(number);
		}
		else
		{
			logDirectory.remove(rotatedFile);
		}
	}
	std::sort(numbers.begin(), numbers.end());

	const auto rotatedPath = [this](int number) { return QStringLiteral("%1.%2").arg(m_logFilePath).arg(number); };

	while (numbers.isEmpty() == false && numbers.size() >= m_logFileRotationCount)
	{
		QFile::remove(rotatedPath(numbers.takeLast()));
	}

	for (auto it = numbers.crbegin(); it != numbers.crend(); ++it)
	{
		QFile::rename(rotatedPath(*it), rotatedPath(*it + 1));
	}

	QFile::rename(m_logFilePath, rotatedPath(0));

	openLogFile();
}



void Logger::outputMessage(const QString& line)
{
	if (m_logFile)
	{
		m_logFile->write(line.toUtf8());
		m_logFile->flush();

		if (m_logFileSizeLimit > 0 && m_logFile->size() > m_logFileSizeLimit)
		{
			if (m_logFileRotationCount < 1)
			{
				clearLogFile();
			}
			else
			{
				rotateLogFile();
			}
		}
	}

	if (m_logToStdErr)
	{
		const auto data = line.toUtf8();
		fwrite(data.constData(), 1, size_t(data.size()), stderr);
		fflush(stderr);
	}
}



void Logger::logMessage(LogLevel level, const QString& message)
{
	QMutexLocker locker(&m_logMutex);

	if (message == m_lastMessage && level == m_lastMessageLevel)
	{
		++m_lastMessageCount;
		return;
	}

	if (m_lastMessageCount > 0)
	{
		outputMessage(formatMessage(m_lastMessageLevel, QStringLiteral("---")));
		outputMessage(formatMessage(m_lastMessageLevel,
									QStringLiteral("Last message repeated %1 times").arg(m_lastMessageCount)));
		outputMessage(formatMessage(m_lastMessageLevel, QStringLiteral("---")));
		m_lastMessageCount = 0;
	}

	outputMessage(formatMessage(level, message));

	if (m_logToSystem)
	{
		TalvoCore::platform().core().writeSystemLog(message, level);
	}

	m_lastMessage = message;
	m_lastMessageLevel = level;
}



QString Logger::formatMessage(LogLevel level, const QString& message)
{
	const char* tag = "";
	switch (level)
	{
	case LogLevel::Critical: tag = "CRIT"; break;
	case LogLevel::Error: tag = "ERR"; break;
	case LogLevel::Warning: tag = "WARN"; break;
	case LogLevel::Info: tag = "INFO"; break;
	case LogLevel::Debug: tag = "DEBUG"; break;
	default: break;
	}

	const auto now = QDateTime::currentDateTime();
	return QStringLiteral("%1.%2: [%3] %4\n")
		.arg(now.toString(Qt::ISODate))
		.arg(now.time().msec(), 3, 10, QLatin1Char('0'))
		.arg(QLatin1String(tag), message.trimmed());
}



void Logger::qtMsgHandler(QtMsgType messageType, const QMessageLogContext& context, const QString& message)
{
	QMutexLocker instanceLocker(&s_instanceMutex);

	if (s_instance == nullptr || message.size() > MaximumMessageSize)
	{
		return;
	}

	LogLevel level = LogLevel::Warning;
	switch (messageType)
	{
	case QtDebugMsg: level = LogLevel::Debug; break;
	case QtInfoMsg: level = LogLevel::Info; break;
	case QtWarningMsg: level = LogLevel::Warning; break;
	case QtCriticalMsg: level = LogLevel::Error; break;
	case QtFatalMsg: level = LogLevel::Critical; break;
	}

	QString text = message;
	if (context.function)
	{
		text = QString::fromUtf8(TalvoCore::shortenFuncinfo(context.function)) + QLatin1Char(' ') + text;
	}
	if (context.category && qstrcmp(context.category, "default") != 0)
	{
		text = QStringLiteral("[%1] ").arg(QLatin1String(context.category)) + text;
	}

	if (s_instance->m_logLevel >= level)
	{
		s_instance->logMessage(level, text);
	}
}
