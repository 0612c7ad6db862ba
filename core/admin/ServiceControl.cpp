#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <QtConcurrentRun>

#include <cstdio>

#include "PlatformPluginInterface.h"
#include "PlatformServiceFunctions.h"
#include "ServiceControl.h"
#include "TalvoCore.h"
#include "Toast.h"

namespace {

PlatformServiceFunctions& serviceFunctions()
{
	return TalvoCore::platform().service();
}

void writeToStandardOutput(const QByteArray& text)
{
	std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
	std::fflush(stdout);
}

}


ServiceControl::ServiceControl(const QString& name, const QString& filePath, const QString& displayName,
							   QWidget* parent) :
	QObject(parent),
	m_name(name),
	m_filePath(filePath),
	m_displayName(displayName),
	m_parent(parent)
{
}



bool ServiceControl::isServiceRegistered()
{
	return serviceFunctions().isServiceInstalled(m_name);
}



bool ServiceControl::isServiceRunning()
{
	return serviceFunctions().isServiceActive(m_name);
}



void ServiceControl::startService()
{
	serviceControl(tr("Starting %1").arg(m_displayName),
				   QtConcurrent::run([this]() { serviceFunctions().startNamedService(m_name); }));
}



void ServiceControl::stopService()
{
	serviceControl(tr("Stopping %1").arg(m_displayName),
				   QtConcurrent::run([this]() { serviceFunctions().stopNamedService(m_name); }));
}



void ServiceControl::restartService()
{
	serviceControl(tr("Restarting %1").arg(m_displayName), QtConcurrent::run([this]() {
					   serviceFunctions().stopNamedService(m_name);
					   serviceFunctions().startNamedService(m_name);
				   }));
}



void ServiceControl::registerService()
{
	serviceControl(tr("Registering %1").arg(m_displayName), QtConcurrent::run([this]() {
					   serviceFunctions().installService(m_name, m_filePath,
														 PlatformServiceFunctions::ServiceStartMode::Auto, m_displayName);
				   }));
}



void ServiceControl::unregisterService()
{
	serviceControl(tr("Unregistering %1").arg(m_displayName),
				   QtConcurrent::run([this]() { serviceFunctions().removeService(m_name); }));
}



void ServiceControl::serviceControl(const QString& message, const QFuture<void>& task)
{
	if (m_parent)
	{
		graphicalFeedback(message, task);
	}
	else
	{
		textFeedback(message, task);
	}
}



void ServiceControl::graphicalFeedback(const QString& message, const QFuture<void>& task)
{
	// the toast deletes itself once it has faded out
	auto* toast = new Toast(m_parent);
	toast->setTitle(tr("Service control"));
	toast->setText(message);
	toast->applyPreset(Toast::PresetInformation);
	toast->setDuration(0);
	toast->show();

	while (task.isFinished() == false)
	{
		QCoreApplication::processEvents();
		QThread::msleep(GraphicalFeedbackInterval);
	}

	toast->hide();
}



void ServiceControl::textFeedback(const QString& message, const QFuture<void>& task)
{
	writeToStandardOutput(message.toUtf8());

	while (task.isFinished() == false)
	{
		QCoreApplication::processEvents();
		QThread::msleep(TextFeedbackInterval);
		writeToStandardOutput(QByteArrayLiteral("."));
	}
}
