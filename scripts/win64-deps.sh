#!/usr/bin/env bash
# Provides build-win64-deps/, the x86_64-w64-mingw32 prefix the Windows build compiles and links against:
# Qt (Core Gui Widgets Network Concurrent Test Xml, the windows platform plugin), OpenSSL,
# LibVNCServer/LibVNCClient, libjpeg-turbo, LZO and omnithread (its Win32 threads), all as DLLs
# cross-built from Debian 12's source packages, with zlib and the GCC runtime DLLs taken from Debian's
# mingw-w64 packages.
#
# A packed prefix talvo-win64-deps-*.tar.xz with its .sha256 in ../shared/toolchains is unpacked instead
# of building, when its sum holds and it holds exactly the versions below; one whose sum does not hold
# is refused. A pack that holds some of the versions below and no others is unpacked and the components
# it lacks are built from source; packs of other versions are passed over and the prefix is built from
# source. What a former run built or unpacked already is not done again.
#
# Usage: scripts/win64-deps.sh [--plan]
#   --plan  tells what would be done and changes nothing
# Environment: TALVO_WIN64_DEPS_PREFIX (the prefix, default build-win64-deps in the checkout),
#   TALVO_WIN64_DEPS_PACKS (where packed prefixes lie, default ../shared/toolchains beside the checkout),
#   TALVO_WIN64_DEPS_JOBS (compile jobs of a build from source, default: the number of processors).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${TALVO_WIN64_DEPS_PREFIX:-$top/build-win64-deps}
packs=${TALVO_WIN64_DEPS_PACKS:-$top/../shared/toolchains}
jobs=${TALVO_WIN64_DEPS_JOBS:-$(nproc)}
plan=0

for argument in "$@"; do
	case "$argument" in
	--plan) plan=1 ;;
	*)
		echo "usage: $0 [--plan]" >&2
		exit 2
		;;
	esac
done

# The components and versions this checkout builds against, in build order; a prefix records the
# ones it holds in share/talvo-win64-deps/VERSIONS in the same form.
components=(
	"zlib 1.2.13"
	"gcc-mingw-w64 12.2.0"
	"mingw-w64 10.0.0"
	"openssl 3.0.20"
	"libjpeg-turbo 2.1.5"
	"lzo 2.10"
	"libvncserver 0.9.14"
	"qt 6.4.2"
	"omnithread 4.2.5"
)

# Debian 12's packages the components come from: source packages with the exact version built, and
# for the DLLs copied from the system, the binary packages that must be installed in that version.
declare -A debian_source=(
	[openssl]="openssl=3.0.20-1~deb12u2"
	[libjpeg-turbo]="libjpeg-turbo=1:2.1.5-2"
	[lzo]="lzo2=2.10-2"
	[libvncserver]="libvncserver=0.9.14+dfsg-1+deb12u2"
	[qt]="qt6-base=6.4.2+dfsg-10"
	[omnithread]="omniorb-dfsg=4.2.5+ds1-1.1"
)
declare -A debian_binary=(
	[zlib]="libz-mingw-w64-dev=1.2.13+dfsg-1"
	[gcc-mingw-w64]="gcc-mingw-w64-x86-64-posix-runtime=12.2.0-14+deb12u1+25.2+b1"
	[mingw-w64]="mingw-w64-x86-64-dev=10.0.0-3"
)

record_directory=share/talvo-win64-deps
versions_file="$prefix/$record_directory/VERSIONS"

say()
{
	echo "win64-deps: $*"
}

fail()
{
	echo "win64-deps: $*" >&2
	exit 1
}

wanted_versions()
{
	printf '%s\n' "${components[@]}" | sort
}

# the recorded lines of a prefix, one per component, sorted
recorded_versions()
{
	[ -f "$1" ] && sort -u "$1" | sed '/^$/d' || true
}

