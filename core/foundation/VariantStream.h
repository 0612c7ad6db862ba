// Type-checked reader and writer of the Qt variants inside a VariantArrayMessage.
#pragma once

#include <QDataStream>
#include <QVariant>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT VariantStream : public QDataStream
{
public:
	// Limits that bound what a peer can make the reader allocate or recurse into.
	static constexpr quint32 MaxStringSize = 0x10000;
	static constexpr quint32 MaxByteArraySize = 0x1000000;
	static constexpr quint32 MaxContainerSize = 1024;
	static constexpr int MaxCheckRecursionDepth = 3;
	static constexpr quint32 NullLength = 0xFFFFFFFF;

	explicit VariantStream(QIODevice* device);

	QVariant read();
	void write(const QVariant& value);

private:
	bool checkBool();
	bool checkByteArray();
	bool checkInt();
	bool checkLong();
	bool checkRect();
	bool checkString();
	bool checkStringList();
	bool checkUuid();
	bool checkVariant(int depth);
	bool checkVariantList(int depth);
	bool checkVariantMap(int depth);

	bool checkSizedBody(quint32 limit, const char* tooLargeMessage, bool evenLength);
	bool skipBytes(qint64 count);

};
