// Validation reads ahead inside a device transaction and rewinds, so a refused value
// is never consumed and every later read of the same payload meets it again.

#include <QIODevice>

#include "TalvoCore.h"
#include "VariantStream.h"

namespace {

// Type ids of the data stream version used on the wire (equal in Qt 5 and Qt 6).
enum WireType : quint32 {
	WireBool = 1,
	WireInt = 2,
	WireLongLong = 4,
	WireVariantMap = 8,
	WireVariantList = 9,
	WireString = 10,
	WireStringList = 11,
	WireByteArray = 12,
	WireRect = 19,
	WireUuid = 30,
};

}

VariantStream::VariantStream(QIODevice* device) :
	QDataStream(device)
{
	setVersion(QDataStream::Qt_5_4);
}



QVariant VariantStream::read()
{
	auto* dev = device();
	if (dev == nullptr)
	{
		return {};
	}

	resetStatus();
	dev->startTransaction();
	const bool valid = checkVariant(0);
	dev->rollbackTransaction();
	resetStatus();

	if (valid == false)
	{
		return {};
	}

	QVariant value;
	*this >> value;

	if (value.isValid() == false || value.isNull())
	{
		qWarning() << "none or invalid data read";
	}

	return value;
}



void VariantStream::write(const QVariant& value)
{
	*this << value;
}



bool VariantStream::checkBool()
{
	return skipBytes(1);
}



bool VariantStream::checkInt()
{
	return skipBytes(4);
}



bool VariantStream::checkLong()
{
	return skipBytes(8);
}



bool VariantStream::checkRect()
{
	return skipBytes(4 * 4);
}



bool VariantStream::checkUuid()
{
	return skipBytes(16);
}



bool VariantStream::checkString()
{
	return checkSizedBody(MaxStringSize, "string too long", true);
}



bool VariantStream::checkByteArray()
{
	return checkSizedBody(MaxByteArraySize, "byte array too big", false);
}



bool VariantStream::checkStringList()
{
	quint32 count = 0;
	*this >> count;
	if (status() != Ok)
	{
		return false;
	}

	if (count > MaxContainerSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "QStringList has too many elements";
		}
		return false;
	}

	for (quint32 i = 0; i < count; ++i)
	{
		if (checkString() == false)
		{
			return false;
		}
	}

	return status() == Ok;
}



bool VariantStream::checkVariant(int depth)
{
	if (depth > MaxCheckRecursionDepth)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "max recursion depth reached";
		}
		return false;
	}

	quint32 typeId = 0;
	quint8 isNull = 0;
	*this >> typeId >> isNull;
	if (status() != Ok)
	{
		return false;
	}

	switch (typeId)
	{
	case WireBool: return checkBool();
	case WireInt: return checkInt();
	case WireLongLong: return checkLong();
	case WireRect: return checkRect();
	case WireUuid: return checkUuid();
	case WireString: return checkString();
	case WireStringList: return checkStringList();
	case WireByteArray: return checkByteArray();
	case WireVariantMap: return checkVariantMap(depth);
	case WireVariantList: return checkVariantList(depth);
	default:
		break;
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "invalid type" << typeId;
	}

	return false;
}



bool VariantStream::checkVariantList(int depth)
{
	quint32 count = 0;
	*this >> count;
	if (status() != Ok)
	{
		return false;
	}

	if (count > MaxContainerSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "QVariantList has too many elements";
		}
		return false;
	}

	for (quint32 i = 0; i < count; ++i)
	{
		if (checkVariant(depth + 1) == false)
		{
			return false;
		}
	}

	return status() == Ok;
}



bool VariantStream::checkVariantMap(int depth)
{
	quint32 count = 0;
	*this >> count;
	if (status() != Ok)
	{
		return false;
	}

	if (count > MaxContainerSize)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << "QVariantMap has too many elements";
		}
		return false;
	}

	for (quint32 i = 0; i < count; ++i)
	{
		if (checkString() == false || checkVariant(depth + 1) == false)
		{
			return false;
		}
	}

	return status() == Ok;
}



bool VariantStream::checkSizedBody(quint32 limit, const char* tooLargeMessage, bool evenLength)
{
	quint32 length = 0;
	*this >> length;
	if (status() != Ok)
	{
		return false;
	}

	if (length == NullLength)
	{
		return true;
	}

	if (length > limit)
	{
		if (TalvoCore::isDebugging())
		{
			qDebug() << tooLargeMessage;
		}
		return false;
	}

	// A string body consists of whole UTF-16 code units; the real reader refuses anything else.
	if (evenLength && (length & 1))
	{
		return false;
	}

	return skipBytes(length);
}



bool VariantStream::skipBytes(qint64 count)
{
	if (status() != Ok)
	{
		return false;
	}

	if (count > 0 && skipRawData(int(count)) != count)
	{
		setStatus(ReadPastEnd);
		return false;
	}

	return true;
}
