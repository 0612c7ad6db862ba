// A viewer made of LibVNCClient that types: it connects with VNC authentication, sends each key event
// of its arguments with SendKeyEvent and leaves. The Windows tests run it from the Linux build, so that
// what the integrated server injects is checked against key events as a real viewer library sends them.
// Usage: ivnc-rfb-keys HOST PORT PASSWORD [KEYSYM:DOWN]...   (KEYSYM in hexadecimal, DOWN 1 or 0)
// Prints "connected WIDTHxHEIGHT" after the handshake and "sent N" at the end; exits 1 on a failure.
#include <rfb/rfbclient.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int ReadTimeoutSeconds = 60;
constexpr int ConnectTimeoutSeconds = 60;
constexpr int DrainBoundMs = 60000;

const void* const PasswordTag = &PasswordTag;

char* password(rfbClient* client)
{
	// the library frees the text it is given
	return strdup(static_cast<const char*>(rfbClientGetClientData(client, const_cast<void*>(PasswordTag))));
}

struct KeyEvent
{
	uint32_t keysym;
	bool down;
};

bool parseKey(const char* text, KeyEvent& event)
{
	char* end = nullptr;
	const unsigned long keysym = std::strtoul(text, &end, 16);
	if (end == text || *end != ':' || (end[1] != '0' && end[1] != '1') || end[2] != 0) {
		return false;
	}
	event.keysym = uint32_t(keysym);
	event.down = end[1] == '1';
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: ivnc-rfb-keys HOST PORT PASSWORD [KEYSYM:DOWN]...\n");
		return 2;
	}
	std::vector<KeyEvent> events;
	for (int index = 4; index < argc; ++index) {
		KeyEvent event{};
		if (parseKey(argv[index], event) == false) {
			std::fprintf(stderr, "ivnc-rfb-keys: not a key event: %s\n", argv[index]);
			return 2;
		}
		events.push_back(event);
	}
	std::string secret = argv[3];

	rfbClient* client = rfbGetClient(8, 3, 4);
	free(client->serverHost);
	client->serverHost = strdup(argv[1]);
	client->serverPort = std::atoi(argv[2]);
	client->GetPassword = password;
	client->connectTimeout = ConnectTimeoutSeconds;
	client->readTimeout = ReadTimeoutSeconds;
	client->canHandleNewFBSize = FALSE;
	rfbClientSetClientData(client, const_cast<void*>(PasswordTag), secret.data());
	if (rfbInitClient(client, nullptr, nullptr) == FALSE) {
		// the library has freed the client
		std::fprintf(stderr, "ivnc-rfb-keys: no connection to %s:%s\n", argv[1], argv[2]);
		return 1;
	}
	std::printf("connected %dx%d\n", client->width, client->height);
	std::fflush(stdout);

	int sent = 0;
	for (const auto& event : events) {
		if (SendKeyEvent(client, event.keysym, event.down ? TRUE : FALSE) == FALSE) {
			break;
		}
		++sent;
	}
	// The server ends the connection once it has read everything: leaving at once, with the server's
	// updates unread, would reset the connection and could drop keys it has not read yet.
	shutdown(client->sock, SHUT_WR);
	pollfd readable{client->sock, POLLIN, 0};
	char discard[4096];
	while (poll(&readable, 1, DrainBoundMs) > 0 && read(client->sock, discard, sizeof(discard)) > 0) {
	}
	std::printf("sent %d\n", sent);
	std::fflush(stdout);
	free(client->frameBuffer);
	client->frameBuffer = nullptr;
	rfbClientCleanup(client);
	return sent == int(events.size()) ? 0 : 1;
}
