#!/usr/bin/env bash
# Installs every Debian package that building and testing talvo needs.
# Idempotent: quiet and quick when everything is present already.
set -euo pipefail

packages=(
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-httpserver-dev qt6-websockets-dev
  libssl-dev libvncserver-dev libjpeg62-turbo-dev libturbojpeg0-dev zlib1g-dev liblzo2-dev libpng-dev
  libldap-dev libomnithread4-dev libomniorb4-dev libpipewire-0.3-dev pipewire-bin libpam0g-dev
  cmake ninja-build ccache clang g++ pkg-config xvfb x11vnc tigervnc-standalone-server tigervnc-tools
  tigervnc-viewer vncsnapshot slapd ldap-utils imagemagick x11-apps openssl python3 iproute2 iputils-ping procps
  libx11-dev libxext-dev libxtst6 curl xclip xdotool
  dbus-daemon wireplumber gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-pipewire python3-dbus python3-gi
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 nasm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "slapd slapd/no_configuration boolean true" | debconf-set-selections
# another process may hold the dpkg lock for a while: wait for it, a bounded number of times
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in $(seq 1 20); do
  if apt-get -o DPkg::Lock::Timeout=30 update -qq 2>"$log" &&
     apt-get -o DPkg::Lock::Timeout=30 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>>"$log"; then
    exit 0
  fi
  grep -q "Could not get lock" "$log" || break
  echo "install-deps: the package database is busy, trying again ($attempt/20)" >&2
  sleep 5
done
cat "$log" >&2
echo "install-deps: installing ${missing[*]} failed" >&2
exit 1
