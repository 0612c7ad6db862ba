#!/usr/bin/env bash
# Installs what is needed, builds talvo and shows the teacher's view of a classroom on this machine:
# four talvo-servers (the offscreen VNC server, each screen in a colour of its own) stand for the
# students' computers PC-01 to PC-04 of "Room 101", and talvo-master watches them on an Xvfb display
# of its own with a key pair made for this run. Once the four screens show as thumbnails, the view is
# saved as build/teacher-view.png. Everything of the run lives in one directory (configuration, keys,
# logs), so the machine's own configuration is left alone.
#
#   scripts/classroom.sh          run, save the picture, stop
#   scripts/classroom.sh --keep   leave servers, display and console running; the script says how to stop them
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = "--keep" ] && keep=1

"$top/scripts/build.sh" talvo-product

bin="$top/build/bin"
picture="$top/build/teacher-view.png"
students=4
colours=("#c0392b" "#27ae60" "#2960d9" "#e6a100")
# the four servers listen on these ports plus their session ids 1 to 4
server_port=11100
vnc_port=11200
worker_port=11300
# how long the console may take until all four screens show, in tenths of a second
wait_steps=600

for session in $(seq 1 $students); do
	for base in $server_port $vnc_port $worker_port; do
		port=$((base + session))
		if ss -Hltn "sport = :$port" | grep -q LISTEN; then
			echo "port $port is in use (is another talvo-server running?); stop it first" >&2
			exit 1
		fi
	done
done

run=$(mktemp -d /tmp/talvo-classroom.XXXXXX)
chmod 0700 "$run"
mkdir -p "$run/etc/Quessa Ixo" "$run/home/config" "$run/tmp" "$run/runtime" "$run/logs"
chmod 0700 "$run/runtime"
echo "classroom directory: $run"

export XDG_CONFIG_DIRS="$run/etc"
export XDG_CONFIG_HOME="$run/home/.config"
export XDG_DATA_HOME="$run/home/.local/share"
export HOME="$run/home"
# before the log directory is set, the programs log into the temporary directory
export TMPDIR="$run/tmp"
export XDG_RUNTIME_DIR="$run/runtime"
export QT_QPA_PLATFORM=offscreen
unset TALVO_SESSION_ID DISPLAY WAYLAND_DISPLAY

pids=()
stop_all()
{
	for pid in "${pids[@]}"; do
		kill -TERM "$pid" 2> /dev/null || true
	done
	for pid in "${pids[@]}"; do
		wait "$pid" 2> /dev/null || true
	done
}
if [ $keep -eq 0 ]; then
	trap stop_all EXIT
fi

# talvo-cli writes the system configuration, which XDG_CONFIG_DIRS places in the directory given
cli()
{
	local config=$1
	shift
	if ! XDG_CONFIG_DIRS="$config" "$bin/talvo-cli" "$@" > "$run/logs/cli-output.txt" 2>&1; then
		echo "talvo-cli $* failed:" >&2
		cat "$run/logs/cli-output.txt" >&2
		exit 1
	fi
}

# the settings every program of the run shares, as an administrator would write them
echo "writing the run's configuration with talvo-cli config set..."
common_settings()
{
	local config=$1 logs=$2
	cli "$config" config set Logging/LogFileDirectory "$logs"
	cli "$config" config set Logging/LogToStdErr false
	cli "$config" config set Authentication/Method 1
	cli "$config" config set Authentication/PrivateKeyBaseDir "$run/keys/private"
	cli "$config" config set Authentication/PublicKeyBaseDir "$run/keys/public"
	cli "$config" config set Network/TalvoServerPort $server_port
	cli "$config" config set Network/VncServerPort $vnc_port
	cli "$config" config set Network/FeatureWorkerManagerPort $worker_port
}
common_settings "$run/etc" "$run/logs"
cli "$run/etc" config set Directories/UserConfiguration "$run/home/config"

echo "making a key pair for this run with talvo-cli keypairs create..."
cli "$run/etc" keypairs create classroom

# one configuration per student computer: one session each, the offscreen VNC server in its colour
for session in $(seq 1 $students); do
	config="$run/students/$session/etc"
	mkdir -p "$config/Quessa Ixo" "$run/students/$session/logs"
	common_settings "$config" "$run/students/$session/logs"
	cli "$config" config set Service/MultiSession true
	cli "$config" config set Service/HideTrayIcon true
	cli "$config" config set VncServer/Plugin "{f626f759-7691-45c0-bd4a-37171d98d219}"
	cli "$config" config set OffscreenVncServer/BackgroundColor "${colours[$((session - 1))]}"
done

echo "adding Room 101 and its computers with talvo-cli networkobjects..."
cli "$run/etc" networkobjects add location "Room 101"
for session in $(seq 1 $students); do
	cli "$run/etc" networkobjects add computer "PC-0$session" "127.0.0.1:$((server_port + session))" "" "Room 101"
