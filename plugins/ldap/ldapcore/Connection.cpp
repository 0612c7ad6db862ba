#include <QDebug>

#include <ldap.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "Connection.h"
#include "LdapCore.h"

namespace LdapCore {

namespace {

// The library's TLS handshake repeats a read or write that finds the socket not ready at once, for ever
// and without waiting (or, on a blocking socket, waits without any bound). While the connection is
// being opened, a layer just above TCP therefore waits for the socket itself, up to the end of the
// connection's time-out, and turns a wait that runs out into a failure. Afterwards it passes
// everything on unchanged: the library's own result waits are bounded by our calls.
constexpr int BoundedWaitsLayer = LBER_SBIOD_LEVEL_TRANSPORT - 1;

template<typename Transfer>
ber_slen_t boundedTransfer(Sockbuf_IO_Desc* descriptor, short events, Transfer transfer)
{
	const auto* connection = static_cast<const Connection*>(descriptor->sbiod_pvt);
	for (;;)
	{
		const auto result = transfer();
		if (result >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || connection->isOpening() == false)
		{
			return result;
		}

		ber_socket_t socket = -1;
		const auto remaining = connection->openingDeadline().remainingTime();
		if (remaining <= 0 || ber_sockbuf_ctrl(descriptor->sbiod_sb, LBER_SB_OPT_GET_FD, &socket) != 1 || socket < 0)
		{
			errno = ETIMEDOUT;
			return -1;
		}

		pollfd ready{socket, events, 0};
		const auto polled = poll(&ready, 1, int(remaining));
		if (polled == 0)
		{
			errno = ETIMEDOUT;
			return -1;
		}
		if (polled < 0 && errno != EINTR)
		{
			return -1;
		}
	}
}

int setupBoundedWaits(Sockbuf_IO_Desc* descriptor, void* argument)
{
	descriptor->sbiod_pvt = argument;
	return 0;
}

int removeBoundedWaits(Sockbuf_IO_Desc* descriptor)
{
	Q_UNUSED(descriptor)
	return 0;
}

int controlBoundedWaits(Sockbuf_IO_Desc* descriptor, int option, void* argument)
{
	return LBER_SBIOD_CTRL_NEXT(descriptor, option, argument);
}

ber_slen_t readBounded(Sockbuf_IO_Desc* descriptor, void* buffer, ber_len_t length)
{
	return boundedTransfer(descriptor, POLLIN, [&]() { return LBER_SBIOD_READ_NEXT(descriptor, buffer, length); });
}

ber_slen_t writeBounded(Sockbuf_IO_Desc* descriptor, void* buffer, ber_len_t length)
{
	return boundedTransfer(descriptor, POLLOUT, [&]() { return LBER_SBIOD_WRITE_NEXT(descriptor, buffer, length); });
}

int closeBoundedWaits(Sockbuf_IO_Desc* descriptor)
{
	Q_UNUSED(descriptor)
	return 0;
}

Sockbuf_IO boundedWaitsIo{setupBoundedWaits, removeBoundedWaits, controlBoundedWaits, readBounded, writeBounded,
						  closeBoundedWaits};

int boundSocketWaits(LDAP* handle, Sockbuf* socketBuffer, LDAPURLDesc* url, sockaddr* address, ldap_conncb* callback)
{
	Q_UNUSED(handle)
	Q_UNUSED(url)
	Q_UNUSED(address)

	const auto* connection = static_cast<const Connection*>(callback->lc_arg);

	// a blocking read or write gives up too (zero would mean no time-out on the socket)
	ber_socket_t socket = -1;
	const auto timeout = toTimeval(qMax(1, connection->server().timeout()));
	if (ber_sockbuf_ctrl(socketBuffer, LBER_SB_OPT_GET_FD, &socket) != 1 || socket < 0 ||
		setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0 ||
		setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) != 0 ||
		ber_sockbuf_add_io(socketBuffer, &boundedWaitsIo, BoundedWaitsLayer, const_cast<Connection*>(connection)) != 0)
	{
		qWarning() << "could not bound the waits on the connection to" << connection->server().libraryUrl();
		return LDAP_LOCAL_ERROR;
	}
	return 0;
}

void forgetSocket(LDAP* handle, Sockbuf* socketBuffer, ldap_conncb* callback)
{
	Q_UNUSED(handle)
	Q_UNUSED(socketBuffer)
	Q_UNUSED(callback)
}

}


Connection::Connection() :
	m_connectCallback(std::make_unique<ldap_conncb>())
{
	m_connectCallback->lc_add = &boundSocketWaits;
	m_connectCallback->lc_del = &forgetSocket;
	m_connectCallback->lc_arg = this;
}



Connection::~Connection()
{
	close();
}



