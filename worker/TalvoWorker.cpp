#include <QCoreApplication>

#include <algorithm>

#include "FeatureManager.h"
#include "FeatureWorkerManagerConnection.h"
#include "PlatformCoreFunctions.h"
#include "PlatformPluginInterface.h"
#include "StandardInputReader.h"
#include "TalvoConfiguration.h"
#include "TalvoWorker.h"

TalvoWorker::TalvoWorker(QUuid featureUid, QObject* parent) :
	QObject(parent),
	m_core(QCoreApplication::instance(), TalvoCore::Component::Worker,
		   QStringLiteral("FeatureWorker-") + featureUid.toString(QUuid::WithoutBraces))
{
	const auto& features = TalvoCore::featureManager().features();
	const auto feature = std::find_if(features.cbegin(), features.cend(),
									  [&featureUid](const Feature& entry) { return entry.uid() == featureUid; });
	if (feature == features.cend())
	{
		qFatal("Could not find specified feature");
	}

	if (TalvoCore::config().disabledFeatures().contains(featureUid.toString()))
	{
		qFatal("Specified feature is disabled by configuration!");
	}

	m_featureWorkerManagerConnection = new FeatureWorkerManagerConnection(*this, featureUid);

	auto* standardInputReader = TalvoCore::platform().core().newStandardInputReader(this);
	connect(standardInputReader, &StandardInputReader::lineRead, this, [=](const QString& line) {
		const auto token = line.toUtf8();
		if (token.isEmpty() == false)
		{
			m_featureWorkerManagerConnection->setAuthToken(token);
		}
		else
		{
			qCritical() << "failed to read auth token from stdin";
		}
		// only the first line counts
		disconnect(standardInputReader, nullptr, this, nullptr);
		standardInputReader->deleteLater();
	});

	qInfo() << "Running worker for feature" << feature->name();
}



TalvoWorker::~TalvoWorker()
{
	if (TalvoCore::isDebugging())
	{
		qDebug() << metaObject()->className();
	}

	delete m_featureWorkerManagerConnection;

	if (TalvoCore::isDebugging())
	{
		qDebug() << "finished";
	}
}



bool TalvoWorker::sendFeatureMessageReply(const FeatureMessage& message)
{
	if (m_featureWorkerManagerConnection == nullptr)
	{
		return false;
	}

	return m_featureWorkerManagerConnection->sendMessage(message);
}
