#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <grp.h>
#include <security/pam_appl.h>
#include <pwd.h>
#include <unistd.h>
#include <utmpx.h>

#include <QDebug>
#include <QFileInfo>
#include <QMutex>

#include "LinuxLogindSessions.h"
#include "LinuxSessionFunctions.h"
#include "LinuxUserFunctions.h"

namespace {

// Entries of the user database come from files or directory services and may be large.
constexpr size_t InitialEntryBufferSize = 16 * 1024;
constexpr size_t MaxEntryBufferSize = 1024 * 1024;

// Looks an entry up with one of the reentrant getpw*_r/getgr*_r functions, growing the buffer as
// asked, and extracts what is needed while the buffer still exists.
template<typename Entry, typename Result, typename Lookup, typename Extract>
std::optional<Result> lookUpEntry(Lookup lookup, Extract extract)
{
	std::vector<char> buffer(InitialEntryBufferSize);

	while (true)
	{
		Entry entry{};
		Entry* found = nullptr;
		const auto error = lookup(&entry, buffer.data(), buffer.size(), &found);
		if (error == ERANGE && buffer.size() < MaxEntryBufferSize)
		{
			buffer.resize(buffer.size() * 2);
			continue;
		}

		if (error != 0 || found == nullptr)
		{
			return std::nullopt;
		}

		return extract(*found);
	}
}

struct PamConversationData
{
	const char* userName;
	const char* password;
};

char* duplicateForPam(const char* text)
{
	// PAM frees the answers with free() after wiping them
	const auto length = std::strlen(text);
	auto* copy = static_cast<char*>(std::malloc(length + 1));
	if (copy)
	{
		std::memcpy(copy, text, length + 1);
	}
	return copy;
}

int pamConversation(int messageCount, const pam_message** messages, pam_response** responses, void* appData)
{
	if (messageCount <= 0 || messageCount > PAM_MAX_NUM_MSG || messages == nullptr || responses == nullptr ||
		appData == nullptr)
	{
		return PAM_CONV_ERR;
	}

	const auto* data = static_cast<const PamConversationData*>(appData);
	auto* answers = static_cast<pam_response*>(std::calloc(size_t(messageCount), sizeof(pam_response)));
	if (answers == nullptr)
	{
		return PAM_BUF_ERR;
	}

	for (int i = 0; i < messageCount; ++i)
	{
		const char* answer = nullptr;
		switch (messages[i]->msg_style)
		{
		case PAM_PROMPT_ECHO_OFF: answer = data->password; break;
		case PAM_PROMPT_ECHO_ON: answer = data->userName; break;
		default: break;
		}

		if (answer)
		{
			answers[i].resp = duplicateForPam(answer);
			if (answers[i].resp == nullptr)
			{
				for (int j = 0; j < i; ++j)
				{
					if (answers[j].resp)
					{
						::explicit_bzero(answers[j].resp, std::strlen(answers[j].resp));
						std::free(answers[j].resp);
					}
				}
				std::free(answers);
				return PAM_BUF_ERR;
			}
		}
	}

	*responses = answers;
	return PAM_SUCCESS;
}

// An own PAM service lets administrators set the policy for this system apart from console log-ins.
QByteArray pamServiceName()
{
	static const auto ownService = QStringLiteral("talvo");
	return QFileInfo::exists(QStringLiteral("/etc/pam.d/") + ownService) ? ownService.toUtf8() : QByteArrayLiteral("login");
}

std::optional<gid_t> primaryGroupOfUser(const QByteArray& name)
{
	return lookUpEntry<passwd, gid_t>(
		[&name](passwd* entry, char* buffer, size_t size, passwd** found) {
			return ::getpwnam_r(name.constData(), entry, buffer, size, found);
		},
		[](const passwd& entry) { return entry.pw_gid; });
}

}


QMutex LinuxUserFunctions::s_groupIterationMutex;
QMutex LinuxUserFunctions::s_utmpIterationMutex;


