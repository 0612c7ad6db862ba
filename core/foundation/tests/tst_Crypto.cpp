// Tests of the crypto layer, checked against the openssl command line tool as an independent peer.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "CryptoTestSupport.h"
#include "crypto/Crypto.h"

using Crypto::PrivateKey;
using Crypto::PublicKey;
using Crypto::SecureArray;

class tst_Crypto : public QObject
{
	Q_OBJECT
public:
	enum class Damage {
		MessageChanged,
		SignatureChanged,
		CipherTextChanged,
		Truncated,
		Extended,
		Emptied,
		OtherKey,
		NullKey,
		SignatureAsCipherText
	};
	Q_ENUM(Damage)

private Q_SLOTS:
	void initTestCase();

	void secureArrayEquality_data();
	void secureArrayEquality();
	void secureArrayResize_data();
	void secureArrayResize();

	void generatedKey();
	void pemRoundTrip();
	void publicKeyDer();
	void privateKeyFilePermissions_data();
	void privateKeyFilePermissions();

	void foreignKeys_data();
	void foreignKeys();

	void signatureInterop_data();
	void signatureInterop();
	void verificationFailures_data();
	void verificationFailures();

	void encryptionInterop_data();
	void encryptionInterop();
	void encryptionLimit_data();
	void encryptionLimit();
	void decryptionFailures_data();
	void decryptionFailures();

	void randomBytes_data();
	void randomBytes();

private:
	QString path(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	void requireOpenSsl() const;
	bool runOpenSsl(const QStringList& arguments, QByteArray* output = nullptr) const;

	QTemporaryDir m_dir;
	QString m_openssl;
	PrivateKey m_key;
	PrivateKey m_otherKey;
	QString m_keyFile;
	QString m_publicKeyFile;

};



void tst_Crypto::initTestCase()
{
	QVERIFY(m_dir.isValid());

	m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));

	m_key = PrivateKey::generate(2048);
	m_otherKey = PrivateKey::generate(2048);
	QVERIFY(m_key.isNull() == false);
	QVERIFY(m_otherKey.isNull() == false);

	m_keyFile = path(QStringLiteral("key.pem"));
	m_publicKeyFile = path(QStringLiteral("pub.pem"));
	QVERIFY(m_key.toPEMFile(m_keyFile));
	QVERIFY(m_key.toPublicKey().toPEMFile(m_publicKeyFile));
}



void tst_Crypto::secureArrayEquality_data()
{
	QTest::addColumn<QByteArray>("a");
	QTest::addColumn<QByteArray>("b");
	QTest::addColumn<bool>("equal");

	QTest::newRow("same") << QByteArray("secret") << QByteArray("secret") << true;
	QTest::newRow("both empty") << QByteArray() << QByteArray("") << true;
	QTest::newRow("last byte differs") << QByteArray("secret") << QByteArray("secreT") << false;
	QTest::newRow("prefix") << QByteArray("secret") << QByteArray("secre") << false;
	QTest::newRow("empty and not") << QByteArray() << QByteArray("x") << false;
	QTest::newRow("embedded zero") << QByteArray("a\0b", 3) << QByteArray("a\0c", 3) << false;
}



void tst_Crypto::secureArrayEquality()
{
	QFETCH(QByteArray, a);
	QFETCH(QByteArray, b);
	QFETCH(bool, equal);

	const SecureArray secureA(a);
	const SecureArray secureB(b);

	QCOMPARE(secureA.toByteArray(), a);
	QCOMPARE(secureA.size(), a.size());
	QCOMPARE(secureA.isEmpty(), a.isEmpty());
	QCOMPARE(secureA == secureB, equal);
	QCOMPARE(secureA != secureB, equal == false);
	QCOMPARE(Crypto::constantTimeEquals(a, b), equal);

	auto copy = secureA;
	QVERIFY(copy == secureA);
	const auto moved = std::move(copy);
	QVERIFY(moved == secureA);
}



