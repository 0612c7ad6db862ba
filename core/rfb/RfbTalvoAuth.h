// The product's own RFB security type and the authentication types negotiated inside it.
#pragma once

#include <QList>
#include <QObject>

#include "TalvoCoreExport.h"

class TALVO_CORE_EXPORT RfbTalvoAuth
{
	Q_GADGET
public:
	// The only security type a console connection offers; it carries the types below.
	static constexpr quint8 TalvoSecurityType = 40;

	// An int on the wire.
	enum class Type {
		Invalid = 0,
		KeyFile = 3,
		Logon = 4,
		Token = 5
	};
	Q_ENUM(Type)

	using Types = QList<Type>;

};
