// The VNC server's byte stream as the client engine reads it, after the proxy has already relayed the bytes.
#pragma once

#include <QIODevice>
#include <QList>

class VncServerStream : public QIODevice
{
	Q_OBJECT
public:
	// Writes go to the given device (the VNC server socket).
	explicit VncServerStream(QIODevice* writeTarget, QObject* parent = nullptr);

	bool isSequential() const override
	{
		return true;
	}

	qint64 bytesAvailable() const override
	{
		return QIODevice::bytesAvailable() + m_available;
	}

	// Keeps the data as it is, without copying it.
	void feed(const QByteArray& data, bool relayed);

	// A copy of the fed bytes not yet relayed; they count as relayed afterwards.
	QByteArray takeUnrelayed();

	// Everything not consumed yet counts as not relayed.
	void markUnconsumedAsUnrelayed();

	// Whether the engine has taken every byte, i.e. stands at a message boundary.
	bool isFullyConsumed() const
	{
		return bytesAvailable() == 0;
	}

protected:
	qint64 readData(char* data, qint64 maxSize) override;
	qint64 writeData(const char* data, qint64 size) override;
	// The engine skips messages the proxy has relayed already: dropped without a copy.
	qint64 skipData(qint64 maxSize) override;

private:
	QIODevice* m_writeTarget;
	QList<QByteArray> m_chunks;
	qsizetype m_offset{0};
	qint64 m_available{0};
	qint64 m_unrelayed{0};

};