void tst_Crypto::secureArrayResize_data()
{
	QTest::addColumn<QByteArray>("data");
	QTest::addColumn<int>("size");
	QTest::addColumn<QByteArray>("expected");

	QTest::newRow("grow zero-fills") << QByteArray("abc") << 5 << QByteArray("abc\0\0", 5);
	QTest::newRow("shrink keeps prefix") << QByteArray("abcdef") << 2 << QByteArray("ab");
	QTest::newRow("to zero") << QByteArray("abc") << 0 << QByteArray();
	QTest::newRow("from empty") << QByteArray() << 3 << QByteArray(3, 0);
	QTest::newRow("same size") << QByteArray("abc") << 3 << QByteArray("abc");
}



void tst_Crypto::secureArrayResize()
{
	QFETCH(QByteArray, data);
	QFETCH(int, size);
	QFETCH(QByteArray, expected);

	SecureArray array(data);
	array.resize(size);
	QCOMPARE(array.toByteArray(), expected);
	QCOMPARE(array.isEmpty(), expected.isEmpty());
}



void tst_Crypto::generatedKey()
{
	requireOpenSsl();

	QVERIFY(m_key.isPrivate());
	QCOMPARE(m_key.isPublic(), false);
	QCOMPARE(m_key.bitSize(), 2048);

	const auto publicKey = m_key.toPublicKey();
	QVERIFY(publicKey.isPublic());
	QCOMPARE(publicKey.isPrivate(), false);
	QCOMPARE(publicKey.bitSize(), 2048);

	QByteArray text;
	QVERIFY(runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), m_keyFile, QStringLiteral("-noout"),
						QStringLiteral("-text")}, &text));
	QVERIFY2(text.contains("publicExponent: 65537 (0x10001)"), text.constData());

	// The public file must not carry the private half.
	QVERIFY(runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"), m_publicKeyFile,
						QStringLiteral("-noout"), QStringLiteral("-text")}, &text));
	QVERIFY(text.contains("privateExponent") == false);
}



void tst_Crypto::pemRoundTrip()
{
	const auto privatePem = m_key.toPEM().toByteArray();
	QVERIFY(privatePem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
	QVERIFY(privatePem.endsWith("-----END PRIVATE KEY-----\n"));
	QCOMPARE(readFile(m_keyFile), privatePem);

	const auto publicPem = m_key.toPublicKey().toPEM();
	QVERIFY(publicPem.startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----\n")));
	QCOMPARE(QString::fromLatin1(readFile(m_publicKeyFile)), publicPem);

	const auto reloaded = PrivateKey::fromPEM(privatePem);
	QVERIFY(reloaded.isPrivate());
	QCOMPARE(reloaded.toPublicKey().toPEM(), publicPem);
	QCOMPARE(PrivateKey::fromPEMFile(m_keyFile).toPublicKey().toPEM(), publicPem);

	QCOMPARE(PublicKey::fromPEM(publicPem).toPEM(), publicPem);
	QCOMPARE(PublicKey::fromPEMFile(m_publicKeyFile).toPEM(), publicPem);

	// Each half only loads as what it is.
	QVERIFY(PrivateKey::fromPEM(publicPem.toLatin1()).isNull());
	QVERIFY(PublicKey::fromPEM(QString::fromLatin1(privatePem)).isNull());
}



// The DER form is the standard SubjectPublicKeyInfo, the same for a key and its public half.
void tst_Crypto::publicKeyDer()
{
	requireOpenSsl();

	QByteArray expected;
	QVERIFY(runOpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), m_keyFile, QStringLiteral("-pubout"),
						QStringLiteral("-outform"), QStringLiteral("DER")},
					   &expected));
	QVERIFY(expected.isEmpty() == false);

	QCOMPARE(m_key.toPublicKey().toDER(), expected);
	QCOMPARE(PublicKey::fromPEMFile(m_publicKeyFile).toDER(), expected);
	QVERIFY(m_otherKey.toPublicKey().toDER() != expected);
	QCOMPARE(PublicKey().toDER(), QByteArray());
}



void tst_Crypto::privateKeyFilePermissions_data()
{
	QTest::addColumn<bool>("existing");
	QTest::addColumn<int>("umask");

	QTest::newRow("new file, open umask") << false << 0;
	QTest::newRow("new file, usual umask") << false << 022;
	QTest::newRow("existing world-writable file") << true << 0;
}



