// Tests of the crypto core's stored passwords and default key, and of the authentication credentials.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AuthenticationCredentials.h"
#include "CryptoCore.h"
#include "CryptoTestSupport.h"
#include "SharedTemporaryDir.h"
#include "TestUser.h"

using Crypto::PrivateKey;
using Crypto::SecureArray;

namespace {

// Makes this thread open files as another user while it exists, without root's right to open any file.
class FileSystemUser
{
public:
	FileSystemUser(uid_t userId, gid_t groupId) :
		m_userId(userId),
		m_previousGroupId(gid_t(::setfsgid(groupId))),
		m_previousUserId(uid_t(::setfsuid(userId)))
	{
	}

	~FileSystemUser()
	{
		::setfsuid(m_previousUserId);
		::setfsgid(m_previousGroupId);
	}

	FileSystemUser(const FileSystemUser&) = delete;
	FileSystemUser& operator=(const FileSystemUser&) = delete;

	// setfsuid() answers with the id before, whether it changed it or not; an invalid id changes nothing
	bool isActive() const
	{
		return uid_t(::setfsuid(uid_t(-1))) == m_userId;
	}

private:
	const uid_t m_userId;
	const gid_t m_previousGroupId;
	const uid_t m_previousUserId;

};

}

class tst_CryptoCore : public QObject
{
	Q_OBJECT
public:
	enum class Damage {
		None,
		Garbage,
		PublicKeyOnly,
		EmptyFile,
		Directory,
		Unreadable
	};
	Q_ENUM(Damage)

private Q_SLOTS:
	void initTestCase();

	void defaultKeyCreated();
	void concurrentCreationSharesKey();
	void existingKeyUsedUnchanged();
	void damagedKey_data();
	void damagedKey();
	void noKeyFileConfigured();

	void roundTrip_data();
	void roundTrip();
	void cipherTextDecryptsWithPeer();
	void tooLongPassword_data();
	void tooLongPassword();
	void lenientHexText_data();
	void lenientHexText();
	void decryptionFailures_data();
	void decryptionFailures();

	void challenge();

	void hasCredentials_data();
	void hasCredentials();
	void setPrivateKey_data();
	void setPrivateKey();
	void loadPrivateKey_data();
	void loadPrivateKey();

private:
	QString path(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	static mode_t fileMode(const QString& fileName);
	bool runOpenSsl(const QStringList& arguments, QByteArray* output = nullptr) const;

	QTemporaryDir m_dir;
	QString m_openssl;
	QString m_defaultKeyFile;
	std::unique_ptr<CryptoCore> m_core;
	std::unique_ptr<CryptoCore> m_secondCore;
	PrivateKey m_otherKey;
	QString m_otherKeyFile;

};



void tst_CryptoCore::initTestCase()
{
	QVERIFY(m_dir.isValid());
	m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));

	// Two cores on one missing key file, first used at the same moment, like two programs
	// of a fresh installation: this generates the one 4096-bit key of the run.
	m_defaultKeyFile = path(QStringLiteral("keys/default/key"));
	m_core = std::make_unique<CryptoCore>(m_defaultKeyFile);
	m_secondCore = std::make_unique<CryptoCore>(m_defaultKeyFile);

	QString firstText;
	QString secondText;
	std::unique_ptr<QThread> first(QThread::create([&] { firstText = m_core->encryptPassword(QByteArray("first")); }));
	std::unique_ptr<QThread> second(QThread::create([&] { secondText = m_secondCore->encryptPassword(QByteArray("second")); }));
	first->start();
	second->start();
	QVERIFY(first->wait(QDeadlineTimer(120000)));
	QVERIFY(second->wait(QDeadlineTimer(120000)));
	QCOMPARE(firstText.size(), 1024);
	QCOMPARE(secondText.size(), 1024);

	m_otherKey = PrivateKey::generate(2048);
	m_otherKeyFile = path(QStringLiteral("other.pem"));
	QVERIFY(m_otherKey.toPEMFile(m_otherKeyFile));
}



