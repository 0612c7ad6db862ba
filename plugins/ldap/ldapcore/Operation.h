// Bind and searches on one connection, the results taken one message at a time.
#pragma once

#include <QStringList>

#include "Object.h"

namespace LdapCore {

class Connection;

class Operation
{
public:
	enum Scope {
		Base = 0,
		One = 1,
		Sub = 2
	};

	// What waitForResult returns besides -1 (failure) and 0 (no message in time).
	static constexpr int ResultSearchEntry = 100;
	static constexpr int ResultSearchDone = 101;

	static constexpr auto MatchAll = "(objectClass=*)";

	Operation() = default;

	void setConnection(Connection* connection)
	{
		m_connection = connection;
	}

	// A simple bind with the server's bind DN and password, or an anonymous one; bounded by the
	// server's time-out. 0 on success, else the result code.
	int bind_s();

	// The message id, -1 when the search could not be sent. An empty filter matches every object,
	// an empty attribute list asks for all attributes.
	int search(const QString& base, Scope scope, const QString& filter, const QStringList& attributes);

	// The names of the attributes of one object, without values; -1 when it could not be sent.
	int searchAttributeNames(const QString& dn, int sizeLimit);

	// Waits at most the given time for the next entry of a search (then object() holds it).
	// Search references are skipped. The end of the search gives ResultSearchDone, also for a
	// missing base object or an exceeded size limit (logged: what came so far is complete);
	// any other failure gives -1 and a search that is not answered in time 0 (it is abandoned).
	int waitForResult(int messageId, int milliseconds);

	const Object& object() const
	{
		return m_object;
	}

private:
	Connection* m_connection{nullptr};
	Object m_object;

};

}
