// One feature message: feature uid, command and numbered arguments, with its two wire forms.
#pragma once

#include <QVariantMap>

#include "Feature.h"

class QIODevice;

class TALVO_CORE_EXPORT FeatureMessage
{
public:
	using Command = int;
	using Arguments = QVariantMap;

	// RFB message type that carries a feature message on a console connection.
	static constexpr char RfbMessageType = 41;

	static constexpr Command UnsetCommand = -1;
	static constexpr Command WorkerInitCommand = -2;

	// Names the feature of a message in debug output. The core sets it, as only the feature manager
	// knows the names; until then the name is left empty.
	using FeatureNameLookup = QString (*)(const Feature::Uid& featureUid);
	static void setFeatureNameLookup(FeatureNameLookup lookup);

	FeatureMessage() = default;

	FeatureMessage(Feature::Uid featureUid, Command command) :
		m_featureUid(featureUid),
		m_command(command)
	{
	}

	const Feature::Uid& featureUid() const
	{
		return m_featureUid;
	}

	Command command() const
	{
		return m_command;
	}

	const Arguments& arguments() const
	{
		return m_arguments;
	}

	template<typename T>
	FeatureMessage& addArgument(T index, const QVariant& value)
	{
		m_arguments[argumentKey(index)] = value;
		return *this;
	}

	template<typename T>
	QVariant argument(T index) const
	{
		return m_arguments.value(argumentKey(index));
	}

	template<typename T>
	bool hasArgument(T index) const
	{
		return m_arguments.contains(argumentKey(index));
	}

	template<typename T>
	static QString argumentKey(T index)
	{
		return QString::number(static_cast<int>(index));
	}

	bool sendPlain(QIODevice* device) const;
	bool sendAsRfbMessage(QIODevice* device) const;

	bool isReadyForReceive(QIODevice* device);
	bool receive(QIODevice* device);

private:
	Feature::Uid m_featureUid;
	Command m_command{UnsetCommand};
	Arguments m_arguments;

};

Q_DECLARE_METATYPE(FeatureMessage)

// Names the feature and lists the argument numbers with their types; values may hold secrets.
TALVO_CORE_EXPORT QDebug operator<<(QDebug stream, const FeatureMessage& message);
