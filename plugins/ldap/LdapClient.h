// The plugin's one way to the directory server: connect and bind, synchronous searches, filter and DN helpers.
#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

class LdapConfiguration;

namespace LdapCore {
class Connection;
class Operation;
class Server;
}

class LdapClient : public QObject
{
	Q_OBJECT
public:
	enum class Scope {
		Base,
		One,
		Sub
	};
	Q_ENUM(Scope)

	enum class ConnectionSecurity {
		ConnectionSecurityNone,
		ConnectionSecurityTLS,
		ConnectionSecuritySSL,
		ConnectionSecurityCount
	};
	Q_ENUM(ConnectionSecurity)

	enum class TLSVerifyMode {
		TLSVerifyDefault,
		TLSVerifyNever,
		TLSVerifyCustomCert,
		TLSVerifyModeCount
	};
	Q_ENUM(TLSVerifyMode)

	enum class ConnectionState {
		NotConnected,
		Connected,
		Bound
	};

	// how a value given to buildFilter matches: literally, or with each asterisk as a wildcard
	enum class ValueMatch {
		Exact,
		Wildcards
	};

	using Objects = QMap<QString, QMap<QString, QStringList>>;

	explicit LdapClient(const LdapConfiguration& configuration, const QUrl& url = QUrl(), QObject* parent = nullptr);
	~LdapClient() override;

	LdapClient(const LdapClient&) = delete;
	LdapClient& operator=(const LdapClient&) = delete;

	ConnectionState connectionState() const
	{
		return m_state;
	}

	// Whether the last query ended without an answer (not bound, rejected arguments, a failed or
	// unanswered search) rather than with one, which may be empty.
	bool lastQueryFailed() const
	{
		return m_lastQueryFailed;
	}

	// How many queries since the client was made ended without an answer: a caller running several
	// queries for one result compares the count before and after them.
	quint64 failedQueryCount() const
	{
		return m_startedQueries - m_answeredQueries;
	}

	bool reconnect();

	Objects queryObjects(const QString& dn, const QStringList& attributes, const QString& filter, Scope scope);
	QStringList queryDistinguishedNames(const QString& dn, const QString& filter, Scope scope);
	QStringList queryAttributeValues(const QString& dn, const QString& attribute, const QString& filter, Scope scope);
	QStringList queryObjectAttributes(const QString& dn);

	QStringList fetchNamingContexts(const QString& attribute = QString());
	QString baseDn();
	QStringList baseDnEntries();

	QString errorText() const;
	QString errorDescriptionText() const;

	// the attribute that names most objects where nothing else is configured
	static inline const QString CommonName = QStringLiteral("cn");

	static QString buildFilter(const QString& attribute, const QString& value, const QString& extraFilter,
							   ValueMatch match = ValueMatch::Exact);
	static QString escapedFilterValue(const QString& value);
	static QString wildcardFilterValue(const QString& value);

	static QStringList splitDn(const QString& dn);
	static QString parentDnOf(const QString& dn);
	static QString relativeDn(const QString& dn, const QString& baseDn);
	static QStringList relativeDns(const QStringList& dns, const QString& baseDn);
	static QString absoluteDn(const QString& relativeDn, const QString& baseDn);
	static QString subtreeDn(const QString& treeDn, const QString& baseDn);

	static constexpr auto DefaultNamingContextAttribute = "defaultNamingContext";
	static constexpr auto DebugLibraryVariable = "TALVO_DEBUG_LDAP_LIBRARY";

private:
	bool openConnection(const QUrl& url);
	void initTLS();
	bool prepareQuery();
	template<typename Result, typename Query>
	Result retryAfterFailure(int lastResult, const Result& collected, Query repeat);

	const LdapConfiguration& m_configuration;
	std::unique_ptr<LdapCore::Server> m_server;
	std::unique_ptr<LdapCore::Connection> m_connection;
	std::unique_ptr<LdapCore::Operation> m_operation;

	ConnectionState m_state{ConnectionState::NotConnected};
	bool m_retrying{false};
	bool m_lastQueryFailed{false};
	quint64 m_startedQueries{0};
	quint64 m_answeredQueries{0};
	// set when bind credentials are configured but no usable password came out of the settings
	bool m_bindPasswordMissing{false};
	QString m_baseDn;
	QString m_namingContextAttribute;
	int m_queryTimeout;

};
