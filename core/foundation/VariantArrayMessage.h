// The length-prefixed message of Qt variants used on every link between the processes.
#pragma once

#include <QBuffer>

#include "VariantStream.h"

class TALVO_CORE_EXPORT VariantArrayMessage
{
public:
	// Largest payload either side accepts; bounds what a peer can make us buffer.
	static constexpr quint32 MaxMessageSize = 0x2000000;

	// A message announcing more than maximumSize bytes closes the device.
	explicit VariantArrayMessage(QIODevice* device, quint32 maximumSize = MaxMessageSize);

	VariantArrayMessage(const VariantArrayMessage&) = delete;
	VariantArrayMessage& operator=(const VariantArrayMessage&) = delete;

	bool send();

	bool isReadyForReceive();
	bool receive();

	QVariant read()
	{
		return m_stream.read();
	}

	VariantArrayMessage& write(const QVariant& value)
	{
		m_stream.write(value);
		return *this;
	}

	QIODevice* ioDevice() const
	{
		return m_device;
	}

	qint64 payloadSize() const
	{
		return m_buffer.size();
	}

private:
	QBuffer m_buffer;
	VariantStream m_stream;
	QIODevice* m_device;
	const quint32 m_maximumSize;

};