void tst_Crypto::privateKeyFilePermissions()
{
	QFETCH(bool, existing);
	QFETCH(int, umask);

	const auto fileName = path(QStringLiteral("perm-%1.pem").arg(qHash(QByteArray(QTest::currentDataTag()))));
	if (existing)
	{
		writeFile(fileName, QByteArray(10000, 'x'));
		QVERIFY(::chmod(QFile::encodeName(fileName).constData(), 0666) == 0);
	}

	const auto oldUmask = ::umask(mode_t(umask));
	const auto written = m_key.toPEMFile(fileName);
	::umask(oldUmask);
	QVERIFY(written);

	struct stat info{};
	QVERIFY(::stat(QFile::encodeName(fileName).constData(), &info) == 0);
	QCOMPARE(info.st_mode & 0777, mode_t(0600));

	// Truncated, not overwritten in place: nothing of the old content remains.
	QCOMPARE(readFile(fileName), m_key.toPEM().toByteArray());
}



void tst_Crypto::foreignKeys_data()
{
	QTest::addColumn<QStringList>("command");
	QTest::addColumn<bool>("loadsAsPrivate");
	QTest::addColumn<bool>("loadsAsPublic");

	const auto out = QStringLiteral("-out");
	const auto file = QStringLiteral("%FILE%");

	QTest::newRow("PKCS#8 from genpkey")
		<< QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
					   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048"), out, file}
		<< true << false;
	QTest::newRow("PKCS#1 from genrsa")
		<< QStringList{QStringLiteral("genrsa"), QStringLiteral("-traditional"), out, file, QStringLiteral("2048")}
		<< true << false;
	QTest::newRow("public key only")
		<< QStringList{QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("%KEY%"), QStringLiteral("-pubout"), out, file}
		<< false << true;
	QTest::newRow("encrypted PKCS#8")
		<< QStringList{QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("%KEY%"), QStringLiteral("-aes-256-cbc"),
					   QStringLiteral("-passout"), QStringLiteral("pass:secret"), out, file}
		<< false << false;
	QTest::newRow("EC key")
		<< QStringList{QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"),
					   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), out, file}
		<< false << false;
	QTest::newRow("not PEM") << QStringList() << false << false;
}



void tst_Crypto::foreignKeys()
{
	QFETCH(QStringList, command);
	QFETCH(bool, loadsAsPrivate);
	QFETCH(bool, loadsAsPublic);

	const auto fileName = path(QStringLiteral("foreign-%1.pem").arg(qHash(QByteArray(QTest::currentDataTag()))));
	if (command.isEmpty())
	{
		writeFile(fileName, QByteArrayLiteral("-----BEGIN PRIVATE KEY-----\nnot base64 at all\n-----END PRIVATE KEY-----\n"));
	}
	else
	{
		requireOpenSsl();
		command.replaceInStrings(QStringLiteral("%FILE%"), fileName);
		command.replaceInStrings(QStringLiteral("%KEY%"), m_keyFile);
		QVERIFY(runOpenSsl(command));
	}

	const auto privateKey = PrivateKey::fromPEMFile(fileName);
	QCOMPARE(privateKey.isNull(), loadsAsPrivate == false);
	QCOMPARE(privateKey.isPrivate(), loadsAsPrivate);
	QCOMPARE(PrivateKey::fromPEM(readFile(fileName)).isNull(), loadsAsPrivate == false);

	const auto publicKey = PublicKey::fromPEMFile(fileName);
	QCOMPARE(publicKey.isPublic(), loadsAsPublic);

	if (loadsAsPrivate)
	{
		// The loaded key really works: our signature verifies with the peer's view of the key.
		const QByteArray data("message");
		writeFile(path(QStringLiteral("foreign.data")), data);
		writeFile(path(QStringLiteral("foreign.sig")), privateKey.signMessage(data));
		QVERIFY(privateKey.toPublicKey().toPEMFile(path(QStringLiteral("foreign.pub"))));
		QVERIFY(runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-verify"),
							path(QStringLiteral("foreign.pub")), QStringLiteral("-signature"),
							path(QStringLiteral("foreign.sig")), path(QStringLiteral("foreign.data"))}));
	}
}



void tst_Crypto::signatureInterop_data()
{
	QTest::addColumn<QByteArray>("message");

	QTest::newRow("challenge") << Crypto::randomBytes(128);
	QTest::newRow("empty") << QByteArray();
	QTest::newRow("one MiB") << QByteArray(1024 * 1024, 'm');
}



