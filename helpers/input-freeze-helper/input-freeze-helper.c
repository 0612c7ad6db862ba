/* Grabs or releases every local evdev input device on request of the one client process it serves. */
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <linux/input.h>

#define RUNTIME_DIRECTORY "/run/talvo"
#define SOCKET_NAME "input-freeze.sock"
/* Lets the tests use a directory of their own; the service never sets it. */
#define RUNTIME_DIRECTORY_VARIABLE "TALVO_INPUT_FREEZE_RUNTIME_DIR"

#define LISTEN_BACKLOG 5
#define SELECT_TIMEOUT_SECONDS 1
#define REQUEST_BUFFER_SIZE 16
#define DEVICE_DIRECTORY "/dev/input"
#define DEVICE_PREFIX "event"
#define DEVICE_PATH_SIZE 4096

static int allowedPid = 0;
static volatile sig_atomic_t running = 1;
static int* grabbedFds = NULL;
static int grabbedCount = 0;
static int blocked = 0;



static void stopHandler(int signalNumber)
{
	(void) signalNumber;
	running = 0;
}



static int isDeviceEntry(const struct dirent* entry)
{
	return strncmp(entry->d_name, DEVICE_PREFIX, strlen(DEVICE_PREFIX)) == 0;
}



static void grabAllDevices(void)
{
	DIR* directory = opendir(DEVICE_DIRECTORY);
	if (directory == NULL)
	{
		return;
	}

	size_t count = 0;
	struct dirent* entry;
	while ((entry = readdir(directory)) != NULL)
	{
		if (isDeviceEntry(entry))
		{
			++count;
		}
	}

	if (count == 0)
	{
		closedir(directory);
		return;
	}

	grabbedFds = calloc(count, sizeof(int));
	if (grabbedFds == NULL)
	{
		closedir(directory);
		return;
	}

	rewinddir(directory);

	size_t kept = 0;
	while ((entry = readdir(directory)) != NULL && kept < count)
	{
		if (isDeviceEntry(entry) == 0)
		{
			continue;
		}

		char path[DEVICE_PATH_SIZE];
		const int length = snprintf(path, sizeof(path), DEVICE_DIRECTORY "/%s", entry->d_name);
		if (length < 0 || (size_t) length >= sizeof(path))
		{
			continue;
		}

		const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
		if (fd < 0)
		{
			continue;
		}

		if (ioctl(fd, EVIOCGRAB, 1) != 0)
		{
			close(fd);
			continue;
		}

		grabbedFds[kept++] = fd;
	}

	closedir(directory);

	grabbedCount = (int) kept;
	blocked = grabbedCount > 0;
	if (blocked == 0)
	{
		free(grabbedFds);
		grabbedFds = NULL;
	}
}



static void releaseAllDevices(void)
{
	for (int i = 0; i < grabbedCount; ++i)
	{
		ioctl(grabbedFds[i], EVIOCGRAB, 0);
		close(grabbedFds[i]);
	}

	free(grabbedFds);
	grabbedFds = NULL;
	grabbedCount = 0;
	blocked = 0;
}



static int requestIs(const char* request, size_t length, const char* expected)
{
	/* a request with a zero byte inside must not pass for the text before it */
	return length == strlen(expected) && memcmp(request, expected, length) == 0;
}



static void reply(int connection, const char* text)
{
	const ssize_t written = write(connection, text, strlen(text));
	(void) written;
}



