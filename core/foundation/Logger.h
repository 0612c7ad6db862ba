// The log of one program instance: level filtering, log file, standard error and system log.
#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Logger
{
	Q_GADGET
public:
	enum class LogLevel {
		Nothing,
		Critical,
		Error,
		Warning,
		Info,
		Debug,
		NumLogLevels,
		Min = Critical,
		Max = Debug,
		Default = Warning
	};
	Q_ENUM(LogLevel)

	// Longer messages are dropped: nothing legitimate is that long, and it bounds a line's cost.
	static constexpr int MaximumMessageSize = 16384;

	explicit Logger(const QString& appName);
	~Logger();

	Logger(const Logger&) = delete;
	Logger& operator=(const Logger&) = delete;

	static LogLevel logLevelFromString(const QString& levelString);

	LogLevel logLevel() const
	{
		return m_logLevel;
	}

	const QString& logFilePath() const
	{
		return m_logFilePath;
	}

	void log(LogLevel level, const QString& message);

private:
	void initLogFile();
	bool openLogFile();
	void closeLogFile();
	void clearLogFile();
	void rotateLogFile();

	void outputMessage(const QString& line);
	void logMessage(LogLevel level, const QString& message);

	static QString formatMessage(LogLevel level, const QString& message);
	static void qtMsgHandler(QtMsgType messageType, const QMessageLogContext& context, const QString& message);

	static Logger* s_instance;
	static QMutex s_instanceMutex;

	LogLevel m_logLevel{LogLevel::Default};
	QMutex m_logMutex;
	LogLevel m_lastMessageLevel{LogLevel::Nothing};
	QString m_lastMessage;
	int m_lastMessageCount{0};
	bool m_logToStdErr{true};
	bool m_logToSystem{false};
	QString m_appName;
	QString m_logFilePath;
	QFile* m_logFile{nullptr};
	qint64 m_logFileSizeLimit{-1};
	int m_logFileRotationCount{-1};

};