QString LinuxUserFunctions::loggedOnUser(UserProperty property)
{
	if (property == UserProperty::None)
	{
		return {};
	}

	// the user of the session when logind knows it
	auto loginName = LinuxSessionFunctions::ownSessionProperties().value(QStringLiteral("Name"));
	if (loginName.isEmpty())
	{
		loginName = sessionUserWithoutLogind();
	}

	switch (property)
	{
	case UserProperty::LoginName: return loginName;
	case UserProperty::FullName: return loginName.isEmpty() ? QString() : fullName(loginName);
	case UserProperty::None: break;
	}

	return {};
}



QStringList LinuxUserFunctions::userGroups(bool queryDomainGroups)
{
	// the user database already includes the groups of configured directory services
	Q_UNUSED(queryDomainGroups)

	QStringList groups;

	// the reentrant variant keeps the entries out of the static buffer that getgrgid() and friends share
	std::vector<char> buffer(InitialEntryBufferSize);

	QMutexLocker locker(&s_groupIterationMutex);

	::setgrent();
	while (true)
	{
		group entry{};
		group* found = nullptr;
		const auto error = ::getgrent_r(&entry, buffer.data(), buffer.size(), &found);
		if (error == ERANGE && buffer.size() < MaxEntryBufferSize)
		{
			// the next call returns the same entry again
			buffer.resize(buffer.size() * 2);
			continue;
		}

		if (error != 0 || found == nullptr)
		{
			if (error != 0 && error != ENOENT)
			{
				qWarning() << "could not read all groups, error" << error;
			}
			break;
		}

		const auto name = QString::fromLocal8Bit(found->gr_name);
		if (name.isEmpty() == false && groups.contains(name) == false)
		{
			groups.append(name);
		}
	}
	::endgrent();

	return groups;
}



QStringList LinuxUserFunctions::groupsOfUser(const QString& username, bool queryDomainGroups)
{
	Q_UNUSED(queryDomainGroups)

	const auto name = username.toLocal8Bit();
	const auto primaryGroup = primaryGroupOfUser(name);
	if (name.isEmpty() || primaryGroup.has_value() == false)
	{
		qWarning() << "could not look up user" << username;
		return {};
	}

	// a too small buffer makes getgrouplist() say how many there are; the membership may
	// still grow before the next call, hence a few attempts
	static constexpr int MaxAttempts = 3;
	std::vector<gid_t> groupIds(64);
	auto complete = false;
	for (int attempt = 0; attempt < MaxAttempts && complete == false; ++attempt)
	{
		auto count = int(groupIds.size());
		complete = ::getgrouplist(name.constData(), *primaryGroup, groupIds.data(), &count) >= 0;
		if (count < 0 || count > MaxGroupsOfUser)
		{
			qWarning() << "refusing group count" << count << "of user" << username;
			return {};
		}
		groupIds.resize(size_t(count));
	}

	if (complete == false)
	{
		qWarning() << "could not read the groups of user" << username;
		return {};
	}

	QStringList groups;
	for (const auto groupId : groupIds)
	{
		const auto group = groupName(groupId);
		if (group.isEmpty() == false && groups.contains(group) == false)
		{
			groups.append(group);
		}
	}

	return groups;
}



QString LinuxUserFunctions::userGroupSecurityIdentifier(const QString& groupName)
{
	// the numeric group id is what identifies a group here
	const auto id = groupId(groupName);
	if (id.has_value() == false)
	{
		qWarning() << "could not look up group" << groupName;
		return {};
	}

	return QString::number(*id);
}



bool LinuxUserFunctions::anyUserLoggedOn()
{
	return anyUserProcessInUtmp() || LinuxSessionFunctions::anyUserSessionInLogind();
}



bool LinuxUserFunctions::prepareLogonInput(const QString& username, const Password& password)
{
	Q_UNUSED(password)

	qWarning() << "prepareLogonInput is not supported on this platform yet, not preparing the log-on of" << username;
	return false;
}