void tst_CryptoCore::defaultKeyCreated()
{
	QVERIFY(QFile::exists(m_defaultKeyFile));
	QCOMPARE(fileMode(m_defaultKeyFile), mode_t(0600));
	QCOMPARE(fileMode(path(QStringLiteral("keys/default"))), mode_t(0700));
	QCOMPARE(fileMode(path(QStringLiteral("keys"))), mode_t(0700));

	// No temporary file of the losing core stays behind.
	QCOMPARE(QDir(path(QStringLiteral("keys/default"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("key")});

	const auto pem = readFile(m_defaultKeyFile);
	QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));

	const auto key = PrivateKey::fromPEMFile(m_defaultKeyFile);
	QVERIFY(key.isPrivate());
	QCOMPARE(key.bitSize(), 4096);

	if (m_openssl.isEmpty())
	{
		QSKIP("the openssl command line tool is not installed: can't check the exponent");
	}
	QByteArray text;
	QVERIFY(runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), m_defaultKeyFile, QStringLiteral("-noout"),
						QStringLiteral("-text")}, &text));
	QVERIFY(text.contains("publicExponent: 65537 (0x10001)"));
}



void tst_CryptoCore::concurrentCreationSharesKey()
{
	const SecureArray password(QByteArray("shared"));

	QVERIFY(m_secondCore->decryptPassword(m_core->encryptPassword(password)) == password);
	QVERIFY(m_core->decryptPassword(m_secondCore->encryptPassword(password)) == password);

	// A core created later reads the key from the file.
	const CryptoCore third(m_defaultKeyFile);
	QVERIFY(third.decryptPassword(m_core->encryptPassword(password)) == password);
}



void tst_CryptoCore::existingKeyUsedUnchanged()
{
	const auto before = readFile(m_otherKeyFile);

	const CryptoCore core(m_otherKeyFile);
	const SecureArray password(QByteArray("installed key"));
	const auto text = core.encryptPassword(password);

	// 2048-bit key: 256 bytes of cipher text.
	QCOMPARE(text.size(), 512);

	SecureArray plainText;
	QVERIFY(m_otherKey.decrypt(QByteArray::fromHex(text.toLatin1()), &plainText));
	QVERIFY(plainText == password);
	QCOMPARE(readFile(m_otherKeyFile), before);
}



void tst_CryptoCore::damagedKey_data()
{
	QTest::addColumn<Damage>("damage");

	QTest::newRow("garbage") << Damage::Garbage;
	QTest::newRow("public key only") << Damage::PublicKeyOnly;
	QTest::newRow("empty file") << Damage::EmptyFile;
	QTest::newRow("directory in its place") << Damage::Directory;
	QTest::newRow("unreadable") << Damage::Unreadable;
}



void tst_CryptoCore::damagedKey()
{
	QFETCH(Damage, damage);

	// root reads any file: then a test user reads the key, from a directory the user may enter
	std::unique_ptr<TestUser> reader;
	std::unique_ptr<SharedTemporaryDir> readerDirectory;
	auto keyFile = path(QStringLiteral("damaged-%1").arg(int(damage)));
	if (damage == Damage::Unreadable && ::geteuid() == 0)
	{
		reader = std::make_unique<TestUser>();
		QVERIFY2(reader->isValid(), "could not create the test user");
		readerDirectory = std::make_unique<SharedTemporaryDir>();
		QVERIFY(readerDirectory->isValid());
		keyFile = readerDirectory->filePath(QStringLiteral("unreadable"));
	}

	switch (damage)
	{
	case Damage::Garbage: writeFile(keyFile, QByteArrayLiteral("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")); break;
	case Damage::PublicKeyOnly: writeFile(keyFile, m_otherKey.toPublicKey().toPEM().toLatin1()); break;
	case Damage::EmptyFile: writeFile(keyFile, {}); break;
	case Damage::Directory: QVERIFY(QDir().mkdir(keyFile)); break;
	case Damage::Unreadable:
		writeFile(keyFile, m_otherKey.toPEM().toByteArray());
		QVERIFY(QFile::setPermissions(keyFile, {}));
		break;
	case Damage::None: break;
	}
	const auto before = readFile(keyFile);
	const auto stored = m_core->encryptPassword(QByteArray("password"));

	{
		std::unique_ptr<FileSystemUser> readingUser;
		if (reader)
		{
			readingUser = std::make_unique<FileSystemUser>(reader->userId(), reader->groupId());
			QVERIFY(readingUser->isActive());
		}

		const CryptoCore core(keyFile);

		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^default key file .* is unreadable or holds no RSA private key$")));
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^can't encrypt password without a usable default key")));
		QCOMPARE(core.encryptPassword(QByteArray("password")), QString());

		QTest::ignoreMessage(QtCriticalMsg, "failed to decrypt password!");
		QCOMPARE(core.decryptPassword(stored).has_value(), false);
	}

	// A damaged key is never replaced by a new one: that would lose every stored password.
	QCOMPARE(readFile(keyFile), before);
}



