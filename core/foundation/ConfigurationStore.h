// Storage backend of a configuration object: loads and writes its whole tree.
#pragma once

#include <QObject>
#include <QString>

#include "TalvoCoreExport.h"

namespace Configuration {

class Object;

class TALVO_CORE_EXPORT Store
{
	Q_GADGET
public:
	enum class Backend {
		Local,
		JsonFile,
		None
	};
	Q_ENUM(Backend)

	enum class Scope {
		User,
		System
	};
	Q_ENUM(Scope)

	// Outcome of the last load, flush or clear, so that callers of a constructor that
	// loads at once can still tell a failed import from an empty one.
	enum class Status {
		NoError,
		AccessError,
		FormatError
	};
	Q_ENUM(Status)

	Store(Backend backend, Scope scope) :
		m_backend(backend),
		m_scope(scope)
	{
	}

	virtual ~Store();

	Store(const Store&) = delete;
	Store& operator=(const Store&) = delete;

	Backend backend() const
	{
		return m_backend;
	}

	Scope scope() const
	{
		return m_scope;
	}

	const QString& name() const
	{
		return m_name;
	}

	void setName(const QString& name)
	{
		m_name = name;
	}

	Status status() const
	{
		return m_status;
	}

	// Each returns false (and logs why) when the store could not be read or written.
	virtual bool load(Object* object) = 0;
	virtual bool flush(const Object* object) = 0;
	virtual bool isWritable() const = 0;
	virtual bool clear() = 0;

protected:
	void setStatus(Status status)
	{
		m_status = status;
	}

private:
	const Backend m_backend;
	const Scope m_scope;
	QString m_name;
	Status m_status{Status::NoError};

};

}