bool LinuxUserFunctions::performLogonInput(const QString& username, const Password& password)
{
	Q_UNUSED(password)

	qWarning() << "performLogonInput is not supported on this platform yet, not logging on" << username;
	return false;
}



void LinuxUserFunctions::logOffUser()
{
	const auto sessionId = LinuxLogindSessions::servedSession();
	const auto session = sessionId.isEmpty() ? std::nullopt : LinuxLogindSessions::session(sessionId);
	if (session.has_value() == false)
	{
		qCritical() << "no logind session to log off";
		return;
	}

	// the log-in screen has a session of its own, with nobody to log off
	if (session->isUserSession() == false)
	{
		qWarning() << "session" << session->id << "of class" << session->sessionClass << "has no user to log off";
		return;
	}

	qInfo() << "logging off user" << session->userName << "from session" << session->id;
	LinuxLogindSessions::terminateSession(session->id);
}



bool LinuxUserFunctions::authenticate(const QString& username, const Password& password)
{
	const auto name = username.toLocal8Bit();
	if (name.isEmpty() || name.size() > MaxUserNameLength || name.contains('\0'))
	{
		qWarning() << "refusing to authenticate an invalid user name of" << name.size() << "bytes";
		return false;
	}

	// an account without a password is no way in from the network
	if (password.isEmpty() || QByteArray::fromRawData(password.data(), password.size()).contains('\0'))
	{
		qWarning() << "refusing an empty or invalid password for user" << username;
		return false;
	}

	std::vector<char> secret(size_t(password.size()) + 1, 0);
	std::memcpy(secret.data(), password.data(), size_t(password.size()));

	PamConversationData conversationData{name.constData(), secret.data()};
	const pam_conv conversation{pamConversation, &conversationData};

	const auto service = pamServiceName();
	pam_handle_t* handle = nullptr;
	auto result = ::pam_start(service.constData(), name.constData(), &conversation, &handle);
	if (result != PAM_SUCCESS || handle == nullptr)
	{
		::explicit_bzero(secret.data(), secret.size());
		qCritical() << "PAM is not available for service" << service << "- error" << result;
		return false;
	}

	static constexpr int Flags = PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK;
	result = ::pam_authenticate(handle, Flags);
	if (result == PAM_SUCCESS)
	{
		// expired or locked accounts are refused here
		result = ::pam_acct_mgmt(handle, Flags);
	}

	if (result != PAM_SUCCESS)
	{
		qWarning() << "PAM refused user" << username << "with service" << service << "-" << ::pam_strerror(handle, result);
	}

	::pam_end(handle, result);
	::explicit_bzero(secret.data(), secret.size());

	return result == PAM_SUCCESS;
}



QString LinuxUserFunctions::groupName(gid_t groupId)
{
	return lookUpEntry<group, QString>(
			   [groupId](group* entry, char* buffer, size_t size, group** found) {
				   return ::getgrgid_r(groupId, entry, buffer, size, found);
			   },
			   [](const group& entry) { return QString::fromLocal8Bit(entry.gr_name); })
		.value_or(QString());
}



std::optional<gid_t> LinuxUserFunctions::groupId(const QString& groupName)
{
	const auto name = groupName.toLocal8Bit();
	if (name.isEmpty())
	{
		return std::nullopt;
	}

	return lookUpEntry<group, gid_t>(
		[&name](group* entry, char* buffer, size_t size, group** found) {
			return ::getgrnam_r(name.constData(), entry, buffer, size, found);
		},
		[](const group& entry) { return entry.gr_gid; });
}



QString LinuxUserFunctions::userName(uid_t userId)
{
	return lookUpEntry<passwd, QString>(
			   [userId](passwd* entry, char* buffer, size_t size, passwd** found) {
				   return ::getpwuid_r(userId, entry, buffer, size, found);
			   },
			   [](const passwd& entry) { return QString::fromLocal8Bit(entry.pw_name); })
		.value_or(QString());
}



