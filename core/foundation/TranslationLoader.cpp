#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include "TalvoConfiguration.h"
#include "TalvoCore.h"
#include "TranslationLoader.h"

namespace {

bool loadLocale(QTranslator* translator, const QLocale& locale, const QString& resourceName, const QString& directory)
{
	const auto localeName = locale.name();
	if (translator->load(QStringLiteral("%1_%2.qm").arg(resourceName, localeName), directory))
	{
		return true;
	}

	const auto language = localeName.section(QLatin1Char('_'), 0, 0);
	return language != localeName &&
		   translator->load(QStringLiteral("%1_%2.qm").arg(resourceName, language), directory);
}

}


TranslationLoader::TranslationLoader(const QString& resourceName)
{
	load(resourceName);
}



bool TranslationLoader::load(const QString& resourceName)
{
	auto* core = TalvoCore::instance();
	if (core == nullptr)
	{
		return false;
	}

	auto locale = QLocale::c();
	static const QRegularExpression localePattern(QStringLiteral("[^(]*\\(([^)]*)\\)"));
	const auto match = localePattern.match(TalvoCore::config().uiLanguage());
	if (match.hasMatch())
	{
		locale = QLocale(match.captured(1));
	}

	if (locale.language() == QLocale::English)
	{
		return true;
	}

	if (core->findChild<QTranslator*>(resourceName, Qt::FindDirectChildrenOnly))
	{
		return true;
	}

	const auto directory = resourceName.startsWith(QLatin1String("qt")) ? TalvoCore::qtTranslationsDirectory()
																		: TalvoCore::translationsDirectory();

	auto* translator = new QTranslator(core);
	translator->setObjectName(resourceName);

	bool loaded = false;
	if (locale != QLocale::c())
	{
		loaded = loadLocale(translator, locale, resourceName, directory);
	}
	if (loaded == false)
	{
		locale = QLocale::system();
		loaded = loadLocale(translator, locale, resourceName, directory);
	}

	if (loaded == false)
	{
		delete translator;
		return false;
	}

	QLocale::setDefault(locale);
	QCoreApplication::installTranslator(translator);
	return true;
}