void tst_CryptoCore::noKeyFileConfigured()
{
	const CryptoCore core{QString()};

	QTest::ignoreMessage(QtCriticalMsg, "no default key file configured");
	QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^can't encrypt password without a usable default key")));
	QCOMPARE(core.encryptPassword(QByteArray("password")), QString());
}



void tst_CryptoCore::roundTrip_data()
{
	QTest::addColumn<QByteArray>("password");

	QTest::newRow("one character") << QByteArray("x");
	QTest::newRow("word") << QByteArray("password");
	QTest::newRow("non-ASCII") << QStringLiteral("Pässwörd €").toUtf8();
	QTest::newRow("zero byte inside") << QByteArray("pass\0word", 9);
	QTest::newRow("100 characters") << QByteArray(100, 'p');
	QTest::newRow("longest possible") << QByteArray(470, 'L');
	QTest::newRow("empty") << QByteArray();
}



void tst_CryptoCore::roundTrip()
{
	QFETCH(QByteArray, password);

	const auto text = m_core->encryptPassword(password);
	QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{1024}$")).match(text).hasMatch(), qPrintable(text));

	// an empty password decrypts to an empty value, not to a failure
	const auto decrypted = m_core->decryptPassword(text);
	QVERIFY(decrypted.has_value());
	QCOMPARE(decrypted->toByteArray(), password);

	// OAEP is randomised.
	const auto again = m_core->encryptPassword(password);
	QVERIFY(again != text);
	QVERIFY(m_core->decryptPassword(again) == SecureArray(password));
}



void tst_CryptoCore::cipherTextDecryptsWithPeer()
{
	if (m_openssl.isEmpty())
	{
		QSKIP("the openssl command line tool is not installed: no peer to check against");
	}

	const QByteArray password("peer checked");
	const auto cipherFile = path(QStringLiteral("password.cipher"));
	writeFile(cipherFile, QByteArray::fromHex(m_core->encryptPassword(password).toLatin1()));

	QByteArray decrypted;
	QVERIFY(runOpenSsl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"), m_defaultKeyFile,
						QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"),
						QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:sha1"),
						QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:sha1"),
						QStringLiteral("-in"), cipherFile}, &decrypted));
	QCOMPARE(decrypted, password);
}



void tst_CryptoCore::tooLongPassword_data()
{
	QTest::addColumn<int>("size");

	QTest::newRow("one byte over") << 471;
	QTest::newRow("whole modulus") << 512;
	QTest::newRow("64 KiB") << 65536;
}



void tst_CryptoCore::tooLongPassword()
{
	QFETCH(int, size);

	QTest::ignoreMessage(QtCriticalMsg,
						 qPrintable(QStringLiteral("refusing to encrypt a password of %1 bytes: at most 470 bytes are possible").arg(size)));
	QCOMPARE(m_core->encryptPassword(QByteArray(size, 'p')), QString());
}



void tst_CryptoCore::lenientHexText_data()
{
	QTest::addColumn<QString>("separator");
	QTest::addColumn<bool>("upperCase");

	QTest::newRow("upper case") << QString() << true;
	QTest::newRow("line breaks") << QStringLiteral("\n") << false;
	QTest::newRow("spaces and colons") << QStringLiteral(" :") << true;
}



