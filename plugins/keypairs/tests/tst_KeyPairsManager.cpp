// The key pair manager and key table on key directories of the test's own: one key pair generated for the
// whole test, installed anew before each test, and the openssl program as the independent peer.
#include <QRegularExpression>
#include <QTest>

#include <grp.h>

#include "Filesystem.h"
#include "KeyPairsManager.h"
#include "KeyPairsTableModel.h"
#include "KeyPairsTestSupport.h"
#include "MessageRecorder.h"
#include "OutputCapture.h"
#include "SandboxedTestMain.h"

using namespace KeyPairsTest;

namespace {

const QString InvalidName = QStringLiteral("Key name contains invalid characters!");
const QString InvalidType = QStringLiteral("Invalid key type specified! Please specify \"private\" or \"public\".");
const QString MissingKey =
	QStringLiteral("Specified key does not exist! Please use the \"list\" command to list all installed keys.");
const QString KeysExist =
	QStringLiteral("One or more key files already exist! Please delete them using the \"delete\" command.");
const QString Hint = QStringLiteral(" Please check your permissions.");

// a group of the base system that root does not belong to by default
const QString OtherGroup = QStringLiteral("users");

QString groupOf(const QString& fileName)
{
	struct stat status{};
	if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
	{
		return {};
	}
	const auto* entry = ::getgrgid(status.st_gid);
	return entry ? QString::fromLocal8Bit(entry->gr_name) : QString();
}

}