static void serveConnection(int connection)
{
	struct ucred credentials;
	socklen_t credentialsLength = sizeof(credentials);
	if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &credentialsLength) != 0 ||
		credentialsLength != sizeof(credentials) || credentials.pid != allowedPid)
	{
		return;
	}

	char request[REQUEST_BUFFER_SIZE];
	memset(request, 0, sizeof(request));
	const ssize_t received = read(connection, request, sizeof(request) - 1);
	if (received <= 0)
	{
		return;
	}

	size_t length = (size_t) received;
	if (request[length - 1] == '\n')
	{
		request[--length] = 0;
	}

	if (requestIs(request, length, "block"))
	{
		if (blocked == 0)
		{
			grabAllDevices();
		}
		reply(connection, blocked ? "ok\n" : "err\n");
	}
	else if (requestIs(request, length, "unblock"))
	{
		if (blocked)
		{
			releaseAllDevices();
		}
		reply(connection, "ok\n");
	}
	else
	{
		reply(connection, "err\n");
	}
}



/* Opens the run-time directory without following a symbolic link and makes sure nobody but root
   can change what lies in it, so that the socket created there cannot be redirected. */
static int openRuntimeDirectory(const char* path)
{
	if (mkdir(path, 0700) != 0 && errno != EEXIST)
	{
		perror("mkdir");
	}

	const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
	{
		if (errno == ELOOP || errno == ENOTDIR)
		{
			fprintf(stderr, "input-freeze-helper: '%s' is a symbolic link or no directory\n", path);
		}
		else
		{
			fprintf(stderr, "input-freeze-helper: cannot open '%s': %s\n", path, strerror(errno));
		}
		return -1;
	}

	struct stat status;
	if (fstat(fd, &status) != 0)
	{
		perror("fstat");
		close(fd);
		return -1;
	}

	if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
	{
		fprintf(stderr, "input-freeze-helper: '%s' is not owned by root or writable by others\n", path);
		close(fd);
		return -1;
	}

	return fd;
}



/* Whether something accepts connections at the socket, reached relative to the current directory,
   which is the checked run-time directory; a helper that has ended leaves a socket nobody accepts on. */
static int isSocketServed(void)
{
	const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (probe < 0)
	{
		perror("socket");
		/* when in doubt the socket stays */
		return 1;
	}

	struct sockaddr_un address;
	memset(&address, 0, sizeof(address));
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, SOCKET_NAME, sizeof(address.sun_path) - 1);

	const int connected = connect(probe, (const struct sockaddr*) &address, sizeof(address));
	const int error = errno;
	close(probe);

	return connected == 0 || (error != ECONNREFUSED && error != ENOENT);
}



/* A leftover socket is removed; a served socket and anything else at the socket path are left alone
   and refused. Runs with the run-time directory as the current directory. */
static int removeStaleSocket(int directoryFd, const char* path)
{
	struct stat status;
	if (fstatat(directoryFd, SOCKET_NAME, &status, AT_SYMLINK_NOFOLLOW) != 0)
	{
		if (errno == ENOENT)
		{
			return 0;
		}
		perror("fstatat");
		return -1;
	}

	if (S_ISLNK(status.st_mode))
	{
		fprintf(stderr, "input-freeze-helper: '%s/" SOCKET_NAME "' is a symbolic link\n", path);
		return -1;
	}

	if (S_ISSOCK(status.st_mode) == 0)
	{
		fprintf(stderr, "input-freeze-helper: '%s/" SOCKET_NAME "' is no socket\n", path);
		return -1;
	}

	/* a helper still listening there serves its own client: taking its socket would leave that
	   client unable to release what it blocked */
	if (isSocketServed() != 0)
	{
		fprintf(stderr, "input-freeze-helper: '%s/" SOCKET_NAME "' is served by a running helper\n", path);
		return -1;
	}

	if (unlinkat(directoryFd, SOCKET_NAME, 0) != 0)
	{
		perror("unlink");
		return -1;
	}

	return 0;
}