void tst_CryptoCore::lenientHexText()
{
	QFETCH(QString, separator);
	QFETCH(bool, upperCase);

	const QByteArray password("lenient");
	auto text = m_core->encryptPassword(password);
	if (upperCase)
	{
		text = text.toUpper();
	}
	for (int i = text.size() - 64; i > 0 && separator.isEmpty() == false; i -= 64)
	{
		text.insert(i, separator);
	}

	QVERIFY(m_core->decryptPassword(text) == SecureArray(password));
}



void tst_CryptoCore::decryptionFailures_data()
{
	QTest::addColumn<QString>("text");

	const auto valid = m_core->encryptPassword(QByteArray("password"));
	auto changed = valid;
	changed[700] = changed[700] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');

	QTest::newRow("empty") << QString();
	QTest::newRow("not hexadecimal") << QStringLiteral("this is no cipher text!");
	QTest::newRow("other key") << CryptoCore(m_otherKeyFile).encryptPassword(QByteArray("password"));
	QTest::newRow("one byte short") << valid.left(valid.size() - 2);
	QTest::newRow("one digit changed") << changed;
	QTest::newRow("twice the cipher text") << valid + valid;
}



void tst_CryptoCore::decryptionFailures()
{
	QFETCH(QString, text);

	QTest::ignoreMessage(QtCriticalMsg, "failed to decrypt password!");
	QCOMPARE(m_core->decryptPassword(text).has_value(), false);
}



void tst_CryptoCore::challenge()
{
	const auto first = CryptoCore::generateChallenge();
	const auto second = CryptoCore::generateChallenge();

	QCOMPARE(first.size(), 128);
	QCOMPARE(second.size(), 128);
	QVERIFY(first != second);
}



void tst_CryptoCore::hasCredentials_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<bool>("withKey");
	QTest::addColumn<QString>("username");
	QTest::addColumn<QByteArray>("password");
	QTest::addColumn<QByteArray>("token");
	QTest::addColumn<bool>("expected");
	QTest::addColumn<bool>("invalidType");

	const auto key = int(AuthenticationCredentials::Type::SigningKey);
	const auto logon = int(AuthenticationCredentials::Type::LogonPassword);
	const auto token = int(AuthenticationCredentials::Type::AccessToken);
	const QString user(QStringLiteral("teacher"));
	const QByteArray password("secret");

	QTest::newRow("key: none") << key << false << user << password << QByteArray(128, 't') << false << false;
	QTest::newRow("key: set") << key << true << QString() << QByteArray() << QByteArray() << true << false;
	QTest::newRow("logon: complete") << logon << false << user << password << QByteArray() << true << false;
	QTest::newRow("logon: no user name") << logon << true << QString() << password << QByteArray() << false << false;
	QTest::newRow("logon: no password") << logon << true << user << QByteArray() << QByteArray() << false << false;
	QTest::newRow("token: 128 bytes") << token << false << QString() << QByteArray() << QByteArray(128, 't') << true << false;
	QTest::newRow("token: 127 bytes") << token << false << QString() << QByteArray() << QByteArray(127, 't') << false << false;
	QTest::newRow("token: 129 bytes") << token << false << QString() << QByteArray() << QByteArray(129, 't') << false << false;
	QTest::newRow("token: empty") << token << true << user << password << QByteArray() << false << false;
	QTest::newRow("combined key and logon") << (key | logon) << true << user << password << QByteArray(128, 't') << false << true;
	QTest::newRow("zero") << 0 << true << user << password << QByteArray(128, 't') << false << true;
	QTest::newRow("unknown bit") << 8 << true << user << password << QByteArray(128, 't') << false << true;
}



void tst_CryptoCore::hasCredentials()
{
	QFETCH(int, type);
	QFETCH(bool, withKey);
	QFETCH(QString, username);
	QFETCH(QByteArray, password);
	QFETCH(QByteArray, token);
	QFETCH(bool, expected);
	QFETCH(bool, invalidType);

	AuthenticationCredentials credentials;
	if (withKey)
	{
		QVERIFY(credentials.setPrivateKey(m_otherKey));
	}
	credentials.setLogonUsername(username);
	credentials.setLogonPassword(password);
	credentials.setToken(token);

	if (invalidType)
	{
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^no valid credential type given: QFlags")));
	}

	QCOMPARE(credentials.hasCredentials(AuthenticationCredentials::Type(type)), expected);

	// A copy carries every field.
	const auto copy = credentials;
	if (invalidType == false)
	{
		QCOMPARE(copy.hasCredentials(AuthenticationCredentials::Type(type)), expected);
	}
	QVERIFY(copy.token() == credentials.token());
	QVERIFY(copy.logonPassword() == credentials.logonPassword());
}