class tst_KeyPairsManager : public QObject
{
	Q_OBJECT
private Q_SLOTS:
	void initTestCase()
	{
		QVERIFY(m_dir.isValid());
		if (hasOpenssl() == false)
		{
			QSKIP("the openssl program is the peer of these tests");
		}

		useKeyDirectories(path(QStringLiteral("created")));
		KeyPairsManager manager;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto output = captureOutput([&]() { m_created = manager.createKeyPair(QStringLiteral("teacher")); });
		m_createOutput = output.out + output.err;
		m_createMessage = manager.resultMessage();
		QVERIFY2(m_created, qPrintable(m_createMessage + recorder.all()));

		m_privatePem = readFile(path(QStringLiteral("created/private/teacher/key")));
		m_publicPem = readFile(path(QStringLiteral("created/public/teacher/key")));
		QVERIFY(m_privatePem.isEmpty() == false);
		QVERIFY(m_publicPem.isEmpty() == false);

		QVERIFY(writeFile(fixture(QStringLiteral("private.pem")), m_privatePem, 0600));
		QVERIFY(writeFile(fixture(QStringLiteral("public.pem")), m_publicPem, 0644));
		QVERIFY(writeFile(fixture(QStringLiteral("garbage.pem")), "-----BEGIN PUBLIC KEY-----\nnot a key\n", 0644));

		m_pairId = pairIdOf(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), fixture(QStringLiteral("private.pem")),
									 QStringLiteral("-pubout"), QStringLiteral("-outform"), QStringLiteral("DER")}));
	}

	void init()
	{
		QDir(path(QStringLiteral("work"))).removeRecursively();
		useKeyDirectories(path(QStringLiteral("work")));
		QVERIFY(writeFile(privateKeyFile(QStringLiteral("teacher")), m_privatePem, 0440));
		QVERIFY(writeFile(publicKeyFile(QStringLiteral("teacher")), m_publicPem, 0444));
	}

	// what creating the pair in initTestCase left
	void createdKeyPair()
	{
		useKeyDirectories(path(QStringLiteral("created")));
		const auto privateKey = privateKeyFile(QStringLiteral("teacher"));
		const auto publicKey = publicKeyFile(QStringLiteral("teacher"));

		QCOMPARE(m_createOutput, QByteArray("Creating new key pair for \"teacher\"\n"));
		QCOMPARE(m_createMessage, QStringLiteral("Newly created key pair has been saved to \"%1\" and \"%2\".")
									  .arg(privateKey, publicKey));

		KeyPairsManager manager;
		QCOMPARE(manager.listKeys(), QStringList({QStringLiteral("teacher/private"), QStringLiteral("teacher/public")}));
		QCOMPARE(fileMode(privateKey), 0440);
		QCOMPARE(fileMode(publicKey), 0444);

		// an RSA key of 4096 bits with the exponent 65537, not encrypted, and its public half beside it
		QVERIFY(m_privatePem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
		const auto text = openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-noout"),
								   QStringLiteral("-text_pub"), QStringLiteral("-passin"), QStringLiteral("pass:")});
		QVERIFY2(text.contains("(4096 bit)"), text.constData());
		QVERIFY2(text.contains("Exponent: 65537 (0x10001)"), text.constData());
		QCOMPARE(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), privateKey, QStringLiteral("-pubout")}), m_publicPem);

		// both halves show the pair ID of the standard form of the public key
		QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8,16}$")).match(m_pairId).hasMatch(), qPrintable(m_pairId));
		QCOMPARE(manager.keyPairId(QStringLiteral("teacher/private")), m_pairId);
		QCOMPARE(manager.keyPairId(QStringLiteral("teacher/public")), m_pairId);
	}

	// operations that fail change no file and print nothing
	void failures_data()
	{
		QTest::addColumn<QString>("operation");
		QTest::addColumn<QStringList>("arguments");
		// keys installed besides the pair teacher
		QTest::addColumn<QStringList>("installed");
		QTest::addColumn<QString>("result");
		QTest::addColumn<QString>("message");

		const QString no = QStringLiteral("false");
		const QStringList none;
		const auto args = [](std::initializer_list<const char*> list) {
			QStringList arguments;
			for (const auto* argument : list)
			{
				arguments.append(QString::fromUtf8(argument));
			}
			return arguments;
		};
		const auto row = [&](const char* name, const char* operation, const QStringList& arguments,
							 const QStringList& installed, const QString& result, const QString& message) {
			QTest::newRow(name) << QString::fromLatin1(operation) << arguments << installed << result << message;
		};

		row("create: blank in name", "create", args({"teacher 1"}), none, no, InvalidName);
		row("create: slash in name", "create", args({"a/b"}), none, no, InvalidName);
		row("create: empty name", "create", args({""}), none, no, InvalidName);
		row("create: dot in name", "create", args({"a.b"}), none, no, InvalidName);
		row("create: line feed after name", "create", args({"teacher\n"}), none, no, InvalidName);
		row("create: only the public key exists", "create", args({"room-101"}), args({"room-101/public"}), no, KeysExist);
		row("create: pair exists", "create", args({"teacher"}), none, no, KeysExist);

		row("delete: type Private", "delete", args({"teacher", "Private"}), none, no, InvalidType);
		row("delete: no type", "delete", args({"teacher", ""}), none, no, InvalidType);
		row("delete: missing key", "delete", args({"room-101", "public"}), none, no, MissingKey);
		row("delete: blank in name", "delete", args({"teacher 1", "public"}), none, no, InvalidName);

		row("export: type Private", "export", args({"teacher", "Private", "%DIR%/out.pem"}), none, no, InvalidType);
		row("export: missing key", "export", args({"room-101", "public", "%DIR%/out.pem"}), none, no, MissingKey);
		row("export: slash in name", "export", args({"a/b", "public", "%DIR%/out.pem"}), none, no, InvalidName);
		row("export: onto a file without overwriting", "export", args({"teacher", "public", "%FIXTURE%/garbage.pem"}),
			none, no, QStringLiteral("File \"%FIXTURE%/garbage.pem\" already exists."));

		row("import: public key from a private key file", "import", args({"room-101", "public", "%FIXTURE%/private.pem"}),
			none, no, QStringLiteral("File \"%FIXTURE%/private.pem\" does not contain a valid public key!"));
		row("import: private key from a public key file", "import", args({"room-101", "private", "%FIXTURE%/public.pem"}),
			none, no, QStringLiteral("File \"%FIXTURE%/public.pem\" does not contain a valid private key!"));
		row("import: garbage", "import", args({"room-101", "public", "%FIXTURE%/garbage.pem"}), none, no,
			QStringLiteral("File \"%FIXTURE%/garbage.pem\" does not contain a valid public key!"));
		row("import: type Private", "import", args({"room-101", "Private", "%FIXTURE%/private.pem"}), none, no, InvalidType);
		row("import: no type", "import", args({"room-101", "", "%FIXTURE%/private.pem"}), none, no, InvalidType);
		row("import: missing input file", "import", args({"room-101", "public", "%FIXTURE%/missing.pem"}), none, no,
			QStringLiteral("Failed read input file.") + Hint);
		row("import: key exists", "import", args({"teacher", "public", "%FIXTURE%/public.pem"}), none, no, KeysExist);
		row("import: empty name", "import", args({"", "public", "%FIXTURE%/public.pem"}), none, no, InvalidName);

		row("extract: public key exists", "extract", args({"teacher"}), none, no, KeysExist);
		row("extract: no private key", "extract", args({"room-101"}), args({"room-101/public"}), no, MissingKey);
		row("extract: slash in name", "extract", args({"a/b"}), none, no, InvalidName);

		row("setAccessGroup: unknown group", "setAccessGroup", args({"teacher/public", "no-such-group-talvo"}), none, no,
			QStringLiteral("Failed to set owner of key file \"%PUBLIC%\" to \"no-such-group-talvo\".") + Hint);
		row("setAccessGroup: type Private", "setAccessGroup", args({"teacher/Private", "users"}), none, no, InvalidType);
		row("setAccessGroup: name alone", "setAccessGroup", args({"teacher", "users"}), none, no, InvalidType);
		row("setAccessGroup: missing key", "setAccessGroup", args({"room-101/private", "users"}), none, no, MissingKey);

		row("keyPairId: type Private", "keyPairId", args({"teacher/Private"}), none, QStringLiteral("<N/A>"), InvalidType);
		row("keyPairId: blank in name", "keyPairId", args({"teacher 1/public"}), none, QStringLiteral("<N/A>"), InvalidName);
		row("keyPairId: missing key", "keyPairId", args({"room-101/public"}), none, QStringLiteral("<N/A>"), MissingKey);

		row("accessGroup: missing key", "accessGroup", args({"room-101/public"}), none, QString(), MissingKey);
		row("accessGroup: empty name", "accessGroup", args({"/public"}), none, QString(), InvalidName);
	}

	void failures()
	{
		QFETCH(QString, operation);
		QFETCH(QStringList, arguments);
		QFETCH(QStringList, installed);
		QFETCH(QString, result);
		QFETCH(QString, message);

		for (const auto& key : installed)
		{
			const auto name = key.section(QLatin1Char('/'), 0, 0);
			const auto isPrivate = key.endsWith(QLatin1String("/private"));
			QVERIFY(writeFile(isPrivate ? privateKeyFile(name) : publicKeyFile(name), isPrivate ? m_privatePem : m_publicPem,
							  isPrivate ? 0440 : 0444));
		}
		for (auto& argument : arguments)
		{
			argument = placeholdersFilled(argument);
		}

		const auto treeBefore = treeOf(m_dir.path());
		KeyPairsManager manager;
		QString actual;
		const MessageRecorder recorder(MessageRecorder::Forwarding::Keep);
		const auto output = captureOutput([&]() { actual = run(manager, operation, arguments); });

		QCOMPARE(actual, result);
		QCOMPARE(manager.resultMessage(), placeholdersFilled(message));
		QCOMPARE(output.out, QByteArray());
		QCOMPARE(output.err, QByteArray());
		QCOMPARE(treeOf(m_dir.path()), treeBefore);
	}

	void keyList()
	{
		// a key file of garbage counts; a directory without one, hidden ones and names no key can have do not
		QVERIFY(writeFile(privateKeyFile(QStringLiteral("garbage")), "no key at all\n", 0440));
		QVERIFY(writeFile(publicKeyFile(QStringLiteral("Zeta")), m_publicPem, 0444));
		QVERIFY(writeFile(publicKeyFile(QStringLiteral("room-101")), m_publicPem, 0444));
		QVERIFY(QDir().mkpath(path(QStringLiteral("work/public/empty"))));
		QVERIFY(writeFile(path(QStringLiteral("work/public/.hidden/key")), m_publicPem, 0444));
		QVERIFY(writeFile(path(QStringLiteral("work/public/a.b/key")), m_publicPem, 0444));
		QVERIFY(QDir().mkpath(path(QStringLiteral("work/private/directory/key"))));
		QVERIFY(writeFile(path(QStringLiteral("work/private/file")), m_privatePem, 0440));

		KeyPairsManager manager;
		// sorted by UTF-16 code units: capitals first
		QCOMPARE(manager.listKeys(), QStringList({QStringLiteral("Zeta/public"), QStringLiteral("garbage/private"),
												   QStringLiteral("room-101/public"), QStringLiteral("teacher/private"),
												   QStringLiteral("teacher/public")}));
		QCOMPARE(manager.keyPairId(QStringLiteral("garbage/private")), QStringLiteral("???"));
		QCOMPARE(manager.keyPairId(QStringLiteral("Zeta/public")), m_pairId);
		QCOMPARE(manager.accessGroup(QStringLiteral("garbage/private")), groupOf(privateKeyFile(QStringLiteral("garbage"))));
		QVERIFY(manager.accessGroup(QStringLiteral("garbage/private")).isEmpty() == false);

		// with no base directories at all there are no keys
		useKeyDirectories(path(QStringLiteral("work/none")));
		QCOMPARE(manager.listKeys(), QStringList());
	}

	void tableModel()
	{
		QVERIFY(writeFile(privateKeyFile(QStringLiteral("garbage")), "no key at all\n", 0440));

		KeyPairsTableModel model;
		QCOMPARE(model.rowCount(), 0);
		model.reload();
		QCOMPARE(model.rowCount(), 3);
		QCOMPARE(model.columnCount(), 4);
		QCOMPARE(model.columnCount(model.index(0, 0)), 4);
		QCOMPARE(model.rowCount(model.index(0, 0)), 3);

		QStringList headers;
		for (int section = 0; section < 4; ++section)
		{
			headers.append(model.headerData(section, Qt::Horizontal).toString());
		}
		QCOMPARE(headers, QStringList({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Pair ID"),
									   QStringLiteral("Access group")}));
		QVERIFY(model.headerData(0, Qt::Vertical).isValid() == false);
		QVERIFY(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid() == false);
		QVERIFY(model.headerData(4, Qt::Horizontal).isValid() == false);

		const auto group = groupOf(privateKeyFile(QStringLiteral("teacher")));
		const QList<QStringList> expected{{QStringLiteral("garbage"), QStringLiteral("private"), QStringLiteral("???"), group},
										  {QStringLiteral("teacher"), QStringLiteral("private"), m_pairId, group},
										  {QStringLiteral("teacher"), QStringLiteral("public"), m_pairId, group}};
		QList<QStringList> cells;
		for (int row = 0; row < model.rowCount(); ++row)
		{
			QStringList rowCells;
			for (int column = 0; column < model.columnCount(); ++column)
			{
				rowCells.append(model.data(model.index(row, column)).toString());
			}
			cells.append(rowCells);
		}
		QCOMPARE(cells, expected);

		QVERIFY(model.data(model.index(1, 0), Qt::EditRole).isValid() == false);
		QVERIFY(model.data(model.index(1, 4)).isValid() == false);
		QVERIFY(model.data(QModelIndex()).isValid() == false);

		// cells are read anew, the list only on reload
		QVERIFY(QFile::remove(privateKeyFile(QStringLiteral("garbage"))));
		QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("<N/A>"));
		model.reload();
		QCOMPARE(model.rowCount(), 2);
	}

	void exportAndImport()
	{
		const auto exportedPrivate = path(QStringLiteral("work/export/new/teacher_private_key.pem"));
		const auto exportedPublic = path(QStringLiteral("work/export/new/teacher_public_key.pem"));

		KeyPairsManager manager;
		QVERIFY2(manager.exportKey(QStringLiteral("teacher"), QStringLiteral("private"), exportedPrivate, false),
				 qPrintable(manager.resultMessage()));
		QCOMPARE(manager.resultMessage(), QStringLiteral("Key \"teacher/private\" has been exported to \"%1\" successfully.")
											  .arg(exportedPrivate));
		QVERIFY(manager.exportKey(QStringLiteral("teacher"), QStringLiteral("public"), exportedPublic, false));
		QCOMPARE(readFile(exportedPrivate), m_privatePem);
		QCOMPARE(readFile(exportedPublic), m_publicPem);
		// the copy of a private key is the owner's alone, a public key stays readable
		QCOMPARE(fileMode(exportedPrivate), 0600);
		QCOMPARE(fileMode(exportedPublic), 0444);

		// overwriting only when allowed
		QVERIFY(writeFile(exportedPublic, "old", 0644));
		QVERIFY(manager.exportKey(QStringLiteral("teacher"), QStringLiteral("public"), exportedPublic, false) == false);
		QCOMPARE(manager.resultMessage(), QStringLiteral("File \"%1\" already exists.").arg(exportedPublic));
		QCOMPARE(readFile(exportedPublic), QByteArray("old"));
		QVERIFY(manager.exportKey(QStringLiteral("teacher"), QStringLiteral("public"), exportedPublic, true));
		QCOMPARE(readFile(exportedPublic), m_publicPem);

		// exported onto itself, the key is not lost
		QVERIFY(manager.exportKey(QStringLiteral("teacher"), QStringLiteral("public"), publicKeyFile(QStringLiteral("teacher")),
								  true));
		QCOMPARE(readFile(publicKeyFile(QStringLiteral("teacher"))), m_publicPem);

		// an output that is a link is replaced, never written through
		const auto linkTarget = path(QStringLiteral("work/export/target"));
		const auto link = path(QStringLiteral("work/export/link.pem"));
		QVERIFY(QFile::link(linkTarget, link));
		QVERIFY(manager.exportKey(QStringLiteral("teacher"), QStringLiteral("private"), link, true));
		QVERIFY(QFileInfo(link).isSymLink() == false);
		QCOMPARE(readFile(link), m_privatePem);
		QVERIFY(QFileInfo::exists(linkTarget) == false);

		// imported under another name; a private key readable by all comes in as a key file of ours
		QVERIFY(::chmod(QFile::encodeName(exportedPrivate).constData(), 0666) == 0);
		QVERIFY(manager.importKey(QStringLiteral("copy"), QStringLiteral("private"), exportedPrivate));
		QCOMPARE(manager.resultMessage(),
				 QStringLiteral("Key \"copy/private\" has been imported successfully. Please check file permissions of "
								"\"%1\" in order to prevent unauthorized accesses.")
					 .arg(privateKeyFile(QStringLiteral("copy"))));
		QVERIFY(manager.importKey(QStringLiteral("copy"), QStringLiteral("public"), exportedPublic));
		QCOMPARE(fileMode(privateKeyFile(QStringLiteral("copy"))), 0440);
		QCOMPARE(fileMode(publicKeyFile(QStringLiteral("copy"))), 0444);
		QCOMPARE(readFile(privateKeyFile(QStringLiteral("copy"))), m_privatePem);
		QCOMPARE(manager.keyPairId(QStringLiteral("copy/private")), m_pairId);
		QCOMPARE(manager.keyPairId(QStringLiteral("copy/public")), m_pairId);
	}

	void importNeverWritesThroughALink()
	{
		const auto linkTarget = path(QStringLiteral("work/target"));
		QVERIFY(QDir().mkpath(path(QStringLiteral("work/private/linked"))));
		QVERIFY(QFile::link(linkTarget, privateKeyFile(QStringLiteral("linked"))));

		KeyPairsManager manager;
		QVERIFY(manager.importKey(QStringLiteral("linked"), QStringLiteral("private"), fixture(QStringLiteral("private.pem"))) ==
				false);
		QCOMPARE(manager.resultMessage(),
				 QStringLiteral("Failed to write key file \"%1\".").arg(privateKeyFile(QStringLiteral("linked"))) + Hint);
		QVERIFY(QFileInfo::exists(linkTarget) == false);
		QVERIFY(QFileInfo(privateKeyFile(QStringLiteral("linked"))).isSymLink());
	}

	void extractPublicKey()
	{
		KeyPairsManager manager;
		QVERIFY(manager.deleteKey(QStringLiteral("teacher"), QStringLiteral("public")));
		QVERIFY2(manager.extractPublicKey(QStringLiteral("teacher")), qPrintable(manager.resultMessage()));
		QCOMPARE(manager.resultMessage(), QString());
		QCOMPARE(readFile(publicKeyFile(QStringLiteral("teacher"))), m_publicPem);
		QCOMPARE(fileMode(publicKeyFile(QStringLiteral("teacher"))), 0444);
		QCOMPARE(manager.keyPairId(QStringLiteral("teacher/public")), m_pairId);

		// where a link stands in for the public key, nothing is written through it
		const auto linkTarget = path(QStringLiteral("work/target"));
		QVERIFY(manager.deleteKey(QStringLiteral("teacher"), QStringLiteral("public")));
		QVERIFY(QDir().mkpath(QFileInfo(publicKeyFile(QStringLiteral("teacher"))).path()));
		QVERIFY(QFile::link(linkTarget, publicKeyFile(QStringLiteral("teacher"))));
		QVERIFY(manager.extractPublicKey(QStringLiteral("teacher")) == false);
		QCOMPARE(manager.resultMessage(),
				 QStringLiteral("Failed to save public key in file \"%1\"!").arg(publicKeyFile(QStringLiteral("teacher"))) +
					 Hint);
		QVERIFY(QFileInfo::exists(linkTarget) == false);

		// a private key file that holds no key
		QVERIFY(writeFile(privateKeyFile(QStringLiteral("garbage")), "no key at all\n", 0440));
		QVERIFY(manager.extractPublicKey(QStringLiteral("garbage")) == false);
		QCOMPARE(manager.resultMessage(), QStringLiteral("Failed to convert private key to public key"));
	}

	void deleteKey()
	{
		KeyPairsManager manager;
		QVERIFY(manager.deleteKey(QStringLiteral("teacher"), QStringLiteral("public")));
		QCOMPARE(manager.resultMessage(), QString());
		QVERIFY(QFileInfo::exists(path(QStringLiteral("work/public/teacher"))) == false);
		QVERIFY(QFileInfo::exists(path(QStringLiteral("work/public"))));
		QCOMPARE(manager.listKeys(), QStringList{QStringLiteral("teacher/private")});

		// another file in the key's directory keeps the directory
		const auto directory = path(QStringLiteral("work/private/teacher"));
		QVERIFY(writeFile(directory + QStringLiteral("/notes.txt"), "notes", 0644));
		QVERIFY(manager.deleteKey(QStringLiteral("teacher"), QStringLiteral("private")) == false);
		QCOMPARE(manager.resultMessage(),
				 QStringLiteral("Could not remove key file directory \"%1\"!").arg(QDir(directory).path()) + Hint);
		QVERIFY(QFileInfo::exists(privateKeyFile(QStringLiteral("teacher"))) == false);
		QVERIFY(QFileInfo::exists(directory + QStringLiteral("/notes.txt")));
	}

	void setAccessGroup_data()
	{
		QTest::addColumn<QString>("key");

		QTest::newRow("private key") << QStringLiteral("teacher/private");
		QTest::newRow("public key") << QStringLiteral("teacher/public");
	}

	void setAccessGroup()
	{
		QFETCH(QString, key);

		if (::getgrnam(OtherGroup.toLocal8Bit().constData()) == nullptr)
		{
			QSKIP("the base system's group \"users\" is missing");
		}

		KeyPairsManager manager;
		const auto keyFile = key.endsWith(QLatin1String("private")) ? privateKeyFile(QStringLiteral("teacher"))
																	: publicKeyFile(QStringLiteral("teacher"));
		QVERIFY2(manager.setAccessGroup(key, OtherGroup), qPrintable(manager.resultMessage()));
		QCOMPARE(manager.resultMessage(), QStringLiteral("Key \"%1\" is now accessible by user group \"users\".").arg(key));
		QCOMPARE(groupOf(keyFile), OtherGroup);
		QCOMPARE(fileMode(keyFile), 0440);
		QCOMPARE(manager.accessGroup(key), OtherGroup);
	}

	void exportedKeyFileNames_data()
	{
		QTest::addColumn<QString>("fileName");
		QTest::addColumn<QString>("name");

		QTest::newRow("in a directory") << "keys/teacher_public_key.pem" << "teacher";
		QTest::newRow("private key") << "/tmp/room-101_private_key.pem" << "room-101";
		QTest::newRow("underscore in the name") << "a_b_public_key.pem" << "a_b";
		QTest::newRow("any character before the extension") << "teacher_public_keyXpem" << "teacher";
		QTest::newRow("plain name") << "teacher.pem" << "";
		QTest::newRow("directory part only matches") << "teacher_public_key.pem/other.pem" << "";
		QTest::newRow("empty") << "" << "";
	}

	void exportedKeyFileNames()
	{
		QFETCH(QString, fileName);
		QFETCH(QString, name);

		QCOMPARE(KeyPairsManager::keyNameFromExportedKeyFile(fileName), name);
		QCOMPARE(KeyPairsManager::exportedKeyFileName(QStringLiteral("teacher"), QStringLiteral("public")),
				 QStringLiteral("teacher_public_key.pem"));
	}

	void detectKeyType_data()
	{
		QTest::addColumn<QString>("file");
		QTest::addColumn<QString>("type");

		QTest::newRow("private key") << "private.pem" << "private";
		QTest::newRow("public key") << "public.pem" << "public";
		QTest::newRow("garbage") << "garbage.pem" << "";
		QTest::newRow("missing file") << "missing.pem" << "";
	}

	void detectKeyType()
	{
		QFETCH(QString, file);
		QFETCH(QString, type);

		QCOMPARE(KeyPairsManager().detectKeyType(fixture(file)), type);
	}

