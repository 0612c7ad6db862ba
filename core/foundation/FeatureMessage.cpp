#include <QIODevice>

#include "FeatureMessage.h"
#include "VariantArrayMessage.h"

namespace {

void writeFields(VariantArrayMessage& message, const FeatureMessage& featureMessage)
{
	message.write(featureMessage.featureUid());
	message.write(featureMessage.command());
	message.write(featureMessage.arguments());
}

}


bool FeatureMessage::sendPlain(QIODevice* device) const
{
	if (device == nullptr)
	{
		qCritical() << "no IO device!";
		return false;
	}

	VariantArrayMessage message(device);
	writeFields(message, *this);
	return message.send();
}



bool FeatureMessage::sendAsRfbMessage(QIODevice* device) const
{
	if (device == nullptr)
	{
		qCritical() << "no IO device!";
		return false;
	}

	VariantArrayMessage message(device);
	writeFields(message, *this);

	// The type byte goes out only with a payload the container will send, or the
	// RFB stream would be left waiting for a message that never follows.
	if (message.payloadSize() > VariantArrayMessage::MaxMessageSize)
	{
		qCritical() << "refusing to send oversized feature message" << message.payloadSize();
		return false;
	}

	// without the type byte the receiver would take the message for something else
	const char messageType = RfbMessageType;
	if (device->write(&messageType, sizeof(messageType)) != qint64(sizeof(messageType)))
	{
		return false;
	}

	return message.send();
}



bool FeatureMessage::isReadyForReceive(QIODevice* device)
{
	return device != nullptr && VariantArrayMessage(device).isReadyForReceive();
}



bool FeatureMessage::receive(QIODevice* device)
{
	if (device == nullptr)
	{
		qCritical() << "no IO device!";
		return false;
	}

	VariantArrayMessage message(device);
	if (message.receive() == false)
	{
		qWarning() << "could not receive message!";
		return false;
	}

	const auto uid = message.read();
	const auto command = message.read();
	const auto arguments = message.read();

	m_featureUid = uid.userType() == QMetaType::QUuid ? uid.toUuid() : QUuid();
	m_command = command.toInt();
	m_arguments = arguments.userType() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap();

	return true;
}
