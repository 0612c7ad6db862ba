// Identity of every plugin: uid, version, names, flags and the upgrade of its settings.
#pragma once

#include <QObject>
#include <QUuid>
#include <QVersionNumber>

#include "TalvoCoreExport.h"

namespace Plugin {

Q_NAMESPACE_EXPORT(TALVO_CORE_EXPORT)

using Uid = QUuid;

enum class PluginFlag {
	NoFlags = 0,
	ProvidesDefaultImplementation = 1
};
Q_DECLARE_FLAGS(Flags, PluginFlag)
Q_FLAG_NS(Flags)

}

Q_DECLARE_OPERATORS_FOR_FLAGS(Plugin::Flags)

class PluginInterface
{
public:
	virtual Plugin::Uid uid() const = 0;
	virtual QVersionNumber version() const = 0;
	virtual QString name() const = 0;
	virtual QString description() const = 0;
	virtual QString vendor() const = 0;
	virtual QString copyright() const = 0;

	virtual Plugin::Flags flags() const
	{
		return Plugin::PluginFlag::NoFlags;
	}

	virtual void upgrade(const QVersionNumber& oldVersion)
	{
		Q_UNUSED(oldVersion)
	}

};

#define PluginInterface_iid "io.talvo.Talvo.Plugins.PluginInterface"

Q_DECLARE_INTERFACE(PluginInterface, PluginInterface_iid)
