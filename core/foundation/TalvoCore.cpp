#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "TalvoCore.h"

TalvoCore* TalvoCore::s_instance = nullptr;


TalvoCore::TalvoCore(QCoreApplication* application, Component component, const QString& componentName) :
	QObject(application),
	m_component(component)
{
	Q_UNUSED(componentName)

	s_instance = this;

	Q_EMIT initialized();
}



TalvoCore::~TalvoCore()
{
	s_instance = nullptr;
}



QString TalvoCore::versionString()
{
	return QStringLiteral("1.0.0");
}



QString TalvoCore::pluginDir()
{
	return QStringLiteral("plugins");
}



QString TalvoCore::executableSuffix()
{
	return {};
}



QString TalvoCore::sharedLibrarySuffix()
{
	return QStringLiteral(".so");
}



QString TalvoCore::sessionIdEnvironmentVariable()
{
	return QStringLiteral("TALVO_SESSION_ID");
}



QString TalvoCore::stringify(const QVariantMap& map)
{
	return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}



QString TalvoCore::stripDomain(const QString& userName)
{
	const auto separator = userName.indexOf(QLatin1Char('\\'));
	if (separator < 0)
	{
		return userName;
	}
	return userName.mid(separator + 1);
}



bool TalvoCore::isAuthenticationKeyNameValid(const QString& authKeyName)
{
	// anchored as a whole: "$" alone would also accept a trailing line feed
	static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[\\w-]+")));
	return pattern.match(authKeyName).hasMatch();
}



// Reduces a compiler's pretty function signature ("virtual bool Foo::bar(int) const")
// to the qualified name ("Foo::bar").
QByteArray TalvoCore::cleanupFuncinfo(QByteArray info)
{
	if (info.isEmpty())
	{
		return info;
	}

	// a trailing "[with T = ...]" note of template instantiations
	if (info.endsWith(']') && info.startsWith('+') == false && info.startsWith('-') == false)
	{
		const auto bracket = info.lastIndexOf('[');
		if (bracket > 0)
		{
			info.truncate(bracket);
			while (info.endsWith(' '))
			{
				info.chop(1);
			}
		}
	}

	info.replace("operator ", "operator");

	static const QByteArray operatorCall("operator()");

	// strip the parameter list: the last parenthesised group that is not part of a
	// template argument or scope
	qsizetype pos = -1;
	for (;;)
	{
		pos = info.lastIndexOf(')', pos);
		if (pos < 0)
		{
			return info;
		}
		if (info.indexOf('>', pos) >= 0 || info.indexOf(':', pos) >= 0)
		{
			--pos;
			continue;
		}

		int depth = 1;
		--pos;
		while (pos >= 0 && depth > 0)
		{
			if (info.at(pos) == ')')
			{
				++depth;
			}
			else if (info.at(pos) == '(')
			{
				--depth;
			}
			--pos;
		}
		if (depth != 0)
		{
			return info;
		}

		info.truncate(pos + 1);

		if (info.endsWith(')'))
		{
			if (info.endsWith(operatorCall))
			{
				break;
			}
			// a function returning a function pointer: drop the outer declarator and retry
			info.remove(0, info.indexOf('('));
			info.chop(1);
			pos = -1;
			continue;
		}
		break;
	}

	// find where the name begins, keeping operators with brackets whole
	pos = info.size() - 1;
	const auto endsWithOperator = [&info](const char* op) { return info.endsWith(QByteArray(op)); };
	if (endsWithOperator("operator()"))
	{
		pos -= 2;
	}
	else if (endsWithOperator("operator<=") || endsWithOperator("operator>="))
	{
		pos -= 2;
	}
	else if (endsWithOperator("operator<") || endsWithOperator("operator>"))
	{
		pos -= 1;
	}

	int parens = 0;
	int angles = 0;
	while (pos >= 0)
	{
		if (parens < 0 || angles < 0)
		{
			return info;
		}
		const char c = info.at(pos);
		if (c == ')')
		{
			++parens;
		}
		else if (c == '(')
		{
			--parens;
		}
		else if (c == '>')
		{
			++angles;
		}
		else if (c == '<')
		{
			--angles;
		}
		else if (c == ' ' && angles == 0 && parens == 0)
		{
			break;
		}
		--pos;
	}
	info = info.mid(pos + 1);

	while (info.startsWith('*') || info.startsWith('&'))
	{
		info.remove(0, 1);
	}

	// drop template argument lists, innermost last
	for (;;)
	{
		auto close = info.lastIndexOf('>');
		if (close < 0 || info.contains('<') == false)
		{
			break;
		}
		// keep comparison operators at the end of the name
		if (close == info.size() - 1 && (endsWithOperator("operator>") || endsWithOperator("operator>=")))
		{
			break;
		}
		int depth = 1;
		auto open = close - 1;
		while (open >= 0 && depth > 0)
		{
			if (info.at(open) == '>')
			{
				++depth;
			}
			else if (info.at(open) == '<')
			{
				--depth;
			}
			--open;
		}
		++open;
		if (depth != 0)
		{
			break;
		}
		info.remove(open, close - open + 1);
	}

	return info;
}



QByteArray TalvoCore::shortenFuncinfo(const QByteArray& info)
{
	const auto name = cleanupFuncinfo(info);
	if (isDebugging())
	{
		return name + "():";
	}
	const auto colon = name.indexOf(':');
	return (colon < 0 ? name : name.left(colon)) + ':';
}
