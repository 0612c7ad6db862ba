#!/usr/bin/env bash
# Installs what is needed, builds talvo and runs a classroom on this machine: talvo-service keeps a
# talvo-server running with the offscreen VNC server (a virtual screen), and a console connects to it
# with a key pair made for this run and prints what it saw. Everything of the run lives in one
# directory (configuration, keys, logs), so the machine's own configuration is left alone.
#
#   scripts/classroom.sh          run, print, stop
#   scripts/classroom.sh --keep   leave talvo-service running; the script says how to stop it
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = "--keep" ] && keep=1

"$top/scripts/build.sh"

bin="$top/build/bin"

for port in 11100 11200 11300; do
	if ss -Hltn "sport = :$port" | grep -q LISTEN; then
		echo "port $port is in use (is another talvo-server running?); stop it first" >&2
		exit 1
	fi
done
run=$(mktemp -d /tmp/talvo-classroom.XXXXXX)
chmod 0700 "$run"
mkdir -p "$run/etc/Quessa Ixo" "$run/home" "$run/tmp" "$run/logs"

echo "classroom directory: $run"

export XDG_CONFIG_DIRS="$run/etc"
export XDG_CONFIG_HOME="$run/home/.config"
export XDG_DATA_HOME="$run/home/.local/share"
export HOME="$run/home"
# before the log directory is set, the programs log into the temporary directory
export TMPDIR="$run/tmp"
export QT_QPA_PLATFORM=offscreen
unset TALVO_SESSION_ID

# the run's configuration, written as an administrator would: talvo-cli stores it in the system
# configuration, which XDG_CONFIG_DIRS places in the run's directory
echo "writing the run's configuration with talvo-cli config set..."
config_set()
{
	if ! "$bin/talvo-cli" config set "$@" > "$run/logs/config-output.txt" 2>&1; then
		echo "talvo-cli config set $1 failed:" >&2
		cat "$run/logs/config-output.txt" >&2
		exit 1
	fi
}
config_set Logging/LogFileDirectory "$run/logs"
config_set Logging/LogToStdErr false
config_set Authentication/Method 1
config_set Authentication/PrivateKeyBaseDir "$run/keys/private"
config_set Authentication/PublicKeyBaseDir "$run/keys/public"
config_set VncServer/Plugin "{f626f759-7691-45c0-bd4a-37171d98d219}"

# the key pair of this run, in the key directories just configured
echo "making a key pair for this run with talvo-cli keypairs create..."
if ! "$bin/talvo-cli" keypairs create classroom > "$run/logs/keypairs-output.txt" 2>&1; then
	echo "talvo-cli keypairs create failed:" >&2
	cat "$run/logs/keypairs-output.txt" >&2
	exit 1
fi

# the classroom's location and its one computer, in the local directory the console reads
echo "adding the location and the computer with talvo-cli networkobjects..."
networkobjects()
{
	if ! "$bin/talvo-cli" networkobjects "$@" > "$run/logs/networkobjects-output.txt" 2>&1; then
		echo "talvo-cli networkobjects $1 failed:" >&2
		cat "$run/logs/networkobjects-output.txt" >&2
		exit 1
	fi
}
networkobjects add location "Room 01"
networkobjects add computer "Teacher PC" 127.0.0.1 "" "Room 01"
"$bin/talvo-cli" networkobjects list

"$bin/talvo-service" > "$run/logs/service-output.txt" 2>&1 &
service=$!

stop_service()
{
	if kill -0 "$service" 2> /dev/null; then
		kill -TERM "$service"
		wait "$service" || true
	fi
}

if [ $keep -eq 0 ]; then
	trap stop_service EXIT
fi

echo "talvo-service started (pid $service); waiting for talvo-server on port 11100..."
for _ in $(seq 1 100); do
	if ss -Hltn 'sport = :11100' | grep -q LISTEN; then
		break
	fi
	if ! kill -0 "$service" 2> /dev/null; then
		echo "talvo-service ended early; its output:" >&2
		cat "$run/logs/service-output.txt" >&2
		exit 1
	fi
	sleep 0.1
done

status=0
TALVO_AUTH_KEY_NAME=classroom "$bin/talvo-classroom-console" || status=$?

echo
echo "logs: $run/logs"
if [ $keep -eq 1 ]; then
	echo "talvo-service keeps running (pid $service); stop it with: kill -TERM $service"
	echo "connect again with: XDG_CONFIG_DIRS='$run/etc' HOME='$run/home' TALVO_AUTH_KEY_NAME=classroom $bin/talvo-classroom-console"
else
	echo "stopping talvo-service..."
fi
exit $status
