// An object whose state other threads read consistently by taking its recursive lock.
#pragma once

#include <QRecursiveMutex>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT Lockable
{
public:
	Lockable() = default;
	virtual ~Lockable() = default;

	Lockable(const Lockable&) = delete;
	Lockable& operator=(const Lockable&) = delete;

	virtual void lock()
	{
		m_lockableMutex.lock();
	}

	virtual void unlock()
	{
		m_lockableMutex.unlock();
	}

private:
	QRecursiveMutex m_lockableMutex;

};
