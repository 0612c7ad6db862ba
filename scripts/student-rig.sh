#!/bin/bash
# Starts one student computer on this machine by hand, as the screen lock tests do: a talvo-server in a
# network namespace of its own (on a bridge of the run, in a /24 of 198.18.0.0/15 no interface uses), the real Linux platform
# plugin, an Xvfb display as the student's screen and a stand-in loginctl naming root the session's
# user. Prints the talvo-cli commands that lock and unlock it; Ctrl-C removes everything again.
# Run as root from the top of a built checkout.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"

if [ "$(id -u)" -ne 0 ]; then
	echo "run as root: the rig makes a network namespace" >&2
	exit 1
fi
for program in talvo-server talvo-worker talvo-cli input-freeze-helper plugins/screenguard.so; do
	if [ ! -e "$bin/$program" ]; then
		echo "$bin/$program is missing: build first (scripts/build.sh)" >&2
		exit 1
	fi
done

run=$(mktemp -d /tmp/talvo-rig.XXXXXX)
bridge="tvrig$$"
namespace="talvo-rig-$$-0"
host_end="tvh$(( $$ % 100000 ))s0"
student_end="tvs$(( $$ % 100000 ))s0"
port=11100

display=90
while [ -e "/tmp/.X11-unix/X$display" ]; do
	display=$((display + 1))
done

cleanup()
{
	[ -n "${server:-}" ] && kill -TERM "$server" 2> /dev/null && wait "$server" 2> /dev/null || true
	[ -n "${xvfb:-}" ] && kill -TERM "$xvfb" 2> /dev/null && wait "$xvfb" 2> /dev/null || true
	ip netns delete "$namespace" 2> /dev/null || true
	ip link delete "$bridge" 2> /dev/null || true
	echo "removed the namespace and the bridge; logs stay in $run/logs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$run/etc/Quessa Ixo" "$run/home" "$run/logs" "$run/bin" "$run/keys/private/teachers" "$run/keys/public/teachers"
openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$run/keys/private/teachers/key"
chmod 0600 "$run/keys/private/teachers/key"
openssl pkey -in "$run/keys/private/teachers/key" -pubout -out "$run/keys/public/teachers/key"

export XDG_CONFIG_DIRS="$run/etc"
export XDG_CONFIG_HOME="$run/home/.config"
export HOME="$run/home"
export QT_QPA_PLATFORM=offscreen
for setting in "Logging/LogFileDirectory $run/logs" "Logging/LogLevel 5" "Authentication/Method 1" \
	"Authentication/PrivateKeyBaseDir $run/keys/private" "Authentication/PublicKeyBaseDir $run/keys/public" \
	"VncServer/Plugin {f626f759-7691-45c0-bd4a-37171d98d219}"; do
	# shellcheck disable=SC2086
	"$bin/talvo-cli" config set $setting > /dev/null
done

# the session as logind would describe it: c7, root's, active on seat0
cat > "$run/bin/loginctl" << 'EOF'
#!/bin/sh
value=no
for argument; do
	case "$argument" in
	list-sessions|show-seat|show-session) command=$argument ;;
	--value) value=yes ;;
	esac
done
case "$command" in
list-sessions) echo "c7 0 root seat0 -" ;;
show-seat) echo "c7" ;;
show-session)
	if [ $value = yes ]; then echo "c7"; exit 0; fi
	printf 'Id=c7\nName=root\nUser=0\nType=x11\nClass=user\nState=active\nSeat=seat0\nDisplay=%s\nActive=yes\nRemote=no\nRemoteHost=\nTimestampMonotonic=1\n' "$DISPLAY" ;;
*) exit 1 ;;
esac
EOF
chmod 0755 "$run/bin/loginctl"

# the tests' runs take their networks under the same lock
exec 9> /run/talvo-rig.lock
flock 9
used=$(ip -o -4 address show)
base=
for i in $(seq 0 511); do
	subnet=$(( ($$ + i) % 512 ))
	candidate="198.$((18 + subnet / 256)).$((subnet % 256))."
	if ! grep -qF " inet $candidate" <<< "$used"; then
		base=$candidate
		break
	fi
done
if [ -z "$base" ]; then
	echo "every network of 198.18.0.0/15 is in use" >&2
	exit 1
fi
address="${base}10"
ip link add "$bridge" type bridge
ip address add "${base}1/24" dev "$bridge"
ip link set "$bridge" up
exec 9>&-
ip netns add "$namespace"
ip link add "$host_end" type veth peer name "$student_end" netns "$namespace"
ip link set "$host_end" master "$bridge" up
ip netns exec "$namespace" ip address add "$address/24" dev "$student_end"
ip netns exec "$namespace" ip link set "$student_end" up
ip netns exec "$namespace" ip link set lo up

Xvfb ":$display" -nolisten tcp -screen 0 1024x768x24 > "$run/logs/xvfb-output.txt" 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
	[ -S "/tmp/.X11-unix/X$display" ] && break
	sleep 0.1
done
# the namespace reaches the display through this file, not through the abstract socket
if [ ! -S "/tmp/.X11-unix/X$display" ]; then
	echo "Xvfb did not open /tmp/.X11-unix/X$display" >&2
	exit 1
fi

env PATH="$run/bin:$PATH" DISPLAY=":$display" XDG_SESSION_ID=c7 QT_QPA_PLATFORM=xcb \
	TALVO_INPUT_FREEZE_RUNTIME_DIR="$run/input-freeze" \
	ip netns exec "$namespace" "$bin/talvo-server" > "$run/logs/server-output.txt" 2>&1 &
server=$!

for _ in $(seq 1 100); do
	ip netns exec "$namespace" ss -Hltn "sport = :$port" | grep -q LISTEN && break
	if ! kill -0 "$server" 2> /dev/null; then
		echo "talvo-server ended early:" >&2
		cat "$run/logs/server-output.txt" >&2
		exit 1
	fi
	sleep 0.1
done

cli="XDG_CONFIG_DIRS='$run/etc' HOME='$run/home' QT_QPA_PLATFORM=offscreen $bin/talvo-cli"
echo "student $address (talvo-server pid $server) shows its screen on display :$display"
echo "lock it:      $cli feature start $address ScreenGuard"
echo "unlock it:    $cli feature stop $address ScreenGuard"
echo "its screen:   DISPLAY=:$display import -window root screen.png"
echo "server log:   $run/logs/Lumeno Server.log"
echo "Ctrl-C ends the student"
wait "$server"
