// A lookup of a host name's addresses through the system's resolver that gives up after a time-out.
#pragma once

#include <QCoreApplication>
#include <QStringList>

class HostNameLookup
{
	Q_DECLARE_TR_FUNCTIONS(HostNameLookup)
public:
	struct Result
	{
		// in the resolver's order of preference, empty when the lookup failed
		QStringList addresses;
		QString error;
	};

	HostNameLookup() = delete;

	// The resolver cannot be interrupted: a lookup that outlasts the time-out goes on in a thread of its own,
	// which the process does not wait for when it ends.
	static Result lookup(const QString& name, int timeout);

};