/* Removes the socket at the end only while it is still the one this process created. */
static void removeOwnSocket(int directoryFd, const struct stat* created)
{
	struct stat status;
	if (fstatat(directoryFd, SOCKET_NAME, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
		S_ISSOCK(status.st_mode) && status.st_dev == created->st_dev && status.st_ino == created->st_ino)
	{
		unlinkat(directoryFd, SOCKET_NAME, 0);
	}
}



static int parsePid(const char* text)
{
	char* end = NULL;
	errno = 0;
	const long value = strtol(text, &end, 10);
	if (end == text || *end != 0 || errno != 0 || value <= 0 || value > 0x7fffffffL)
	{
		return 0;
	}

	return (int) value;
}



static int clientIsGone(void)
{
	return kill(allowedPid, 0) != 0 && errno == ESRCH;
}



int main(int argc, char** argv)
{
	if (geteuid() != 0)
	{
		fprintf(stderr, "input-freeze-helper: not running as root (euid=%d)\n", (int) geteuid());
		return 1;
	}

	if (argc > 1)
	{
		allowedPid = parsePid(argv[1]);
		if (allowedPid == 0)
		{
			fprintf(stderr, "input-freeze-helper: invalid PID argument '%s'\n", argv[1]);
		}
	}

	if (allowedPid == 0)
	{
		fprintf(stderr, "input-freeze-helper: missing PID argument\n");
		return 1;
	}

	const char* runtimeDirectory = getenv(RUNTIME_DIRECTORY_VARIABLE);
	if (runtimeDirectory == NULL || runtimeDirectory[0] != '/')
	{
		runtimeDirectory = RUNTIME_DIRECTORY;
	}

	signal(SIGPIPE, SIG_IGN);

	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = stopHandler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;
	sigaction(SIGTERM, &action, NULL);
	sigaction(SIGINT, &action, NULL);

	const int directoryFd = openRuntimeDirectory(runtimeDirectory);
	if (directoryFd < 0)
	{
		return 1;
	}

	const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (listenFd < 0)
	{
		perror("socket");
		return 1;
	}

	struct sockaddr_un address;
	memset(&address, 0, sizeof(address));
	address.sun_family = AF_UNIX;
	strncpy(address.sun_path, SOCKET_NAME, sizeof(address.sun_path) - 1);

	/* binding relative to the checked directory keeps the directory from being swapped meanwhile;
	   the mask gives the socket its mode 0660 from the start */
	if (fchdir(directoryFd) != 0 || removeStaleSocket(directoryFd, runtimeDirectory) != 0)
	{
		close(listenFd);
		return 1;
	}

	const mode_t previousMask = umask(0117);
	const int bound = bind(listenFd, (const struct sockaddr*) &address, sizeof(address));
	umask(previousMask);
	if (bound != 0)
	{
		perror("bind");
		close(listenFd);
		return 1;
	}

	struct stat created;
	memset(&created, 0, sizeof(created));
	if (fstatat(directoryFd, SOCKET_NAME, &created, AT_SYMLINK_NOFOLLOW) != 0 || listen(listenFd, LISTEN_BACKLOG) != 0)
	{
		perror("listen");
		removeOwnSocket(directoryFd, &created);
		close(listenFd);
		return 1;
	}

	while (running)
	{
		fd_set readable;
		FD_ZERO(&readable);
		FD_SET(listenFd, &readable);
		struct timeval timeout = {SELECT_TIMEOUT_SECONDS, 0};

		const int result = select(listenFd + 1, &readable, NULL, NULL, &timeout);
		if (result < 0)
		{
			if (errno == EINTR)
			{
				continue;
			}
			perror("select");
			break;
		}

		if (result > 0 && FD_ISSET(listenFd, &readable))
		{
			const int connection = accept4(listenFd, NULL, NULL, SOCK_CLOEXEC);
			if (connection >= 0)
			{
				serveConnection(connection);
				close(connection);
			}
		}

		/* input grabbed for a client that no longer exists would stay frozen for good */
		if (clientIsGone())
		{
			fprintf(stderr, "input-freeze-helper: client %d has ended, stopping\n", allowedPid);
			running = 0;
		}
	}

	if (blocked)
	{
		releaseAllDevices();
	}

	close(listenFd);
	removeOwnSocket(directoryFd, &created);
	close(directoryFd);

	return 0;
}
