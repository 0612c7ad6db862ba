// Expands one location of 300 computers of a slapd made for the run, with fetchObjects as the console's GUI
// thread runs it, in flat group mode (one group search, its members, one base search per computer) and in
// container structure mode (two one-level searches), and refreshes the root in each; prints milliseconds per
// expansion and per refresh (mean and fastest of several runs, each on a new directory).
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

#include "ConfigurationTestEnvironment.h"
#include "LdapConfiguration.h"
#include "LdapNetworkObjectDirectory.h"
#include "LdapTestServer.h"
#include "TalvoConfiguration.h"
#include "TalvoCore.h"

using namespace LdapTest;

namespace {

constexpr int Computers = 300;
constexpr int Runs = 10;
const QString Group = QStringLiteral("LDAP");
const QString ContainerDn = QStringLiteral("ou=Room300,ou=Computers,dc=talvo,dc=test");
const QString GroupName = QStringLiteral("Room 300");

QByteArray generatedEntries()
{
	QByteArray ldif = "\ndn: " + ContainerDn.toUtf8() + "\nobjectClass: organizationalUnit\nou: Room300\n";
	QByteArray members;
	for (int i = 0; i < Computers; ++i)
	{
		const auto dn = QStringLiteral("cn=bench%1,%2").arg(i, 3, 10, QLatin1Char('0')).arg(ContainerDn).toUtf8();
		ldif += "\ndn: " + dn + "\nobjectClass: device\nobjectClass: ipHost\nobjectClass: ieee802Device\n" +
				QStringLiteral("cn: bench%1\nipHostNumber: 198.51.%2.%3\nmacAddress: 02:00:00:00:%4:%5\n")
					.arg(i, 3, 10, QLatin1Char('0')).arg(i / 256).arg(i % 256)
					.arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0'))
					.toUtf8();
		members += "member: " + dn + '\n';
	}
	ldif += "\ndn: cn=" + GroupName.toUtf8() + ",ou=Rooms,dc=talvo,dc=test\nobjectClass: groupOfNames\ncn: " +
			GroupName.toUtf8() + '\n' + members;
	return ldif;
}

struct Figures
{
	QList<double> refreshes;
	QList<double> expansions;
};

double milliseconds(const QElapsedTimer& timer)
{
	return double(timer.nsecsElapsed()) / 1e6;
}

// One run on a new directory: the root refresh, then the expansion of the location that holds the 300.
bool measureRun(LdapConfiguration& configuration, bool containerStructure, Figures& figures)
{
	LdapNetworkObjectDirectory directory(configuration, nullptr);
	const NetworkObject root(NetworkObject::Type::Root);

	QElapsedTimer timer;
	timer.start();
	directory.fetchObjects(root);
	figures.refreshes.append(milliseconds(timer));

	const auto locations = directory.objects(root);
	const auto location = std::find_if(locations.cbegin(), locations.cend(), [&](const NetworkObject& object) {
		return containerStructure ? object.directoryAddress() == ContainerDn : object.name() == GroupName;
	});
	if (location == locations.cend())
	{
		fprintf(stderr, "the location of the %d computers is missing\n", Computers);
		return false;
	}

	timer.restart();
	directory.fetchObjects(*location);
	figures.expansions.append(milliseconds(timer));

	const auto count = directory.objects(*location).size();
	if (count != Computers)
	{
		fprintf(stderr, "expanded to %lld computers instead of %d\n", qlonglong(count), Computers);
		return false;
	}
	return true;
}

void print(const char* mode, const Figures& figures)
{
	const auto mean = [](const QList<double>& values) {
		double sum = 0;
		for (const auto value : values)
		{
			sum += value;
		}
		return sum / double(values.size());
	};
	printf("%-20s expansion of %d computers: %8.2f ms mean, %8.2f ms fastest; root refresh: %6.2f ms mean, %6.2f ms fastest\n",
		   mode, Computers, mean(figures.expansions), *std::min_element(figures.expansions.cbegin(), figures.expansions.cend()),
		   mean(figures.refreshes), *std::min_element(figures.refreshes.cbegin(), figures.refreshes.cend()));
}

}


int main(int argc, char** argv)
{
	ConfigurationTestEnvironment environment;
	qputenv("TALVO_LOG_LEVEL", "crit");
	qputenv("LDAPNOINIT", "1");
	TalvoCore::setupApplicationParameters();
	QCoreApplication application(argc, argv);
	environment.setUp();

	TalvoCore core(&application, TalvoCore::Component::Master, QStringLiteral("Benchmark"));
	TalvoCore::config().setLogToStdErr(false);

	TestCertificates certificates;
	if (certificates.create() == false)
	{
		fprintf(stderr, "%s\n", certificates.error().constData());
		return 1;
	}
	Slapd slapd(certificates);
	slapd.addEntries(generatedEntries());
	if (slapd.start() == false)
	{
		fprintf(stderr, "%s\n", slapd.error().constData());
		return 1;
	}

	LdapConfiguration configuration(&TalvoCore::config());
	auto& config = TalvoCore::config();
	config.setValue(QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"), Group);
	config.setValue(QStringLiteral("ServerPort"), slapd.port(), Group);
	config.setValue(QStringLiteral("BaseDN"), BaseDn, Group);
	config.setValue(QStringLiteral("ComputerTree"), QStringLiteral("ou=Computers"), Group);
	config.setValue(QStringLiteral("ComputerHostNameAttribute"), QStringLiteral("ipHostNumber"), Group);
	config.setValue(QStringLiteral("ComputerMacAddressAttribute"), QStringLiteral("macAddress"), Group);

	// flat: the computer groups are the locations; no computers filter, so no search of all computers
	config.setValue(QStringLiteral("ComputerGroupTree"), QStringLiteral("ou=Rooms"), Group);
	config.setValue(QStringLiteral("GroupMemberAttribute"), QStringLiteral("member"), Group);
	Figures flat;
	for (int run = 0; run < Runs; ++run)
	{
		if (measureRun(configuration, false, flat) == false)
		{
			return 1;
		}
	}

	config.setValue(QStringLiteral("ComputerLocationsByContainer"), true, Group);
	config.setValue(QStringLiteral("MapContainerStructureToLocations"), true, Group);
	config.setValue(QStringLiteral("LocationNameAttribute"), QStringLiteral("ou"), Group);
	config.setValue(QStringLiteral("ComputerContainersFilter"), QStringLiteral("(objectClass=organizationalUnit)"), Group);
	config.setValue(QStringLiteral("ComputersFilter"), QStringLiteral("(objectClass=device)"), Group);
	Figures containers;
	for (int run = 0; run < Runs; ++run)
	{
		if (measureRun(configuration, true, containers) == false)
		{
			return 1;
		}
	}

	printf("%d runs each, a new directory (and LDAP connection) per run, slapd on 127.0.0.1\n", Runs);
	print("flat, by group", flat);
	print("container structure", containers);
	return 0;
}
