// A QIODevice over a connection someone else owns: every read and write goes straight to a dispatcher.
#pragma once

#include <QIODevice>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT SocketDevice : public QIODevice
{
	Q_OBJECT
public:
	enum class SocketOperation {
		Read,
		Write
	};

	// Returns the bytes transferred, 0 on failure.
	using SocketDispatcher = qint64 (*)(char* buffer, qint64 bytes, SocketOperation operation, void* user);

	SocketDevice(SocketDispatcher dispatcher, void* user, QObject* parent = nullptr);

	bool isSequential() const override
	{
		return true;
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override;
	qint64 writeData(const char* data, qint64 size) override;

private:
	SocketDispatcher m_dispatcher;
	void* m_user;

};
