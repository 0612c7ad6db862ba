#include "AccessControlProvider.h"
#include "FeatureMessage.h"

const Feature::Uid AccessControlProvider::AccessControlFeatureUid(QStringLiteral("1815941e-eaef-43ab-b9cd-5403dca3f749"));


AccessControlProvider::AccessControlProvider(QObject* parent) :
	QObject(parent),
	m_accessControlFeature(QLatin1String(staticMetaObject.className()), Feature::Flag::Meta | Feature::Flag::Builtin,
						   AccessControlFeatureUid, Feature::Uid(), {}, {}, {}),
	m_features({m_accessControlFeature})
{
}



bool AccessControlProvider::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
										   const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(featureUid)
	Q_UNUSED(operation)
	Q_UNUSED(arguments)
	Q_UNUSED(computerControlInterfaces)

	return false;
}



bool AccessControlProvider::handleFeatureMessage(ComputerControlInterface::Pointer computerControlInterface,
												 const FeatureMessage& message)
{
	if (message.featureUid() != m_accessControlFeature.uid() || computerControlInterface.isNull())
	{
		return false;
	}

	computerControlInterface->setAccessControlFailed(message.argument(Argument::Details).toString());
	return true;
}



void AccessControlProvider::sendDetails(QIODevice* device, const QString& details)
{
	FeatureMessage(AccessControlFeatureUid, 0).addArgument(Argument::Details, details).sendAsRfbMessage(device);
}