# 0 when every line of the first list (stdin) is in the second ($1)
is_subset()
{
	local missing
	missing=$(comm -23 - <(printf '%s\n' "$1" | sed '/^$/d'))
	[ -z "$missing" ]
}

prefix_state()
{
	local recorded
	recorded=$(recorded_versions "$versions_file")
	if [ "$recorded" = "$(wanted_versions)" ]; then
		echo complete
	elif [ -z "$recorded" ] && [ ! -e "$prefix" ]; then
		echo absent
	elif [ -n "$recorded" ] && printf '%s\n' "$recorded" | is_subset "$(wanted_versions)"; then
		echo partial
	else
		echo foreign
	fi
}

# Finds the newest pack whose sum holds and whose versions are ours, else the newest that holds some of
# ours and no others; refuses (exit 1) a pack whose sum does not hold. Prints its path, or nothing when
# none fits.
find_pack()
{
	[ -d "$packs" ] || return 0
	local pack part=
	while IFS= read -r pack; do
		[ -n "$pack" ] || continue
		local name=${pack##*/}
		if [ ! -f "$pack.sha256" ]; then
			say "passing over $name: there is no $name.sha256 beside it" >&2
			continue
		fi
		local expected actual
		expected=$(awk 'NR == 1 { print $1 }' "$pack.sha256")
		actual=$(sha256sum "$pack" | awk '{ print $1 }')
		if [ "$actual" != "$expected" ]; then
			fail "refusing $pack: its SHA-256 is $actual, but $name.sha256 says ${expected:-nothing}"
		fi
		local versions
		if ! versions=$(tar -xJOf "$pack" "./$record_directory/VERSIONS" 2>/dev/null | sort -u | sed '/^$/d'); then
			say "passing over $name: it records no versions" >&2
			continue
		fi
		if [ "$versions" != "$(wanted_versions)" ]; then
			if printf '%s\n' "$versions" | is_subset "$(wanted_versions)"; then
				[ -n "$part" ] || part=$pack
				continue
			fi
			say "passing over $name: its versions ($(printf '%s' "$versions" | tr '\n' ',' | sed 's/,/, /g')) are not this checkout's" >&2
			continue
		fi
		echo "$pack"
		return 0
	done < <(find "$packs" -maxdepth 1 -name 'talvo-win64-deps-*.tar.xz' | sort -r)
	[ -z "$part" ] || echo "$part"
}

pack_versions()
{
	tar -xJOf "$1" "./$record_directory/VERSIONS" | sort -u | sed '/^$/d'
}

unpack()
{
	local pack=$1
	local unpacked="$prefix.unpacking"
	rm -rf "$unpacked"
	mkdir -p "$unpacked"
	local started=$SECONDS
	tar -C "$unpacked" -xJf "$pack"
	# a prefix of other versions goes only once the new one is complete
	rm -rf "$prefix"
	mv "$unpacked" "$prefix"
	say "unpacked ${pack##*/} into $prefix in $((SECONDS - started)) s"
}

# --- building from source ---------------------------------------------------------------------------

work="$prefix.work"
toolchain="$prefix/share/cmake/mingw-w64-x86_64.cmake"

ensure_root()
{
	[ "$(id -u)" -eq 0 ] || fail "building the prefix from source needs root (Debian's source packages and build packages)"
}

ensure_packages()
{
	local missing=()
	local package
	for package in "$@"; do
		dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	say "installing ${missing[*]}"
	DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
		"${missing[@]}" >/dev/null
}

ensure_source_lists()
{
	local list=/etc/apt/sources.list.d/talvo-debian-src.sources
	if apt-cache showsrc openssl 2>/dev/null | grep -q '^Package:'; then
		return 0
	fi
	say "adding Debian 12's source package lists ($list)"
	cat >"$list" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
	apt-get -o DPkg::Lock::Timeout=300 update -qq
}

# Unpacks (with Debian's patches) the source package of a component; prints its folder.
fetch_source()
{
	local component=$1
	local package=${debian_source[$component]%%=*}
	local version=${debian_source[$component]#*=}
	local upstream=${version#*:}
	upstream=${upstream%-*}
	local folder="$work/src/$package-$upstream"
	if [ ! -d "$folder" ]; then
		mkdir -p "$work/src"
		# one package per call: a download that fails must not leave the others unpacked
		(cd "$work/src" && apt-get source -qq "${debian_source[$component]}" >"$work/logs/$component-source.log" 2>&1) ||
			fail "could not fetch the source of $component (${debian_source[$component]}), see $work/logs/$component-source.log"
	fi
	[ -d "$folder" ] || fail "the source of $component did not unpack into $folder"
	echo "$folder"
}

check_binary_package()
{
	local component=$1
	local package=${debian_binary[$component]%%=*}
	local version=${debian_binary[$component]#*=}
	local installed
	installed=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
	[ "$installed" = "$version" ] ||
		fail "$component comes from $package $version, but ${installed:-no version} of it is installed"
}

build_zlib()
{
	check_binary_package zlib
	cp /usr/x86_64-w64-mingw32/lib/zlib1.dll "$prefix/bin/"
}

build_gcc-mingw-w64()
{
	check_binary_package gcc-mingw-w64
	local library
	for library in libstdc++-6.dll libgcc_s_seh-1.dll; do
		cp "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/$library" "$prefix/bin/"
		# Debian's copies carry their debug information: 24 MB instead of 2
		x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/$library"
	done
}

build_mingw-w64()
{
	check_binary_package mingw-w64
	cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$prefix/bin/"
	x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/libwinpthread-1.dll"
}

build_openssl()
{
	local source
	source=$(fetch_source openssl)
	local build="$work/build/openssl"
	rm -rf "$build" && mkdir -p "$build"
	# lib, not the mingw64 target's lib64; no test programs (they would not run here)
	(cd "$build" && "$source/Configure" mingw64 --cross-compile-prefix=x86_64-w64-mingw32- \
		--prefix="$prefix" --libdir=lib shared no-tests &&
		make -j"$jobs" && make install_sw)
}

build_libjpeg-turbo()
{
	local source
	source=$(fetch_source libjpeg-turbo)
	local build="$work/build/libjpeg-turbo"
	rm -rf "$build"
	cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
		-DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=ON -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON
	ninja -C "$build" -j"$jobs"
	ninja -C "$build" install
}

build_lzo()
{
	local source
	source=$(fetch_source lzo)
	local build="$work/build/lzo"
	rm -rf "$build" && mkdir -p "$build"
	(cd "$build" && "$source/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --enable-shared --enable-static &&
		make -j"$jobs" && make install)
	# a libtool archive with absolute paths, of use to nobody here
	rm -f "$prefix/lib/liblzo2.la"
}

build_libvncserver()
{
	local source
	source=$(fetch_source libvncserver)
	local build="$work/build/libvncserver"
	rm -rf "$build"
	# shared (the default is static on Windows); native threads, not libwinpthread's
	cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
		-DWITH_ZLIB=ON -DWITH_LZO=ON -DWITH_JPEG=ON -DWITH_OPENSSL=ON \
		-DWITH_PNG=OFF -DWITH_SDL=OFF -DWITH_GTK=OFF -DWITH_LIBSSH2=OFF -DWITH_GNUTLS=OFF -DWITH_GCRYPT=OFF \
		-DWITH_SYSTEMD=OFF -DWITH_FFMPEG=OFF -DWITH_SASL=OFF -DWITH_EXAMPLES=OFF -DWITH_TESTS=OFF \
		-DWITH_THREADS=ON -DPREFER_WIN32THREADS=ON -DWITH_TIGHTVNC_FILETRANSFER=OFF
	ninja -C "$build" -j"$jobs"
	ninja -C "$build" install
	# the exported targets name the import libraries of the prefix by absolute path
	sed -i "s|$prefix/|\${_IMPORT_PREFIX}/|g" "$prefix/lib/cmake/LibVNCServer/LibVNCServerTargets.cmake"
}

build_qt()
{
	local source
	source=$(fetch_source qt)
	# Debian's source lacks the tablet headers of the windows platform plugin: Wine's headers serve (Debian 12's
	# libwine-dev has them one folder deeper than other builds of it), with a wintab.h of ours in front that
	# defines the macros Wine's version takes from Wine's own Windows headers
	local wine_headers
	for wine_headers in /usr/include/wine/windows /usr/include/wine/wine/windows; do
		[ -f "$wine_headers/wintab.h" ] && [ -f "$wine_headers/pktdef.h" ] && break
	done
	mkdir -p "$source/src/3rdparty/wintab"
	{ cp "$wine_headers/wintab.h" "$source/src/3rdparty/wintab/wine-wintab.h" &&
		cp "$wine_headers/pktdef.h" "$source/src/3rdparty/wintab/pktdef.h"; } ||
		fail "the tablet headers wintab.h and pktdef.h of libwine-dev are missing"
	cp "$top/cmake/win64/qt6-wintab.h" "$source/src/3rdparty/wintab/wintab.h"
	# the OpenGL tester of the windows platform plugin is built even with OpenGL off
	if ! patch -d "$source" -p1 -N --dry-run -s <"$top/cmake/win64/qt6-base-windows-without-opengl.patch" >/dev/null 2>&1; then
		patch -d "$source" -p1 -R --dry-run -s <"$top/cmake/win64/qt6-base-windows-without-opengl.patch" >/dev/null ||
			fail "the windows platform plugin's fix does not apply to $source"
	else
		patch -d "$source" -p1 -N -s <"$top/cmake/win64/qt6-base-windows-without-opengl.patch"
	fi
	local build="$work/build/qt"
	rm -rf "$build"
	# Debian's own Qt of the same version supplies the host tools (moc, rcc, uic); its CMake files lie in
	# the multiarch folder, where Qt does not look on its own
	cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
		-DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
		-DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
		-DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
		-DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_openssl=OFF
	ninja -C "$build" -j"$jobs"
	ninja -C "$build" install
	# Qt's toolchain file chain-loads the one it was configured with by absolute path: make it the
	# prefix's own, relative to the file, so that the prefix can be moved and packed
	sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../share/cmake/mingw-w64-x86_64.cmake")|' \
		"$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
}

build_omnithread()
{
	local source
	source=$(fetch_source omnithread)
	local build="$work/build/omnithread"
	rm -rf "$build" && mkdir -p "$build"
	# omniORB builds its Win32 threads with MSVC only: the two sources of the NT flavour by hand, with
	# the defines of omniORB's NT platform files; consumers of the headers need the same three
	local defines=(-D__x86__ -D__NT__ -D__OSVERSION__=4)
	x86_64-w64-mingw32-g++-posix -O2 -I"$source/include" "${defines[@]}" -shared \
		-o "$build/libomnithread-4.dll" "$source/src/lib/omnithread/nt.cc" "$source/src/lib/omnithread/threaddata.cc" \
		-Wl,--out-implib,"$build/libomnithread.dll.a"
	x86_64-w64-mingw32-strip --strip-unneeded "$build/libomnithread-4.dll"
	mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include/omnithread" "$prefix/include/omniORB4"
	cp "$build/libomnithread-4.dll" "$prefix/bin/"
	cp "$build/libomnithread.dll.a" "$prefix/lib/"
	# omnithread.h and what it includes, nothing else of omniORB
	cp "$source/include/omnithread.h" "$source/include/omniconfig.h" "$prefix/include/"
	cp "$source/include/omnithread/"*.h "$prefix/include/omnithread/"
	cp "$source/include/omniORB4/CORBA_sysdep.h" "$source/include/omniORB4/CORBA_sysdep_trad.h" \
		"$source/include/omniORB4/CORBA_sysdep_auto.h" "$source/include/omniORB4/local_config.h" \
		"$prefix/include/omniORB4/"
}

build_from_source()
{
	local to_build=("$@")
	ensure_root
	ensure_packages g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev nasm cmake ninja-build \
		dpkg-dev patch make libwine-dev qt6-base-dev qt6-base-dev-tools
	mkdir -p "$prefix/bin" "$prefix/share/cmake" "$prefix/$record_directory" "$work/logs"
	cp "$top/cmake/win64/mingw-w64-x86_64.cmake" "$toolchain"
	if [ ! -f "$prefix/$record_directory/RECIPE.md" ] && [ -f "$top/../shared/toolchains/win64-deps-recipe.md" ]; then
		cp "$top/../shared/toolchains/win64-deps-recipe.md" "$prefix/$record_directory/RECIPE.md"
	fi
	local needs_sources=0 entry
	for entry in "${to_build[@]}"; do
		[ -n "${debian_source[${entry%% *}]:-}" ] && needs_sources=1
	done
	[ $needs_sources -eq 1 ] && ensure_source_lists

	local count=${#to_build[@]} index=0
	for entry in "${to_build[@]}"; do
		index=$((index + 1))
		local component=${entry%% *}
		local log="$work/logs/$component.log"
		local started=$SECONDS
		say "[$index/$count] $entry: building (log: $log)"
		# a subshell outside any condition, so that its first failing step ends it
		set +e
		("build_$component") >"$log" 2>&1
		local status=$?
		set -e
		if [ $status -ne 0 ]; then
			tail -n 30 "$log" >&2
			fail "[$index/$count] $entry: the build failed after $((SECONDS - started)) s, see $log"
		fi
		echo "$entry" >>"$versions_file"
		say "[$index/$count] $entry: done in $((SECONDS - started)) s"
	done
	rm -rf "$work"
	say "built $prefix from source"
}

# --- what to do ---------------------------------------------------------------------------------------

state=$(prefix_state)
if [ "$state" = complete ]; then
	say "$prefix is up to date ($(wanted_versions | tr '\n' ',' | sed 's/,$//; s/,/, /g'))"
	exit 0
fi

# a fitting pack replaces whatever there is, a prefix built in part too: it is complete at once; a pack
# of some of the components replaces a prefix that lacks some of the pack's, and the rest is built
pack=$(find_pack)
recorded=
if [ -n "$pack" ]; then
	held=$(pack_versions "$pack")
	if [ "$held" = "$(wanted_versions)" ] || [ "$state" != partial ] ||
		! printf '%s\n' "$held" | is_subset "$(recorded_versions "$versions_file")"; then
		if [ $plan -eq 1 ]; then
			say "would unpack ${pack##*/} into $prefix"
		else
			unpack "$pack"
		fi
		[ "$held" = "$(wanted_versions)" ] && exit 0
		state=unpacked
		recorded=$held
	fi
fi

if [ "$state" = foreign ]; then
	if [ $plan -eq 1 ]; then
		say "would remove $prefix: it holds other versions"
	else
		say "removing $prefix: it holds other versions"
		rm -rf "$prefix" "$work"
	fi
	state=absent
fi

if [ "$state" != unpacked ]; then
	recorded=$(recorded_versions "$versions_file")
	[ "$state" = absent ] && recorded=
fi
to_build=()
for entry in "${components[@]}"; do
	if ! printf '%s\n' "$recorded" | grep -qxF "$entry"; then
		to_build+=("$entry")
	fi
done

if [ $plan -eq 1 ]; then
	for entry in "${to_build[@]}"; do
		say "would build $entry from source"
	done
	exit 0
fi

build_from_source "${to_build[@]}"
