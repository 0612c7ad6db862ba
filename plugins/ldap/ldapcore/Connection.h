// One connection to a directory server, opened from a server description: TCP, SSL or StartTLS.
#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <memory>

#include "Server.h"

struct ldap;
struct ldap_conncb;

namespace LdapCore {

class Connection
{
public:
	Connection();
	~Connection();

	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	void setServer(const Server& server)
	{
		m_server = server;
	}

	const Server& server() const
	{
		return m_server;
	}

	// Opens the connection for real (TCP, then SSL or StartTLS), each step bounded by the server's
	// time-out; 0 on success, else the library's result code.
	int connect();
	void close();

	// Null while no library handle exists.
	ldap* handle() const
	{
		return m_handle;
	}

	// The library's result code of the last operation on the handle, and its text.
	int ldapErrorCode() const;
	bool hasLdapError() const;
	QString ldapErrorString() const;

	// Why no handle could be made.
	const QString& connectionError() const
	{
		return m_connectionError;
	}

	// No limit of our own: the server's applies.
	int sizeLimit() const
	{
		return 0;
	}

	void setErrorCode(int code) const;

	// While connect() runs, and when its current step must end.
	bool isOpening() const
	{
		return m_opening;
	}

	const QDeadlineTimer& openingDeadline() const
	{
		return m_openingDeadline;
	}

private:
	bool applyOptions();
	int startTls();

	Server m_server;
	// the library keeps a pointer to it while the handle exists
	std::unique_ptr<ldap_conncb> m_connectCallback;
	ldap* m_handle{nullptr};
	QString m_connectionError;
	bool m_opening{false};
	QDeadlineTimer m_openingDeadline;

};

}
