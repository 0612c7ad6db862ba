#include <QDebug>
#include <QIODevice>

#include <atomic>

#include "FeatureMessage.h"
#include "TalvoCore.h"
#include "VariantArrayMessage.h"

namespace {

// messages are logged on connection threads too
std::atomic<FeatureMessage::FeatureNameLookup> featureNameLookup{nullptr};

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



void FeatureMessage::setFeatureNameLookup(FeatureNameLookup lookup)
{
	featureNameLookup = lookup;
}



QDebug operator<<(QDebug stream, const FeatureMessage& message)
{
	const auto lookup = featureNameLookup.load();
	const auto featureName = lookup ? lookup(message.featureUid()) : QString();

	QVariantMap argumentTypes;
	const auto& arguments = message.arguments();
	for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
	{
		const auto* typeName = it.value().typeName();
		argumentTypes[it.key()] = typeName ? QString::fromLatin1(typeName) : QStringLiteral("invalid");
	}

	QDebugStateSaver saver(stream);
	stream.nospace().noquote() << QStringLiteral("FeatureMessage(%1,%2,%3)")
									  .arg(featureName)
									  .arg(message.command())
									  .arg(TalvoCore::stringify(argumentTypes));
	return stream;
}