QString LinuxUserFunctions::fullName(const QString& userName)
{
	const auto name = userName.toLocal8Bit();
	if (name.isEmpty())
	{
		return {};
	}

	// the GECOS field holds the full name, then optionally office, phone numbers and more after commas
	const auto gecos = lookUpEntry<passwd, QString>(
		[&name](passwd* entry, char* buffer, size_t size, passwd** found) {
			return ::getpwnam_r(name.constData(), entry, buffer, size, found);
		},
		[](const passwd& entry) { return QString::fromLocal8Bit(entry.pw_gecos); });

	return gecos.value_or(QString()).section(QLatin1Char(','), 0, 0).trimmed();
}



QString LinuxUserFunctions::sessionUserWithoutLogind()
{
	// a server running as root serves somebody else's session: taking root for its user would start
	// the session's programs as root
	if (::getuid() != 0)
	{
		return userName(::getuid());
	}

	// ttyname() shares one buffer in the process, and the monitoring mode asks from several threads
	char terminal[MaxTerminalNameLength] = {};
	const auto hasTerminal = ::ttyname_r(STDIN_FILENO, terminal, sizeof(terminal)) == 0;

	return utmpUserAt(qEnvironmentVariable("DISPLAY"), hasTerminal ? QFile::decodeName(terminal) : QString());
}



QString LinuxUserFunctions::utmpUserAt(const QString& display, const QString& terminal)
{
	// "host:0.1" names screen 1 of display 0; utmp records the display without the screen
	const auto withoutScreen = [](const QString& name) {
		const auto colon = name.lastIndexOf(QLatin1Char(':'));
		const auto dot = name.indexOf(QLatin1Char('.'), colon);
		return colon >= 0 && dot > colon ? name.left(dot) : name;
	};

	const auto sessionDisplay = display.contains(QLatin1Char(':')) ? withoutScreen(display) : QString();
	// utmp names terminals without the device folder
	const auto deviceFolder = QLatin1String("/dev/");
	const auto sessionTerminal = terminal.startsWith(deviceFolder) ? terminal.mid(deviceFolder.size()) : terminal;

	if (sessionDisplay.isEmpty() && sessionTerminal.isEmpty())
	{
		return {};
	}

	QMutexLocker locker(&s_utmpIterationMutex);

	QString user;
	qint64 newestLogin = -1;

	::setutxent();
	while (const auto entry = ::getutxent())
	{
		if (entry->ut_type != USER_PROCESS || entry->ut_user[0] == 0)
		{
			continue;
		}

		// the fields need not be terminated when they are full
		const auto field = [](const char* data, size_t size) {
			return QString::fromLocal8Bit(QByteArrayView(data, qsizetype(::strnlen(data, size))));
		};
		const auto line = field(entry->ut_line, sizeof(entry->ut_line));
		const auto host = field(entry->ut_host, sizeof(entry->ut_host));

		const auto atDisplay = sessionDisplay.isEmpty() == false &&
							   (withoutScreen(line) == sessionDisplay || withoutScreen(host) == sessionDisplay);
		const auto atTerminal = sessionTerminal.isEmpty() == false && line == sessionTerminal;

		// entries of sessions that ended without logging out stay behind: the newest log-in counts
		const auto login = qint64(entry->ut_tv.tv_sec);
		if ((atDisplay || atTerminal) && login >= newestLogin)
		{
			newestLogin = login;
			user = field(entry->ut_user, sizeof(entry->ut_user));
		}
	}
	::endutxent();

	return user;
}



bool LinuxUserFunctions::anyUserProcessInUtmp()
{
	QMutexLocker locker(&s_utmpIterationMutex);

	auto found = false;

	::setutxent();
	while (const auto entry = ::getutxent())
	{
		if (entry->ut_type == USER_PROCESS && entry->ut_user[0] != 0)
		{
			found = true;
			break;
		}
	}
	::endutxent();

	return found;
}