done
XDG_CONFIG_DIRS="$run/etc" "$bin/talvo-cli" networkobjects list

# the teacher watches the whole room: its computers are checked in the teacher's personal settings
cli "$run/etc" config get LocalDirectory/NetworkObjects
python3 - "$run/logs/cli-output.txt" "$run/home/config/TalvoMaster.json" <<'EOF'
import json, sys
objects = json.loads(open(sys.argv[1]).read())
rooms = [o for o in objects if o.get("Name") == "Room 101" and o.get("Type") == 2]
computers = [o["Uid"] for o in objects if rooms and o.get("ParentUid") == rooms[0]["Uid"]]
if len(computers) != 4:
    sys.exit("Room 101 does not hold the four computers: " + json.dumps(objects))
settings = {"UI": {"CheckedNetworkObjects": {"JsonStoreArray": [rooms[0]["Uid"]] + computers}, "MonitoringScreenSize": 240}}
json.dump(settings, open(sys.argv[2], "w"), indent=4)
EOF
python3 - "$run/home/config/TalvoMaster.json" <<'EOF'
import json, sys
checked = json.load(open(sys.argv[1]))["UI"]["CheckedNetworkObjects"]["JsonStoreArray"]
print("checked in TalvoMaster.json: Room 101 and %d computers" % (len(checked) - 1))
EOF

for session in $(seq 1 $students); do
	XDG_CONFIG_DIRS="$run/students/$session/etc" TALVO_SESSION_ID=$session \
		"$bin/talvo-server" > "$run/students/$session/logs/server-output.txt" 2>&1 &
	pids+=($!)
done

echo "waiting for the four talvo-servers on ports $((server_port + 1)) to $((server_port + students))..."
for session in $(seq 1 $students); do
	port=$((server_port + session))
	for _ in $(seq 1 100); do
		if ss -Hltn "sport = :$port" | grep -q LISTEN; then
			break
		fi
		sleep 0.1
	done
	if ! ss -Hltn "sport = :$port" | grep -q LISTEN; then
		echo "talvo-server of PC-0$session does not listen on port $port; its logs:" >&2
		cat "$run/students/$session/logs/"* >&2
		exit 1
	fi
done

# the teacher's screen: an X display of the run's own, its number written to a file
Xvfb -displayfd 3 -nolisten tcp -screen 0 1440x900x24 3> "$run/display" 2> "$run/logs/xvfb-output.txt" &
pids+=($!)
for _ in $(seq 1 100); do
	[ -s "$run/display" ] && break
	sleep 0.1
done
if ! [ -s "$run/display" ]; then
	echo "Xvfb did not start:" >&2
	cat "$run/logs/xvfb-output.txt" >&2
	exit 1
fi
display=":$(cat "$run/display")"

echo "starting talvo-master on display $display..."
DISPLAY=$display QT_QPA_PLATFORM=xcb TALVO_AUTH_KEY_NAME=classroom \
	"$bin/talvo-master" > "$run/logs/master-output.txt" 2>&1 &
master=$!
pids+=("$master")

# the pixels of one colour on the screen, with the small deviations that JPEG thumbnails bring
colour_pixels()
{
	convert "$run/screen.png" -fuzz 8% -fill black +opaque "$1" -fill white -opaque "$1" \
		-colorspace gray -format "%[fx:int(mean*w*h+0.5)]" info:
}

# a thumbnail of 240 pixels' width shows a 640x480 screen as 240x180; the label takes a little
minimum_pixels=$((200 * 150))
shown=0
for _ in $(seq 1 $wait_steps); do
	if ! kill -0 "$master" 2> /dev/null; then
		break
	fi
	if DISPLAY=$display import -window root "$run/screen.png" 2> /dev/null; then
		shown=1
		for colour in "${colours[@]}"; do
			if [ "$(colour_pixels "$colour")" -lt $minimum_pixels ]; then
				shown=0
				break
			fi
		done
		[ $shown -eq 1 ] && break
	fi
	sleep 0.1
done

if [ $shown -eq 0 ]; then
	echo "the teacher's view does not show the four computers; the logs:" >&2
	for log in "$run/logs/"* "$run/students/"*/logs/*; do
		echo "== $log" >&2
		tail -n 30 "$log" >&2
	done
	exit 1
fi

cp "$run/screen.png" "$picture"
echo "the teacher's view shows PC-01 to PC-04: $picture"
echo "logs: $run/logs and $run/students/*/logs"
if [ $keep -eq 1 ]; then
	echo "servers, display and console keep running; stop them with: kill -TERM ${pids[*]}"
	echo "look at the display with: DISPLAY=$display import -window root shot.png"
else
	echo "stopping talvo-master, the display and the servers..."
fi
