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
mkdir -p "$run/etc/Quessa Ixo" "$run/home" "$run/logs" "$run/keys/private/classroom" "$run/keys/public/classroom"

echo "classroom directory: $run"
echo "making a key pair for this run..."
openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out "$run/keys/private/classroom/key"
chmod 0600 "$run/keys/private/classroom/key"
openssl pkey -in "$run/keys/private/classroom/key" -pubout -out "$run/keys/public/classroom/key"

cat > "$run/etc/Quessa Ixo/Lumeno.conf" <<EOF
[Authentication]
Method=1
PrivateKeyBaseDir=$run/keys/private
PublicKeyBaseDir=$run/keys/public

[VncServer]
Plugin={f626f759-7691-45c0-bd4a-37171d98d219}

[Logging]
LogFileDirectory=$run/logs
LogToStdErr=false
EOF

export XDG_CONFIG_DIRS="$run/etc"
export XDG_CONFIG_HOME="$run/home/.config"
export XDG_DATA_HOME="$run/home/.local/share"
export HOME="$run/home"
export QT_QPA_PLATFORM=offscreen
unset TALVO_SESSION_ID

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
TALVO_AUTH_KEY_NAME=classroom "$bin/talvo-classroom-console" 127.0.0.1 || status=$?

echo
echo "logs: $run/logs"
if [ $keep -eq 1 ]; then
	echo "talvo-service keeps running (pid $service); stop it with: kill -TERM $service"
	echo "connect again with: XDG_CONFIG_DIRS='$run/etc' HOME='$run/home' TALVO_AUTH_KEY_NAME=classroom $bin/talvo-classroom-console 127.0.0.1"
else
	echo "stopping talvo-service..."
fi
exit $status
