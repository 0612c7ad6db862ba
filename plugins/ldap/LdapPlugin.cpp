#include <QDebug>
#include <QUrl>

#include "CommandLineIO.h"
#include "ConfigurationManager.h"
#include "LdapClient.h"
#include "LdapConfigurationPage.h"
#include "LdapDirectory.h"
#include "LdapNetworkObjectDirectory.h"
#include "LdapPlugin.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

LdapPlugin::LdapPlugin(QObject* parent) :
	QObject(parent),
	m_configuration(&TalvoCore::config()),
	m_commands({
		{QStringLiteral("autoconfigurebasedn"), tr("Auto-configure the base DN via naming context")},
		{QStringLiteral("query"), tr("Query objects from LDAP directory")},
		{QStringLiteral("help"), tr("Show help about command")},
	})
{
}



LdapPlugin::~LdapPlugin()
{
	m_directory.reset();
	m_client.reset();
}



void LdapPlugin::upgrade(const QVersionNumber& oldVersion)
{
	const auto group = QLatin1String(LdapConfiguration::Group);

	if (oldVersion < QVersionNumber(1, 1))
	{
		const std::initializer_list<const Configuration::TypedProperty<QString>*> filters{
			&m_configuration.computerContainersFilterProperty(), &m_configuration.computerGroupsFilterProperty(),
			&m_configuration.computersFilterProperty(), &m_configuration.userGroupsFilterProperty(),
			&m_configuration.usersFilterProperty()};
		for (const auto* filter : filters)
		{
			auto text = filter->value();
			if (text.isEmpty() == false && text.startsWith(QLatin1Char('(')) == false)
			{
				text = QStringLiteral("(%1)").arg(text);
			}
			filter->setValue(text);
		}

		const auto stored = m_configuration.bindPasswordProperty().variantValue().toString();
		if (stored.size() < EncryptedPasswordMinimumLength)
		{
			const auto password = Configuration::Password::fromPlainText(stored.toUtf8());
			if (password.encrypted().isEmpty())
			{
				// storing the failed result would lose the password
				qCritical() << "could not encrypt the stored LDAP bind password: leaving it unchanged";
			}
			else
			{
				m_configuration.setBindPassword(password);
			}
		}
	}
	else if (oldVersion < QVersionNumber(1, 2))
	{
		// a former key that was never stored must not overwrite what a newer version stored
		const auto copy = [&](const Configuration::Property& from, const Configuration::Property& to) {
			if (m_configuration.hasValue(from.key(), group))
			{
				to.setVariantValue(from.variantValue());
			}
		};
		copy(m_configuration.userLoginAttributeProperty(), m_configuration.userLoginNameAttributeProperty());
		copy(m_configuration.computerRoomMembersByAttributeProperty(),
			 m_configuration.computerLocationsByAttributeProperty());
		copy(m_configuration.computerRoomMembersByContainerProperty(),
			 m_configuration.computerLocationsByContainerProperty());
		copy(m_configuration.computerRoomAttributeProperty(), m_configuration.computerLocationAttributeProperty());
		copy(m_configuration.computerRoomNameAttributeProperty(), m_configuration.locationNameAttributeProperty());
	}
}



NetworkObjectDirectory* LdapPlugin::newDirectory(QObject* parent)
{
	return new LdapNetworkObjectDirectory(m_configuration, parent);
}



void LdapPlugin::reloadConfiguration()
{
	m_directory.reset();
	m_directory = std::make_unique<LdapDirectory>(m_configuration);
}



QStringList LdapPlugin::userGroups(bool queryDomainGroups)
{
	Q_UNUSED(queryDomainGroups)

	const auto baseDn = client().baseDn();
	return LdapClient::relativeDns(directory().userGroups(), baseDn);
}



QStringList LdapPlugin::groupsOfUser(const QString& userName, bool queryDomainGroups)
{
	Q_UNUSED(queryDomainGroups)

	const auto strippedName = TalvoCore::stripDomain(userName);

	// an empty name would be no filter at all and find every user, the first of them taken for this one
	const auto userDns = strippedName.isEmpty() ? QStringList() : directory().users(strippedName);
	if (userDns.size() > 1)
	{
		// users() warned with their DNs: the groups of any one of them are not this user's
		return {};
	}

	const auto userDn = userDns.value(0);
	if (userDn.isEmpty())
	{
		qWarning() << "empty user DN for user" << strippedName;
		return {};
	}

	const auto baseDn = client().baseDn();
	return LdapClient::relativeDns(directory().groupsOfUser(userDn), baseDn);
}



QString LdapPlugin::userGroupSecurityIdentifier(const QString& groupName)
{
	Q_UNUSED(groupName)

	qWarning() << "resolving security identifiers from LDAP groups not supported";
	return {};
}



ConfigurationPage* LdapPlugin::newConfigurationPage()
{
	return new LdapConfigurationPage(m_configuration);
}



