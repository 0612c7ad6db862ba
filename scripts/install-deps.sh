#!/usr/bin/env bash
# Installs every Debian package that building and testing talvo needs.
# Idempotent: quiet and quick when everything is present already.
set -euo pipefail

packages=(
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-httpserver-dev qt6-websockets-dev
  libssl-dev libvncserver-dev libjpeg62-turbo-dev libturbojpeg0-dev zlib1g-dev liblzo2-dev libpng-dev
  libldap-dev libomnithread4-dev libomniorb4-dev libpipewire-0.3-dev pipewire-bin libpam0g-dev
  cmake ninja-build ccache clang g++ pkg-config xvfb x11vnc tigervnc-standalone-server tigervnc-tools
  tigervnc-viewer vncsnapshot slapd ldap-utils imagemagick x11-apps openssl python3 iproute2 iputils-ping
  libx11-dev libxext-dev libxtst6 curl xclip
  dbus-daemon wireplumber gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-pipewire python3-dbus python3-gi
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
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
