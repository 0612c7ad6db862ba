#include <QDeadlineTimer>
#include <QDebug>

#include <ldap.h>

#include <vector>

#include "Connection.h"
#include "LdapCore.h"
#include "Operation.h"

namespace LdapCore {

namespace {

int libraryScope(Operation::Scope scope)
{
	switch (scope)
	{
	case Operation::One:
		return LDAP_SCOPE_ONELEVEL;
	case Operation::Sub:
		return LDAP_SCOPE_SUBTREE;
	case Operation::Base:
		break;
	}
	return LDAP_SCOPE_BASE;
}


Object toObject(LDAP* handle, LDAPMessage* entry)
{
	QString dn;
	if (auto* text = ldap_get_dn(handle, entry))
	{
		dn = QString::fromUtf8(text);
		ldap_memfree(text);
	}

	Object::Attributes attributes;
	BerElement* ber = nullptr;
	for (auto* name = ldap_first_attribute(handle, entry, &ber); name; name = ldap_next_attribute(handle, entry, ber))
	{
		auto& values = attributes[QString::fromUtf8(name)];
		if (auto** raw = ldap_get_values_len(handle, entry, name))
		{
			for (auto** value = raw; *value; ++value)
			{
				values.append(QByteArray((*value)->bv_val, int((*value)->bv_len)));
			}
			ldap_value_free_len(raw);
		}
		ldap_memfree(name);
	}
	if (ber)
	{
		ber_free(ber, 0);
	}

	return Object(dn, attributes);
}

}


int Operation::bind_s()
{
	auto* handle = m_connection ? m_connection->handle() : nullptr;
	if (handle == nullptr)
	{
		return LDAP_SERVER_DOWN;
	}

	const auto& server = m_connection->server();
	const auto simple = server.auth() == Server::Simple;
	const auto dn = simple ? server.bindDn().toUtf8() : QByteArray();

	berval credentials{};
	if (simple)
	{
		credentials.bv_val = const_cast<char*>(server.password().data());
		credentials.bv_len = ber_len_t(server.password().size());
	}

	int messageId = -1;
	auto result = ldap_sasl_bind(handle, dn.isEmpty() ? "" : dn.constData(), LDAP_SASL_SIMPLE, &credentials,
								 nullptr, nullptr, &messageId);
	if (result != LDAP_SUCCESS)
	{
		return result;
	}

	auto timeout = toTimeval(server.timeout());
	LDAPMessage* message = nullptr;
	const auto type = ldap_result(handle, messageId, LDAP_MSG_ALL, &timeout, &message);
	if (type <= 0)
	{
		if (type == 0)
		{
			ldap_abandon_ext(handle, messageId, nullptr, nullptr);
			m_connection->setErrorCode(LDAP_TIMEOUT);
			return LDAP_TIMEOUT;
		}
		return m_connection->ldapErrorCode();
	}

	int code = LDAP_SUCCESS;
	result = ldap_parse_result(handle, message, &code, nullptr, nullptr, nullptr, nullptr, 1);
	if (result != LDAP_SUCCESS)
	{
		return result;
	}
	m_connection->setErrorCode(code);
	return code;
}



int Operation::search(const QString& base, Scope scope, const QString& filter, const QStringList& attributes)
{
	auto* handle = m_connection ? m_connection->handle() : nullptr;
	if (handle == nullptr)
	{
		return -1;
	}

	const auto baseText = base.toUtf8();
	const auto filterText = filter.isEmpty() ? QByteArray(MatchAll) : filter.toUtf8();

	QByteArrayList names;
	std::vector<char*> nameList;
	for (const auto& attribute : attributes)
	{
		names.append(attribute.toUtf8());
	}
	for (auto& name : names)
	{
		nameList.push_back(name.data());
	}
	nameList.push_back(nullptr);

	int messageId = -1;
	const auto result = ldap_search_ext(handle, baseText.constData(), libraryScope(scope), filterText.constData(),
										attributes.isEmpty() ? nullptr : nameList.data(), 0,
										nullptr, nullptr, nullptr, 0, &messageId);
	return result == LDAP_SUCCESS ? messageId : -1;
}



int Operation::searchAttributeNames(const QString& dn, int sizeLimit)
{
	auto* handle = m_connection ? m_connection->handle() : nullptr;
	if (handle == nullptr)
	{
		return -1;
	}

	const auto base = dn.toUtf8();
	int messageId = -1;
	const auto result = ldap_search_ext(handle, base.constData(), LDAP_SCOPE_BASE, "objectClass=*", nullptr, 1,
										nullptr, nullptr, nullptr, sizeLimit, &messageId);
	return result == LDAP_SUCCESS ? messageId : -1;
}



int Operation::waitForResult(int messageId, int milliseconds)
{
	auto* handle = m_connection ? m_connection->handle() : nullptr;
	if (handle == nullptr)
	{
		return -1;
	}

	const QDeadlineTimer deadline(milliseconds);
	for (;;)
	{
		auto timeout = toTimeval(int(deadline.remainingTime()));
		LDAPMessage* message = nullptr;
		const auto type = ldap_result(handle, messageId, LDAP_MSG_ONE, &timeout, &message);
		if (type == 0)
		{
			ldap_abandon_ext(handle, messageId, nullptr, nullptr);
			return 0;
		}
		if (type < 0 || message == nullptr)
		{
			return -1;
		}

		switch (type)
		{
		case LDAP_RES_SEARCH_ENTRY:
			m_object = toObject(handle, message);
			ldap_msgfree(message);
			return ResultSearchEntry;

		case LDAP_RES_SEARCH_RESULT:
		{
			int code = LDAP_SUCCESS;
			char* diagnostic = nullptr;
			if (ldap_parse_result(handle, message, &code, nullptr, &diagnostic, nullptr, nullptr, 1) != LDAP_SUCCESS)
			{
				return -1;
			}
			const auto diagnosticText = QString::fromUtf8(diagnostic ? diagnostic : "");
			ldap_memfree(diagnostic);
			m_connection->setErrorCode(code);

			if (code == LDAP_SUCCESS)
			{
				return ResultSearchDone;
			}
			if (code == LDAP_NO_SUCH_OBJECT || code == LDAP_SIZELIMIT_EXCEEDED)
			{
				qWarning() << "LDAP search ended with" << QString::fromUtf8(ldap_err2string(code)) << diagnosticText
						   << "- keeping the entries received so far";
				return ResultSearchDone;
			}
			return -1;
		}

		default:
			// search references (we do not chase them) and anything else that is no entry
			ldap_msgfree(message);
			break;
		}

		if (deadline.hasExpired())
		{
			ldap_abandon_ext(handle, messageId, nullptr, nullptr);
			return 0;
		}
	}
}

}
