// The service's store of one byte array, kept in memory and reached over a local socket by the holders of
// a token that the service makes at each start and hands to the servers it starts.
#pragma once

#include <QSemaphore>
#include <QString>
#include <QThread>

#include "crypto/SecureArray.h"

class QLocalSocket;

class ServiceDataManager : public QThread
{
public:
	using Token = Crypto::SecureArray;
	using Data = Crypto::SecureArray;

	enum class Command {
		NoCommand,
		ReadData,
		WriteData
	};

	static constexpr auto ServerName = "TalvoServiceDataManager";
	static constexpr auto TokenEnvironmentVariable = "TALVO_SERVICE_DATA_TOKEN";

	// the client's bounds, each shortenable by a test (TestTimeout) under the name beside it
	static constexpr int ConnectTimeout = 30000;
	static constexpr auto ConnectTimeoutName = "SERVICE_DATA_CONNECT";
	static constexpr int WriteTimeout = 30000;
	static constexpr auto WriteTimeoutName = "SERVICE_DATA_WRITE";
	static constexpr int ReplyTimeout = 10000;
	static constexpr auto ReplyTimeoutName = "SERVICE_DATA_REPLY";
	static constexpr int ReplyWaitStep = 1000;

	// Starts the thread, which serves serverName (the product's name unless a test picks its own), and
	// returns once it listens or has logged why it cannot.
	explicit ServiceDataManager(QObject* parent = nullptr, const QString& serverName = QString::fromLatin1(ServerName));
	~ServiceDataManager() override;

	ServiceDataManager(const ServiceDataManager&) = delete;
	ServiceDataManager& operator=(const ServiceDataManager&) = delete;

	const Token& token() const
	{
		return m_token;
	}

	// The client side, for any thread of any process. Both block for at most the three bounds above.
	static bool write(const Token& token, const Data& data)
	{
		return write(QString::fromLatin1(ServerName), token, data);
	}
	static QByteArray read(const Token& token)
	{
		return read(QString::fromLatin1(ServerName), token);
	}
	static bool write(const QString& serverName, const Token& token, const Data& data);
	static QByteArray read(const QString& serverName, const Token& token);

	static Token serviceDataTokenFromEnvironment();

protected:
	void run() override;

private:
	void handleConnection(QLocalSocket* socket);
	bool serveRequest(QLocalSocket* socket);

	static bool sendRequest(QLocalSocket& socket, const QString& serverName, const Token& token, Command command,
							const Data* data);
	static bool waitForReply(QLocalSocket& socket);

	static Token generateToken();

	const QString m_serverName;
	const Token m_token;
	// read and written in the thread only
	Data m_data;
	// released once the thread listens or knows it cannot
	QSemaphore m_listening;

};
