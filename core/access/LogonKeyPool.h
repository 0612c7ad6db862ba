// Makes the per-connection RSA key pairs of logon handshakes in the background, one at a time.
#pragma once

#include <atomic>

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include "crypto/Crypto.h"

class TALVO_CORE_EXPORT LogonKeyPool : public QObject
{
	Q_OBJECT
public:
	// Keys kept ready; a burst of logons beyond that waits for the generator.
	static constexpr int DefaultPoolSize = 2;

	explicit LogonKeyPool(int keyBits = Crypto::PrivateKey::DefaultBits, int poolSize = DefaultPoolSize,
						  QObject* parent = nullptr);
	~LogonKeyPool() override;

	// Never blocks: a key nobody else gets, or a null key while none is ready. Either way the
	// pool is topped up in the background and keyAvailable() tells when a key is ready.
	Crypto::PrivateKey takeKey();

	int keyBits() const
	{
		return m_keyBits;
	}

	int availableKeys() const
	{
		return int(m_keys.size());
	}

Q_SIGNALS:
	void keyAvailable();

private:
	void generateNextKey();
	void storeGeneratedKey();

	const int m_keyBits;
	const int m_poolSize;
	QThreadPool m_threadPool;
	QFutureWatcher<Crypto::PrivateKey> m_watcher;
	bool m_generating{false};
	// ends a generation still running when the pool goes: shutting down need not wait for it
	std::atomic_bool m_abandoned{false};
	QList<Crypto::PrivateKey> m_keys;

};