int Connection::connect()
{
	close();

	const auto url = m_server.libraryUrl().toUtf8();
	if (ldap_initialize(&m_handle, url.constData()) != LDAP_SUCCESS || m_handle == nullptr)
	{
		m_handle = nullptr;
		m_connectionError = QStringLiteral("could not set up a connection to %1").arg(QString::fromUtf8(url));
		return LDAP_PARAM_ERROR;
	}
	m_connectionError.clear();

	if (applyOptions() == false)
	{
		return ldapErrorCode();
	}

	// TCP and, for ldaps, the TLS handshake
	m_openingDeadline = QDeadlineTimer(m_server.timeout());
	m_opening = true;
	auto result = ldap_connect(m_handle);
	if (result == LDAP_SUCCESS && m_server.security() == Server::StartTLS)
	{
		result = startTls();
	}
	m_opening = false;
	if (result != LDAP_SUCCESS)
	{
		setErrorCode(result);
	}
	return result;
}



void Connection::close()
{
	if (m_handle)
	{
		ldap_unbind_ext(m_handle, nullptr, nullptr);
		m_handle = nullptr;
	}
}



int Connection::ldapErrorCode() const
{
	int code = LDAP_SUCCESS;
	if (m_handle)
	{
		ldap_get_option(m_handle, LDAP_OPT_RESULT_CODE, &code);
	}
	return code;
}



bool Connection::hasLdapError() const
{
	return ldapErrorCode() != LDAP_SUCCESS;
}



QString Connection::ldapErrorString() const
{
	if (m_handle == nullptr)
	{
		return {};
	}

	auto text = QString::fromUtf8(ldap_err2string(ldapErrorCode()));

	char* diagnostic = nullptr;
	if (ldap_get_option(m_handle, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic)
	{
		if (*diagnostic)
		{
			text += QStringLiteral(" (%1)").arg(QString::fromUtf8(diagnostic));
		}
		ldap_memfree(diagnostic);
	}
	return text;
}



void Connection::setErrorCode(int code) const
{
	if (m_handle)
	{
		ldap_set_option(m_handle, LDAP_OPT_RESULT_CODE, &code);
	}
}



bool Connection::applyOptions()
{
	auto timeout = toTimeval(m_server.timeout());
	const int version = LDAP_VERSION3;

	// referrals are not chased: the searches skip them
	if (ldap_set_option(m_handle, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_OPT_SUCCESS ||
		ldap_set_option(m_handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_OPT_SUCCESS ||
		ldap_set_option(m_handle, LDAP_OPT_NETWORK_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS ||
		ldap_set_option(m_handle, LDAP_OPT_CONNECT_CB, m_connectCallback.get()) != LDAP_OPT_SUCCESS)
	{
		qWarning() << "could not set the connection options for" << m_server.libraryUrl();
		return false;
	}

	if (m_server.security() == Server::None)
	{
		return true;
	}

	bool applied = true;
	switch (m_server.tlsRequireCertificate())
	{
	case Server::TLSReqCertNever:
	{
		const int never = LDAP_OPT_X_TLS_NEVER;
		applied = ldap_set_option(m_handle, LDAP_OPT_X_TLS_REQUIRE_CERT, &never) == LDAP_OPT_SUCCESS;
		break;
	}
	case Server::TLSReqCertHard:
	{
		const int hard = LDAP_OPT_X_TLS_HARD;
		applied = ldap_set_option(m_handle, LDAP_OPT_X_TLS_REQUIRE_CERT, &hard) == LDAP_OPT_SUCCESS;
		break;
	}
	case Server::TLSReqCertDefault:
		break;
	}

	if (applied && m_server.tlsCACertFile().isEmpty() == false)
	{
		const auto file = m_server.tlsCACertFile().toLocal8Bit();
		applied = ldap_set_option(m_handle, LDAP_OPT_X_TLS_CACERTFILE, file.constData()) == LDAP_OPT_SUCCESS;
	}

	// a context of this connection's own, so that its settings do not depend on other connections
	const int client = 0;
	if (applied == false || ldap_set_option(m_handle, LDAP_OPT_X_TLS_NEWCTX, &client) != LDAP_OPT_SUCCESS)
	{
		qWarning() << "could not set up TLS for" << m_server.libraryUrl()
				   << "with the CA certificate file" << m_server.tlsCACertFile();
		setErrorCode(LDAP_PARAM_ERROR);
		return false;
	}

	return true;
}



int Connection::startTls()
{
	int messageId = -1;
	auto result = ldap_start_tls(m_handle, nullptr, nullptr, &messageId);
	if (result != LDAP_SUCCESS)
	{
		return result;
	}

	auto timeout = toTimeval(m_server.timeout());
	LDAPMessage* message = nullptr;
	const auto type = ldap_result(m_handle, messageId, LDAP_MSG_ALL, &timeout, &message);
	if (type <= 0)
	{
		if (type == 0)
		{
			ldap_abandon_ext(m_handle, messageId, nullptr, nullptr);
		}
		return type == 0 ? LDAP_TIMEOUT : ldapErrorCode();
	}

	int code = LDAP_SUCCESS;
	result = ldap_parse_result(m_handle, message, &code, nullptr, nullptr, nullptr, nullptr, 1);
	if (result != LDAP_SUCCESS)
	{
		return result;
	}
	if (code != LDAP_SUCCESS)
	{
		return code;
	}

	m_openingDeadline = QDeadlineTimer(m_server.timeout());
	return ldap_install_tls(m_handle);
}

}
