// The computers the teacher watches: one started interface per computer checked in the computer tree,
// with its thumbnail, state, user and active features as item data for the views.
#pragma once

#include <QImage>

#include "ComputerControlInterface.h"
#include "ComputerListModel.h"

class TalvoMaster;

class ComputerControlListModel : public ComputerListModel
{
	Q_OBJECT
public:
	// thumbnails up to this width are blurred with the smallest radius, wider ones in proportion
	static constexpr int MinimumBlurRadius = 10;
	static constexpr int BlurRadiusDivisor = 64;
	// the namespace of the uids made from session meta data
	static constexpr auto SessionMetaDataNamespace = "7480c1c0-2b9f-46f1-92a6-0978bbfcd191";

	ComputerControlListModel(TalvoMaster* master, QObject* parent = nullptr);
	~ComputerControlListModel() override;

	int rowCount(const QModelIndex& parent = {}) const override;
	QVariant data(const QModelIndex& index, int role) const override;

	ComputerControlInterface::Pointer computerControlInterface(const QModelIndex& index) const;

	const ComputerControlInterfaceList& computerControlInterfaces() const
	{
		return m_computerControlInterfaces;
	}

	QSize computerScreenSize() const
	{
		return m_computerScreenSize;
	}

	static int blurRadius(int width);
	// the aspect ratio that Auto gives for screens of these sizes
	static double averageAspectRatio(const QList<QSize>& screenSizes);

public Q_SLOTS:
	void reload();
	void update();
	void updateComputerScreenSize();

Q_SIGNALS:
	void stateChanged(const QModelIndex& index);
	void activeFeaturesChanged(const QModelIndex& index);
	void computerScreenSizeChanged();

private:
	ComputerControlInterface::Pointer newInterface(const Computer& computer);
	void startComputerControlInterface(const ComputerControlInterface::Pointer& controlInterface);
	void stopComputerControlInterface(const ComputerControlInterface::Pointer& controlInterface);
	QModelIndex interfaceIndex(const ComputerControlInterface* controlInterface) const;
	// whether two session descriptions differ in more than the session's uptime
	static bool differsBeyondUptime(const PlatformSessionFunctions::SessionInfo& sessionInfo,
									PlatformSessionFunctions::SessionInfo other);
	void notify(const ComputerControlInterface* controlInterface, const QList<int>& roles);

	double aspectRatio() const;
	QImage decoration(const ComputerControlInterface& controlInterface) const;
	QImage fittedIcon(const QImage& icon, QSize size) const;
	QString displayText(const ComputerControlInterface& controlInterface) const;
	QString sortKey(const ComputerControlInterface& controlInterface) const;
	QVariant uid(const ComputerControlInterface& controlInterface) const;
	QString toolTip(const ComputerControlInterface& controlInterface) const;
	QString activeFeatures(const ComputerControlInterface& controlInterface) const;

	TalvoMaster* m_master;
	const QImage m_iconHostOffline;
	const QImage m_iconHostOnline;
	const QImage m_iconHostNameResolutionFailed;
	const QImage m_iconHostAccessDenied;
	const QImage m_iconHostServiceError;
	QSize m_computerScreenSize{-1, -1};
	ComputerControlInterfaceList m_computerControlInterfaces;

};
