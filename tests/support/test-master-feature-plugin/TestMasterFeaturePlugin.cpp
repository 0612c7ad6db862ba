#include "TestMasterFeaturePlugin.h"

namespace {

Feature feature(const char* name, Feature::Flags flags, const char* uid, const char* parentUid = nullptr,
				const char* iconUrl = "")
{
	return Feature(QLatin1String(name), flags, Feature::Uid(QLatin1String(uid)),
				   parentUid ? Feature::Uid(QLatin1String(parentUid)) : Feature::Uid(), QLatin1String(name), {},
				   QLatin1String(name), QLatin1String(iconUrl));
}

constexpr auto ModeAUid = "0a000000-0000-4000-8000-00000000000a";

}

TestMasterFeaturePlugin::TestMasterFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_features({feature("ModeA", Feature::Flag::Mode | Feature::Flag::Master, ModeAUid, nullptr, ":/core/go-up.png"),
				feature("ModeAChild", Feature::Flag::Mode | Feature::Flag::Master, "0a000000-0000-4000-8000-0000000000a1", ModeAUid),
				feature("ModeAOption", Feature::Flag::Option | Feature::Flag::Checked | Feature::Flag::Master,
						"0a000000-0000-4000-8000-0000000000a2", ModeAUid),
				feature("Action", Feature::Flag::Action | Feature::Flag::Master, "0c000000-0000-4000-8000-00000000000c"),
				feature("ModeB", Feature::Flag::Mode | Feature::Flag::Master, "0b000000-0000-4000-8000-00000000000b", nullptr,
						":/core/go-down.png"),
				feature("Refused", Feature::Flag::Mode | Feature::Flag::Master, "0e000000-0000-4000-8000-00000000000e"),
				feature("Meta", Feature::Flag::Meta | Feature::Flag::Master, "0d000000-0000-4000-8000-00000000000d"),
				feature("ServiceOnly", Feature::Flag::Action | Feature::Flag::Service, "0f000000-0000-4000-8000-00000000000f")})
{
	setProperty(LogProperty, QStringList());
}



bool TestMasterFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
											 const ComputerControlInterfaceList& computerControlInterfaces)
{
	Q_UNUSED(arguments)

	const auto found = std::find_if(m_features.cbegin(), m_features.cend(),
									[&featureUid](const Feature& feature) { return feature.uid() == featureUid; });
	if (found == m_features.cend() || (operation != Operation::Start && operation != Operation::Stop))
	{
		return false;
	}

	auto log = property(LogProperty).toStringList();
	log.append(QStringLiteral("%1 %2 %3")
				   .arg(operation == Operation::Start ? QStringLiteral("start") : QStringLiteral("stop"), found->name())
				   .arg(computerControlInterfaces.size()));
	setProperty(LogProperty, log);

	return operation == Operation::Stop || found->name() != QLatin1String("Refused");
}