CommandLinePluginInterface::RunResult LdapPlugin::handle_autoconfigurebasedn(const QStringList& arguments)
{
	const QUrl url(arguments.value(0), QUrl::StrictMode);
	if (url.isValid() == false || url.host().isEmpty())
	{
		CommandLineIO::error(tr("Please specify a valid LDAP url following the schema "
								"\"ldap[s]://[user[:password]@]hostname[:port]\""));
		return InvalidArguments;
	}

	const auto namingContextAttribute = arguments.value(1);
	if (namingContextAttribute.isEmpty())
	{
		CommandLineIO::warning(tr("No naming context attribute name given - falling back to configured value."));
	}
	else
	{
		m_configuration.setNamingContextAttribute(namingContextAttribute);
	}

	if (TalvoCore::isDebugging())
	{
		qDebug() << "querying the naming context of" << url.toDisplayString(QUrl::RemovePassword);
	}

	QString baseDn;
	{
		LdapClient client(m_configuration, url);
		baseDn = client.fetchNamingContexts().value(0);
	}

	if (baseDn.isEmpty())
	{
		CommandLineIO::error(tr("Could not query base DN. Please check your LDAP configuration."));
		return Failed;
	}

	CommandLineIO::info(tr("Configuring %1 as base DN and disabling naming context queries.").arg(baseDn));

	m_configuration.setBaseDn(baseDn);
	m_configuration.setQueryNamingContext(false);

	ConfigurationManager configurationManager;
	if (configurationManager.saveConfiguration() == false)
	{
		CommandLineIO::error(configurationManager.errorString());
		return Failed;
	}

	return Successful;
}



CommandLinePluginInterface::RunResult LdapPlugin::handle_query(const QStringList& arguments)
{
	const auto objectType = arguments.value(0);
	const auto filterValue = arguments.value(1);

	using Query = QStringList (LdapDirectory::*)(const QString&);
	static const QMap<QString, Query> queries{
		{QStringLiteral("locations"), &LdapDirectory::computerLocations},
		{QStringLiteral("computers"), &LdapDirectory::computersByHostName},
		{QStringLiteral("groups"), &LdapDirectory::groups},
		{QStringLiteral("users"), &LdapDirectory::users},
	};
	const auto query = queries.value(objectType);
	if (query == nullptr)
	{
		return InvalidArguments;
	}

	// a directory of its own: the asterisks the user types are wildcards here, unlike in the names
	// that access control looks up through the plugin's directory
	LdapDirectory queryDirectory(m_configuration);
	queryDirectory.allowWildcards();
	auto& ldapClient = queryDirectory.client();
	const auto server = QStringLiteral("%1:%2").arg(m_configuration.serverHost()).arg(m_configuration.serverPort());

	if (ldapClient.connectionState() != LdapClient::ConnectionState::Bound)
	{
		// the library's reason for a failed certificate check says little of its own
		const auto security = m_configuration.connectionSecurity();
		CommandLineIO::error((security == int(LdapClient::ConnectionSecurity::ConnectionSecurityTLS)
								  ? tr("Could not connect to the LDAP server %1 over TLS: %2")
							  : security == int(LdapClient::ConnectionSecurity::ConnectionSecuritySSL)
								  ? tr("Could not connect to the LDAP server %1 over SSL: %2")
								  : tr("Could not connect to the LDAP server %1: %2"))
								 .arg(server, failureReason(ldapClient)));
		return Failed;
	}

	const auto failedBefore = ldapClient.failedQueryCount();
	const auto results = (queryDirectory.*query)(filterValue);
	if (ldapClient.failedQueryCount() != failedBefore)
	{
		CommandLineIO::error(tr("Could not query the LDAP server %1: %2").arg(server, failureReason(ldapClient)));
		return Failed;
	}

	// the results alone, so that scripts can read them line by line
	for (const auto& result : results)
	{
		CommandLineIO::print(result);
	}

	return NoResult;
}



CommandLinePluginInterface::RunResult LdapPlugin::handle_help(const QStringList& arguments)
{
	const auto command = arguments.value(0);

	if (command == QLatin1String("autoconfigurebasedn"))
	{
		printf("%s", "\nldap autoconfigurebasedn <LDAP URL> [<naming context attribute name>]\n\n"
					 "Automatically configures the LDAP base DN configuration setting by querying\n"
					 "the naming context attribute from given LDAP server. The LDAP url parameter\n"
					 "needs to follow the schema:\n\n"
					 "  ldap[s]://[user[:password]@]hostname[:port]\n\n");
		fflush(stdout);
		return NoResult;
	}

	if (command == QLatin1String("query"))
	{
		printf("%s", "\nldap query <object type> [filter]\n\n"
					 "Query objects from configured LDAP directory where <object type> may be one\n"
					 "of \"locations\", \"computers\", \"groups\" or \"users\". You can optionally\n"
					 "specify a filter such as \"foo*\".\n\n");
		fflush(stdout);
		return NoResult;
	}

	return InvalidCommand;
}



QString LdapPlugin::failureReason(const LdapClient& client)
{
	const auto text = client.errorText();
	if (text.isEmpty() == false)
	{
		return text;
	}
	return client.connectionState() == LdapClient::ConnectionState::Bound
			   ? tr("no answer to the search; please check the base DN and the trees in the LDAP configuration")
			   : tr("not bound to the server; please check the bind credentials in the LDAP configuration");
}



LdapClient& LdapPlugin::client()
{
	if (m_client == nullptr)
	{
		m_client = std::make_unique<LdapClient>(m_configuration);
	}
	return *m_client;
}



LdapDirectory& LdapPlugin::directory()
{
	if (m_directory == nullptr)
	{
		m_directory = std::make_unique<LdapDirectory>(m_configuration);
	}
	return *m_directory;
}