void tst_Crypto::signatureInterop()
{
	requireOpenSsl();

	QFETCH(QByteArray, message);

	const auto dataFile = path(QStringLiteral("message.data"));
	const auto ourSignatureFile = path(QStringLiteral("ours.sig"));
	const auto peerSignatureFile = path(QStringLiteral("peer.sig"));
	writeFile(dataFile, message);

	const auto signature = m_key.signMessage(message);
	QCOMPARE(signature.size(), 256);
	writeFile(ourSignatureFile, signature);

	QByteArray output;
	QVERIFY(runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-verify"), m_publicKeyFile,
						QStringLiteral("-signature"), ourSignatureFile, dataFile}, &output));
	QVERIFY(output.contains("Verified OK"));

	QVERIFY(runOpenSsl({QStringLiteral("dgst"), QStringLiteral("-sha512"), QStringLiteral("-sign"), m_keyFile,
						QStringLiteral("-out"), peerSignatureFile, dataFile}));
	const auto peerSignature = readFile(peerSignatureFile);
	QVERIFY(m_key.toPublicKey().verifyMessage(message, peerSignature));

	// PKCS#1 v1.5 is deterministic: both sides must have made the very same signature.
	QCOMPARE(peerSignature, signature);
}



void tst_Crypto::verificationFailures_data()
{
	QTest::addColumn<Damage>("damage");

	QTest::newRow("message changed") << Damage::MessageChanged;
	QTest::newRow("signature changed") << Damage::SignatureChanged;
	QTest::newRow("other key") << Damage::OtherKey;
	QTest::newRow("signature truncated") << Damage::Truncated;
	QTest::newRow("empty signature") << Damage::Emptied;
	QTest::newRow("signature beyond the size limit") << Damage::Extended;
	QTest::newRow("null key") << Damage::NullKey;
}



void tst_Crypto::verificationFailures()
{
	QFETCH(Damage, damage);

	auto message = Crypto::randomBytes(128);
	auto signature = m_key.signMessage(message);
	auto publicKey = m_key.toPublicKey();
	QVERIFY(publicKey.verifyMessage(message, signature));

	switch (damage)
	{
	case Damage::MessageChanged: message[0] = char(message[0] ^ 1); break;
	case Damage::SignatureChanged: signature[100] = char(signature[100] ^ 1); break;
	case Damage::OtherKey: publicKey = m_otherKey.toPublicKey(); break;
	case Damage::Truncated: signature.chop(1); break;
	case Damage::Emptied: signature.clear(); break;
	case Damage::Extended: signature.append(QByteArray(PublicKey::MaximumSignatureSize, 0)); break;
	case Damage::NullKey: publicKey = {}; break;
	default: QFAIL("damage not applicable"); break;
	}

	QCOMPARE(publicKey.verifyMessage(message, signature), false);

	// A failure leaves nothing behind that spoils the next operation.
	QVERIFY(m_key.toPublicKey().verifyMessage(message, m_key.signMessage(message)));
}



void tst_Crypto::encryptionInterop_data()
{
	QTest::addColumn<QByteArray>("plainText");

	QTest::newRow("one byte") << QByteArray("x");
	QTest::newRow("password") << QByteArray("correct horse battery staple \xc3\xa4\xc3\xb6");
	QTest::newRow("binary with zeros") << QByteArray("\0\1\2\0", 4);
	QTest::newRow("longest for 2048 bits") << QByteArray(214, 'L');
}



