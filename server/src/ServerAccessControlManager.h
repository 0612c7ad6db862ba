// Decides whether an authenticated console may use the desktop, asking the user where the rules say so.
#pragma once

#include <QMap>
#include <QObject>
#include <QPair>

#include "DesktopAccessDialog.h"
#include "VncServerClient.h"

class FeatureWorkerManager;

class ServerAccessControlManager : public QObject
{
	Q_OBJECT
public:
	// A console waiting for the busy dialog is judged again no more often than this.
	static constexpr int WaitingRecheckInterval = 1000;

	ServerAccessControlManager(FeatureWorkerManager& featureWorkerManager, DesktopAccessDialog& desktopAccessDialog,
							   QObject* parent = nullptr);
	~ServerAccessControlManager() override;

	void addClient(VncServerClient* client);
	void removeClient(VncServerClient* client);

	const QList<VncServerClient*>& admittedClients() const
	{
		return m_admittedClients;
	}

public Q_SLOTS:
	void finishDesktopAccessConfirmation(VncServerClient* client);

Q_SIGNALS:
	void finished(VncServerClient* client);

private:
	using ChoiceKey = QPair<QString, QString>;

	void performAccessControl(VncServerClient* client);
	VncServerClient::AccessControlState confirmDesktopAccess(VncServerClient* client);
	QStringList connectedUsers() const;

	FeatureWorkerManager& m_featureWorkerManager;
	DesktopAccessDialog& m_desktopAccessDialog;
	QList<VncServerClient*> m_admittedClients;
	QMap<ChoiceKey, DesktopAccessDialog::Choice> m_rememberedChoices;

};
