#include <QDebug>
#include <QtConcurrentRun>

#include "LogonKeyPool.h"


LogonKeyPool::LogonKeyPool(int keyBits, int poolSize, QObject* parent) :
	QObject(parent),
	m_keyBits(keyBits),
	m_poolSize(qMax(1, poolSize))
{
	// one generator at a time bounds the CPU a flood of logon attempts can take
	m_threadPool.setMaxThreadCount(1);

	connect(&m_watcher, &QFutureWatcher<Crypto::PrivateKey>::finished, this, &LogonKeyPool::storeGeneratedKey);

	generateNextKey();
}



LogonKeyPool::~LogonKeyPool()
{
	m_watcher.disconnect(this);
	m_abandoned = true;
	m_threadPool.clear();
	m_threadPool.waitForDone();
}



Crypto::PrivateKey LogonKeyPool::takeKey()
{
	Crypto::PrivateKey key;
	if (m_keys.isEmpty() == false)
	{
		key = m_keys.takeFirst();
	}

	generateNextKey();

	return key;
}



void LogonKeyPool::generateNextKey()
{
	if (m_generating || m_keys.size() >= m_poolSize)
	{
		return;
	}

	m_generating = true;

	const auto keyBits = m_keyBits;
	m_watcher.setFuture(QtConcurrent::run(&m_threadPool, [keyBits, abandoned = &m_abandoned]() {
		return Crypto::PrivateKey::generate(keyBits, abandoned);
	}));
}



void LogonKeyPool::storeGeneratedKey()
{
	m_generating = false;

	const auto key = m_watcher.result();
	if (key.isNull())
	{
		// the next takeKey() tries again rather than spinning on a failing generator here
		qCritical() << "could not generate RSA key pair of" << m_keyBits << "bits";
		return;
	}

	m_keys.append(key);

	generateNextKey();

	Q_EMIT keyAvailable();
}
