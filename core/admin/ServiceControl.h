// Starts, stops, restarts, registers and unregisters one operating-system service on a background task,
// with a toast over the given widget or dots on standard output while it runs.
#pragma once

#include <QFuture>
#include <QObject>

#include "TalvoCoreExport.h"

class QWidget;

class TALVO_CORE_EXPORT ServiceControl : public QObject
{
	Q_OBJECT
public:
	// how often the waiting thread handles its events while a toast shows, and writes a dot otherwise
	static constexpr int GraphicalFeedbackInterval = 10;
	static constexpr int TextFeedbackInterval = 200;

	// Without a parent widget the feedback goes to standard output.
	ServiceControl(const QString& name, const QString& filePath, const QString& displayName, QWidget* parent);

	bool isServiceRegistered();
	bool isServiceRunning();

	// Each returns once the platform has answered, however long that takes; the platform's systemctl
	// calls are bounded. Failures are not reported: callers read the state afterwards.
	void startService();
	void stopService();
	void restartService();
	void registerService();
	void unregisterService();

private:
	void serviceControl(const QString& message, const QFuture<void>& task);
	void graphicalFeedback(const QString& message, const QFuture<void>& task);
	void textFeedback(const QString& message, const QFuture<void>& task);

	const QString m_name;
	const QString m_filePath;
	const QString m_displayName;
	QWidget* const m_parent;

};
