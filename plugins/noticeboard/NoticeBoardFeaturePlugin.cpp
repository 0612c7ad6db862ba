#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QProcess>
#include <QUrl>

#include "FeatureMessage.h"
#include "FeatureWorkerManager.h"
#include "NoticeBoardDialog.h"
#include "NoticeBoardFeaturePlugin.h"
#include "PlatformPluginInterface.h"
#include "TalvoCore.h"
#include "TalvoMasterInterface.h"
#include "TalvoServerInterface.h"


NoticeBoardFeaturePlugin::NoticeBoardFeaturePlugin(QObject* parent) :
	QObject(parent),
	m_noticeBoardFeature(QStringLiteral("NoticeBoard"),
						 Feature::Flag::Action | Feature::Flag::Master | Feature::Flag::Service | Feature::Flag::Worker,
						 Feature::Uid(QStringLiteral("e75ae9c8-ac17-4d00-8f0d-019348346208")), {},
						 tr("Text message"), {},
						 tr("Use this function to send a text message to all users e.g. to assign them new tasks."),
						 QStringLiteral(":/noticeboard/dialog-information.png")),
	m_features({m_noticeBoardFeature})
{
}



bool NoticeBoardFeaturePlugin::startFeature(TalvoMasterInterface& master, const Feature& feature,
											const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (feature.uid() != m_noticeBoardFeature.uid())
	{
		return false;
	}

	QString textValue;
	QString titleValue;

	NoticeBoardDialog dialog(textValue, titleValue, master.dialogParent());
	dialog.exec();

	// cancelled, or nothing written: the strings stay empty
	if (textValue.isEmpty() == false)
	{
		controlFeature(m_noticeBoardFeature.uid(), Operation::Start,
					   {{argumentKeyName(Argument::Text), textValue},
						{argumentKeyName(Argument::Icon), int(QMessageBox::Information)},
						{argumentKeyName(Argument::Title), titleValue}},
					   computerControlInterfaces);
	}

	return true;
}



bool NoticeBoardFeaturePlugin::controlFeature(Feature::Uid featureUid, Operation operation,
											  const QVariantMap& arguments,
											  const ComputerControlInterfaceList& computerControlInterfaces)
{
	if (operation != Operation::Start || featureUid != m_noticeBoardFeature.uid())
	{
		return false;
	}

	FeatureMessage message(featureUid, 0);
	message.addArgument(Argument::Text, arguments.value(argumentKeyName(Argument::Text)).toString());
	message.addArgument(Argument::Icon, arguments.value(argumentKeyName(Argument::Icon)).toInt());
	message.addArgument(Argument::Title, arguments.value(argumentKeyName(Argument::Title)).toString());

	// the teacher's own computer gets the message too
	for (const auto& computer : computerControlInterfaces)
	{
		computer->sendFeatureMessage(message);
	}

	return true;
}



bool NoticeBoardFeaturePlugin::handleFeatureMessage(TalvoServerInterface& server, const MessageContext& messageContext,
													const FeatureMessage& message)
{
	Q_UNUSED(messageContext)

	if (message.featureUid() != m_noticeBoardFeature.uid())
	{
		return false;
	}

	// kept by the manager until a user is logged on
	server.featureWorkerManager().sendMessageToUnmanagedSessionWorker(message);
	return true;
}



bool NoticeBoardFeaturePlugin::handleFeatureMessage(TalvoWorkerInterface& worker, const FeatureMessage& message)
{
	Q_UNUSED(worker)

	if (message.featureUid() != m_noticeBoardFeature.uid())
	{
		return false;
	}

	auto title = message.argument(Argument::Title).toString();
	if (title.isEmpty())
	{
		title = tr("Message from teacher");
	}

	auto* messageBox = new QMessageBox(QMessageBox::Icon(message.argument(Argument::Icon).toInt()), title,
									   message.argument(Argument::Text).toString(), QMessageBox::NoButton, nullptr,
									   Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
	messageBox->setTextFormat(Qt::RichText);

	// the box's label would open any link, local files and programs included; we open only what is safe
	for (auto* label : messageBox->findChildren<QLabel*>())
	{
		label->setOpenExternalLinks(false);
		connect(label, &QLabel::linkActivated, messageBox, &NoticeBoardFeaturePlugin::openLink);
	}

	// a box without parent is application modal by default, which would block every later box
	messageBox->setWindowModality(Qt::NonModal);
	messageBox->setAttribute(Qt::WA_DeleteOnClose);
	messageBox->show();

	// polishing at the first show sets the style's flags, so ours come after it
	messageBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
										Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);

	TalvoCore::platform().core().bringWindowToFront(messageBox, true);

	return true;
}



QString NoticeBoardFeaturePlugin::argumentKeyName(Argument argument)
{
	auto key = QString::fromLatin1(QMetaEnum::fromType<Argument>().valueToKey(int(argument)));
	if (key.isEmpty() == false)
	{
		key[0] = key[0].toLower();
	}
	return key;
}



bool NoticeBoardFeaturePlugin::isOpenableLink(const QUrl& url)
{
	static const QStringList OpenableSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};

	return url.isValid() && OpenableSchemes.contains(url.scheme()) &&
		   (url.scheme() == QLatin1String("mailto") ? url.path().isEmpty() == false : url.host().isEmpty() == false);
}



void NoticeBoardFeaturePlugin::openLink(const QString& link)
{
	const QUrl url(link, QUrl::StrictMode);
	if (isOpenableLink(url) == false)
	{
		qWarning() << "not opening link" << link << "of a text message: only web and mail addresses are opened";
		return;
	}

	const auto opener = TalvoCore::platform().core().urlOpenerProgram();
	if (QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)}) == false)
	{
		qWarning() << "could not start" << opener << "for link" << link;
	}
}