void tst_Crypto::encryptionInterop()
{
	requireOpenSsl();

	QFETCH(QByteArray, plainText);

	const auto cipherFile = path(QStringLiteral("ours.cipher"));
	const auto plainFile = path(QStringLiteral("peer.plain"));
	const QStringList oaep{QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"),
						   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:sha1"),
						   QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:sha1")};

	const auto cipherText = m_key.toPublicKey().encrypt(plainText);
	QCOMPARE(cipherText.size(), 256);
	writeFile(cipherFile, cipherText);

	QByteArray decrypted;
	QVERIFY(runOpenSsl(QStringList{QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"), m_keyFile}
						   + oaep + QStringList{QStringLiteral("-in"), cipherFile}, &decrypted));
	QCOMPARE(decrypted, plainText);

	writeFile(plainFile, plainText);
	QByteArray peerCipherText;
	QVERIFY(runOpenSsl(QStringList{QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"),
								   QStringLiteral("-inkey"), m_publicKeyFile}
						   + oaep + QStringList{QStringLiteral("-in"), plainFile}, &peerCipherText));

	SecureArray ours;
	QVERIFY(m_key.decrypt(peerCipherText, &ours));
	QCOMPARE(ours.toByteArray(), plainText);
}



void tst_Crypto::encryptionLimit_data()
{
	QTest::addColumn<int>("size");
	QTest::addColumn<bool>("accepted");

	QTest::newRow("empty") << 0 << true;
	QTest::newRow("k - 42") << 214 << true;
	QTest::newRow("k - 41") << 215 << false;
	QTest::newRow("whole modulus") << 256 << false;
}



void tst_Crypto::encryptionLimit()
{
	QFETCH(int, size);
	QFETCH(bool, accepted);

	const auto publicKey = m_key.toPublicKey();
	QCOMPARE(publicKey.maximumEncryptSize(), 214);

	const SecureArray plainText(Crypto::randomBytes(size));
	if (accepted == false)
	{
		QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("plain text of %1 bytes is longer than the 214 bytes").arg(size)));
	}

	const auto cipherText = publicKey.encrypt(plainText);
	QCOMPARE(cipherText.isEmpty(), accepted == false);

	if (accepted)
	{
		SecureArray decrypted(QByteArray("stale"));
		QVERIFY(m_key.decrypt(cipherText, &decrypted));
		QVERIFY(decrypted == plainText);
	}
}



void tst_Crypto::decryptionFailures_data()
{
	QTest::addColumn<Damage>("damage");

	QTest::newRow("empty") << Damage::Emptied;
	QTest::newRow("other key") << Damage::OtherKey;
	QTest::newRow("byte changed") << Damage::CipherTextChanged;
	QTest::newRow("truncated") << Damage::Truncated;
	QTest::newRow("longer than the modulus") << Damage::Extended;
	QTest::newRow("null key") << Damage::NullKey;
	QTest::newRow("signature as cipher text") << Damage::SignatureAsCipherText;
}



void tst_Crypto::decryptionFailures()
{
	QFETCH(Damage, damage);

	auto cipherText = m_key.toPublicKey().encrypt(QByteArray("password"));
	auto key = m_key;

	switch (damage)
	{
	case Damage::Emptied: cipherText.clear(); break;
	case Damage::OtherKey: key = m_otherKey; break;
	case Damage::CipherTextChanged: cipherText[10] = char(cipherText[10] ^ 0x40); break;
	case Damage::Truncated: cipherText.chop(1); break;
	case Damage::Extended: cipherText.append('\0'); break;
	case Damage::NullKey: key = {}; break;
	case Damage::SignatureAsCipherText: cipherText = m_key.signMessage("password"); break;
	default: QFAIL("damage not applicable"); break;
	}

	SecureArray plainText(QByteArray("stale"));
	QCOMPARE(key.decrypt(cipherText, &plainText), false);
	QVERIFY(plainText.isEmpty());
}



void tst_Crypto::randomBytes_data()
{
	QTest::addColumn<int>("count");

	QTest::newRow("none") << 0;
	QTest::newRow("one") << 1;
	QTest::newRow("challenge") << 128;
	QTest::newRow("64 KiB") << 65536;
}



void tst_Crypto::randomBytes()
{
	QFETCH(int, count);

	const auto first = Crypto::randomBytes(count);
	const auto second = Crypto::randomBytes(count);
	QCOMPARE(first.size(), count);
	QCOMPARE(second.size(), count);

	// One byte repeats by chance too often to test.
	if (count >= 16)
	{
		QVERIFY(first != second);
		QVERIFY(first != QByteArray(count, 0));
	}
}



void tst_Crypto::requireOpenSsl() const
{
	if (m_openssl.isEmpty())
	{
		QSKIP("the openssl command line tool is not installed: no peer to check against");
	}
}



bool tst_Crypto::runOpenSsl(const QStringList& arguments, QByteArray* output) const
{
	return runOpenSslProgram(m_openssl, arguments, output);
}



QTEST_GUILESS_MAIN(tst_Crypto)
#include "tst_Crypto.moc"