void tst_CryptoCore::setPrivateKey_data()
{
	QTest::addColumn<bool>("fromPublicPem");
	QTest::addColumn<bool>("accepted");

	QTest::newRow("private key") << false << true;
	QTest::newRow("null key") << false << false;
	QTest::newRow("public half read as private") << true << false;
}



void tst_CryptoCore::setPrivateKey()
{
	QFETCH(bool, fromPublicPem);
	QFETCH(bool, accepted);

	const auto previous = PrivateKey::fromPEMFile(m_defaultKeyFile);
	AuthenticationCredentials credentials;
	QVERIFY(credentials.setPrivateKey(previous));

	PrivateKey key;
	if (accepted)
	{
		key = m_otherKey;
	}
	else if (fromPublicPem)
	{
		key = PrivateKey::fromPEM(m_otherKey.toPublicKey().toPEM().toLatin1());
	}

	QCOMPARE(credentials.setPrivateKey(key), accepted);
	QCOMPARE(credentials.privateKey().toPublicKey().toPEM(), (accepted ? key : previous).toPublicKey().toPEM());
	QVERIFY(credentials.hasCredentials(AuthenticationCredentials::Type::SigningKey));
}



void tst_CryptoCore::loadPrivateKey_data()
{
	QTest::addColumn<QString>("fileName");
	QTest::addColumn<QByteArray>("content");
	QTest::addColumn<bool>("loaded");

	const auto pkcs8 = m_otherKey.toPEM().toByteArray();

	QTest::newRow("empty path") << QString() << QByteArray() << false;
	QTest::newRow("missing file") << path(QStringLiteral("missing/key")) << QByteArray() << false;
	QTest::newRow("public key file") << path(QStringLiteral("load-public")) << m_otherKey.toPublicKey().toPEM().toLatin1() << false;
	QTest::newRow("garbage") << path(QStringLiteral("load-garbage")) << QByteArray("key") << false;
	QTest::newRow("PKCS#8") << path(QStringLiteral("load-pkcs8")) << pkcs8 << true;
	QTest::newRow("PKCS#1") << path(QStringLiteral("load-pkcs1")) << QByteArray("PKCS#1") << true;
}



void tst_CryptoCore::loadPrivateKey()
{
	QFETCH(QString, fileName);
	QFETCH(QByteArray, content);
	QFETCH(bool, loaded);

	if (content == "PKCS#1")
	{
		if (m_openssl.isEmpty())
		{
			QSKIP("the openssl command line tool is not installed: can't write a PKCS#1 key");
		}
		QVERIFY(runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), m_otherKeyFile, QStringLiteral("-traditional"),
							QStringLiteral("-out"), fileName}));
		QVERIFY(readFile(fileName).startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
	}
	else if (content.isEmpty() == false)
	{
		writeFile(fileName, content);
	}

	const auto previous = PrivateKey::fromPEMFile(m_defaultKeyFile);
	AuthenticationCredentials credentials;
	QVERIFY(credentials.setPrivateKey(previous));
	credentials.setAuthenticationKeyName(QStringLiteral("previous"));

	QCOMPARE(credentials.loadPrivateKey(fileName), loaded);
	QCOMPARE(credentials.privateKey().toPublicKey().toPEM(), (loaded ? m_otherKey : previous).toPublicKey().toPEM());
	QCOMPARE(credentials.authenticationKeyName(), QStringLiteral("previous"));
}



mode_t tst_CryptoCore::fileMode(const QString& fileName)
{
	struct stat info{};
	if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
	{
		return mode_t(-1);
	}
	return info.st_mode & 0777;
}



bool tst_CryptoCore::runOpenSsl(const QStringList& arguments, QByteArray* output) const
{
	return runOpenSslProgram(m_openssl, arguments, output);
}



QTEST_GUILESS_MAIN(tst_CryptoCore)
#include "tst_CryptoCore.moc"
