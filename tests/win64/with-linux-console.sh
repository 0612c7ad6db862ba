#!/usr/bin/env bash
# Runs a command (a Windows test under Wine) beside a teacher's console of the Linux build: the
# talvo-console-driver of build/ (TALVO_LINUX_BUILD_DIR) with the Linux platform plugin, which connects to
# computers the command names and authenticates with a key the command gives.
#
# The command finds a folder for its requests in TALVO_LINUX_CONSOLE_EXCHANGE (a Z: path). A request is a
# file "request" (written under another name, then renamed) of lines "key=NAME", "computer=HOST:PORT" and
# "timeout=MS", with the private key beside it in "NAME.pem". The console's run is answered in "result"
# (renamed into place as well): "exit=CODE", then what the driver printed. The command removes "result"
# before its next request. Exits with the command's exit code, or 1 when the console cannot be set up.
# Usage: with-linux-console.sh COMMAND...
set -uo pipefail

readonly PollInterval=0.1
readonly DriverBound=120

linux_build=${TALVO_LINUX_BUILD_DIR:-}
driver="$linux_build/tests/bin/talvo-console-driver"
platform="$linux_build/tests/bin/plugins/linux-platform.so"
if [ -z "$linux_build" ] || [ ! -x "$driver" ] || [ ! -f "$platform" ]; then
	echo "with-linux-console: no Linux talvo-console-driver and linux-platform plugin in '$linux_build/tests/bin': build the Linux tree (scripts/build.sh talvo-console-driver linux-platform) and set TALVO_LINUX_BUILD_DIR" >&2
	exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/linux-console.XXXXXX")
pid=
cleanup()
{
	if [ -n "$pid" ]; then
		kill "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	fi
	rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

exchange="$work/exchange"
console="$work/console"
mkdir -p "$exchange" "$console/etc/Quessa Ixo" "$console/home" "$console/tmp" "$console/runtime" "$console/logs" \
	"$console/programs/plugins" "$console/keys/private"
chmod 700 "$console/runtime" "$console/keys"
cp "$driver" "$console/programs/" || exit 1
ln -s "$platform" "$console/programs/plugins/linux-platform.so" || exit 1

# answers one request; the key goes to the console's own key folder, readable by its owner only
serve()
{
	local name computer timeout
	name=$(sed -n 's/^key=//p' "$exchange/request")
	computer=$(sed -n 's/^computer=//p' "$exchange/request")
	timeout=$(sed -n 's/^timeout=//p' "$exchange/request")
	rm -f "$exchange/request"
	{
		if ! [[ "$name" =~ ^[A-Za-z0-9_-]+$ ]] || [ -z "$computer" ] || ! [[ "$timeout" =~ ^[0-9]+$ ]] ||
			[ ! -f "$exchange/$name.pem" ]; then
			echo "exit=2"
			echo "with-linux-console: a request needs key=NAME (letters, digits, - and _), computer= and timeout=, and NAME.pem beside it"
		else
			rm -rf "$console/keys/private/"*
			mkdir -p "$console/keys/private/$name"
			install -m 600 "$exchange/$name.pem" "$console/keys/private/$name/key"
			cat >"$console/etc/Quessa Ixo/Lumeno.conf" <<-EOF
				[Authentication]
				Method=1
				PrivateKeyBaseDir=$console/keys/private
				[Logging]
				LogFileDirectory=$console/logs
			EOF
			local output status
			output=$(cd "$console" && env -u TALVO_LOG_LEVEL -u TALVO_SESSION_ID -u DISPLAY -u WAYLAND_DISPLAY \
				XDG_CONFIG_DIRS="$console/etc" XDG_CONFIG_HOME="$console/home/.config" \
				XDG_DATA_HOME="$console/home/.local/share" HOME="$console/home" TMPDIR="$console/tmp" \
				XDG_RUNTIME_DIR="$console/runtime" QT_QPA_PLATFORM=offscreen TALVO_AUTH_KEY_NAME="$name" \
				timeout "$DriverBound" "$console/programs/talvo-console-driver" --timeout "$timeout" \
				--computer "$computer" 2>&1)
			status=$?
			echo "exit=$status"
			printf '%s\n' "$output"
		fi
	} >"$exchange/result.part"
	mv "$exchange/result.part" "$exchange/result"
}

TALVO_LINUX_CONSOLE_EXCHANGE="Z:${exchange//\//\\}" "$@" &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
	if [ -f "$exchange/request" ]; then
		serve
	fi
	sleep "$PollInterval"
done
wait "$pid"
status=$?
pid=
exit $status
