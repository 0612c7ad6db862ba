#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "FeatureMessage.h"
#include "TestFeaturePlugin.h"


TestFeaturePlugin::TestFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_feature(QStringLiteral("TestFeature"),
			  Feature::Flag::Action | Feature::Flag::Master | Feature::Flag::Service,
			  Feature::Uid(QStringLiteral("6f3b2c1d-8e4a-4d5b-9c7e-1a2b3c4d5e6f")), {},
			  QStringLiteral("Test feature"), {}, QStringLiteral("Records what it is asked to do")),
	m_features({m_feature})
{
}



bool TestFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
									   const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (featureUid != m_feature.uid() || (operation != Operation::Start && operation != Operation::Stop))
	{
		return false;
	}

	FeatureMessage message(featureUid, FeatureMessage::Command(operation));
	message.addArgument(Argument::Arguments, arguments);
	for (const auto& computerControlInterface : computerControlInterfaces)
	{
		computerControlInterface->sendFeatureMessage(message);
	}

	return true;
}



bool TestFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
											 const FeatureMessage& message)
{
	Q_UNUSED(server)
	Q_UNUSED(messageContext)

	if (message.featureUid() != m_feature.uid())
	{
		return false;
	}

	const auto arguments = QJsonDocument(QJsonObject::fromVariantMap(message.argument(Argument::Arguments).toMap()));
	QFile record(qEnvironmentVariable(RecordFileVariable));
	if (record.fileName().isEmpty() || record.open(QFile::WriteOnly | QFile::Append) == false)
	{
		qCritical() << "could not record feature message in" << record.fileName();
		return false;
	}
	record.write(QByteArray::number(message.command()) + ' ' + arguments.toJson(QJsonDocument::Compact) + '\n');

	return true;
}
