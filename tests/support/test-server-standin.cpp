// Stands in for talvo-server under the service: records its start and its stop in a directory and
// waits for SIGTERM (or, when asked, ignores it until it is killed, or ends at once with an exit code).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

std::string variable(const char* name)
{
	const char* value = std::getenv(name);
	return value ? value : "";
}

bool writeRecord(const std::string& directory, const std::string& kind)
{
	const auto name = directory + "/" + kind + "-" + std::to_string(::getpid());
	const auto temporary = name + ".tmp";
	{
		std::ofstream file(temporary);
		file << "pid=" << ::getpid() << "\n"
			 << "TALVO_SESSION_ID=" << variable("TALVO_SESSION_ID") << "\n"
			 << "XDG_SESSION_ID=" << variable("XDG_SESSION_ID") << "\n"
			 << "DISPLAY=" << variable("DISPLAY") << "\n";
		if (file.good() == false)
		{
			return false;
		}
	}
	// the test reads a record only once it is complete
	return std::rename(temporary.c_str(), name.c_str()) == 0;
}

}


int main()
{
	const auto directory = variable("TALVO_TEST_STANDIN_DIR");
	if (directory.empty())
	{
		std::fprintf(stderr, "test-server-standin: TALVO_TEST_STANDIN_DIR is not set\n");
		return 1;
	}

	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGTERM);

	const auto ignoreTerminate = variable("TALVO_TEST_STANDIN_IGNORE_TERM") == "1";
	if (ignoreTerminate)
	{
		std::signal(SIGTERM, SIG_IGN);
	}
	else
	{
		sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
	}

	if (writeRecord(directory, "started") == false)
	{
		return 1;
	}

	// a server that cannot serve
	const auto exitCode = variable("TALVO_TEST_STANDIN_EXIT_CODE");
	if (exitCode.empty() == false)
	{
		return std::atoi(exitCode.c_str());
	}

	if (ignoreTerminate)
	{
		while (true)
		{
			::pause();
		}
	}

	int signalNumber = 0;
	sigwait(&stopSignals, &signalNumber);

	return writeRecord(directory, "stopped") ? 0 : 1;
}
