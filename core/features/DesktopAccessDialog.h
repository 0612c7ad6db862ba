// The built-in feature that asks the logged-on user whether a console may access the desktop.
#pragma once

#include <QObject>
#include <QTimer>

#include "FeatureProviderInterface.h"
#include "PluginInterface.h"

class FeatureWorkerManager;

class TALVO_CORE_EXPORT DesktopAccessDialog : public QObject, public FeatureProviderInterface, public PluginInterface
{
	Q_OBJECT
	Q_INTERFACES(FeatureProviderInterface PluginInterface)
public:
	enum class Argument {
		User,
		Host,
		Choice
	};
	Q_ENUM(Argument)

	enum Choice {
		ChoiceNone,
		ChoiceYes,
		ChoiceNo,
		ChoiceAlways,
		ChoiceNever,
		ChoiceCount
	};
	Q_ENUM(Choice)

	enum Command {
		AskUserCommand,
		UserAnswerCommand
	};

	static constexpr int AbortTimeout = 30000;
	// what a test sets to shorten it
	static constexpr auto AbortTimeoutName = "DESKTOP_ACCESS_ABORT";

	explicit DesktopAccessDialog(QObject* parent = nullptr);

	Plugin::Uid uid() const override
	{
		return Plugin::Uid(QStringLiteral("13fb9ce8-afbc-4397-93e3-e01c4d8288c9"));
	}

	QVersionNumber version() const override
	{
		return QVersionNumber(1, 1);
	}

	QString name() const override
	{
		return QStringLiteral("DesktopAccessDialog");
	}

	QString description() const override
	{
		return tr("Desktop access dialog");
	}

	QString vendor() const override
	{
		return QStringLiteral("Brantholm");
	}

	QString copyright() const override
	{
		return QStringLiteral("Copyright (c) Brantholm");
	}

	const FeatureList& featureList() const override
	{
		return m_features;
	}

	bool controlFeature(Feature::Uid featureUid, Operation operation, const QVariantMap& arguments,
						const ComputerControlInterfaceList& computerControlInterfaces) override;

	bool handleFeatureMessageFromWorker(TalvoServerInterface& server, const FeatureMessage& message) override;
	bool handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message) override;

	using FeatureProviderInterface::handleFeatureMessage;

	const Feature& desktopAccessDialogFeature() const
	{
		return m_desktopAccessDialogFeature;
	}

	bool isBusy(FeatureWorkerManager* featureWorkerManager) const;
	void exec(FeatureWorkerManager* featureWorkerManager, const QString& user, const QString& host);
	void abort(FeatureWorkerManager* featureWorkerManager);

	Choice choice() const
	{
		return m_choice;
	}

	static Choice requestDesktopAccess(const QString& user, const QString& host);

Q_SIGNALS:
	void finished();

private:
	const Feature m_desktopAccessDialogFeature;
	const FeatureList m_features;
	Choice m_choice{ChoiceNone};
	QTimer m_abortTimer;

};