private:
	QString path(const QString& name) const
	{
		return m_dir.filePath(name);
	}

	QString fixture(const QString& name) const
	{
		return path(QStringLiteral("fixture/") + name);
	}

	QString privateKeyFile(const QString& name) const
	{
		return TalvoCore::filesystem().privateKeyPath(name);
	}

	QString publicKeyFile(const QString& name) const
	{
		return TalvoCore::filesystem().publicKeyPath(name);
	}

	static void useKeyDirectories(const QString& root)
	{
		TalvoCore::config().setPrivateKeyBaseDir(root + QStringLiteral("/private"));
		TalvoCore::config().setPublicKeyBaseDir(root + QStringLiteral("/public"));
	}

	QString placeholdersFilled(QString text) const
	{
		return text.replace(QLatin1String("%DIR%"), path(QStringLiteral("work")))
			.replace(QLatin1String("%FIXTURE%"), path(QStringLiteral("fixture")))
			.replace(QLatin1String("%PUBLIC%"), publicKeyFile(QStringLiteral("teacher")));
	}

	static QString run(KeyPairsManager& manager, const QString& operation, const QStringList& arguments)
	{
		const auto result = [](bool success) { return success ? QStringLiteral("true") : QStringLiteral("false"); };
		const auto a = [&](int index) { return arguments.value(index); };

		if (operation == QLatin1String("create"))
		{
			return result(manager.createKeyPair(a(0)));
		}
		if (operation == QLatin1String("delete"))
		{
			return result(manager.deleteKey(a(0), a(1)));
		}
		if (operation == QLatin1String("export"))
		{
			return result(manager.exportKey(a(0), a(1), a(2), false));
		}
		if (operation == QLatin1String("import"))
		{
			return result(manager.importKey(a(0), a(1), a(2)));
		}
		if (operation == QLatin1String("extract"))
		{
			return result(manager.extractPublicKey(a(0)));
		}
		if (operation == QLatin1String("setAccessGroup"))
		{
			return result(manager.setAccessGroup(a(0), a(1)));
		}
		if (operation == QLatin1String("keyPairId"))
		{
			return manager.keyPairId(a(0));
		}
		if (operation == QLatin1String("accessGroup"))
		{
			return manager.accessGroup(a(0));
		}
		return QStringLiteral("unknown operation");
	}

	QTemporaryDir m_dir;
	bool m_created{false};
	QByteArray m_createOutput;
	QString m_createMessage;
	QByteArray m_privatePem;
	QByteArray m_publicPem;
	QString m_pairId;

};


int main(int argc, char* argv[])
{
	return runSandboxedTest<tst_KeyPairsManager>(argc, argv);
}

#include "tst_KeyPairsManager.moc"
