// The access-control denial message without the provider's feature and plugin machinery behind it.
#include "AccessControlProvider.h"
#include "FeatureMessage.h"

const Feature::Uid AccessControlProvider::AccessControlFeatureUid(QStringLiteral("1815941e-eaef-43ab-b9cd-5403dca3f749"));


bool AccessControlProvider::sendDetails(QIODevice* device, const QString& details)
{
	return FeatureMessage(AccessControlFeatureUid, 0).addArgument(Argument::Details, details).sendAsRfbMessage(device);
}
