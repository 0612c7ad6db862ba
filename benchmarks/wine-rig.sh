# The set-up the benchmarks that run under Wine share, sourced by their run.sh after setting top: a work
# folder, a Wine prefix of its own, an Xvfb at 24 bits, and OpenSSL's legacy provider (VNC authentication's
# DES), all taken down on exit.
#   wine_rig_begin NAME     the work folder ($work) and the prefix's environment; deps is the Windows prefix
#   wine_rig_display WxH    an Xvfb of that size as DISPLAY, replacing the one before; the prefix at first use
#   wine_rig_openssl        the legacy provider's settings for the programs under Wine

wine_rig_end()
{
	timeout 30 wineserver -k >/dev/null 2>&1 || true
	if [ -n "${xvfb:-}" ]; then
		kill "$xvfb" 2>/dev/null || true
	fi
	rm -rf "$work"
}

wine_rig_begin()
{
	deps=${TALVO_WIN64_DEPS_PREFIX:-$top/build-win64-deps}
	work=$(mktemp -d "${TMPDIR:-/tmp}/talvo-$1.XXXXXX")
	xvfb=
	export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
	unset WINEPATH
	trap wine_rig_end EXIT
}

wine_rig_display()
{
	if [ -n "$xvfb" ]; then
		timeout 30 wineserver -k >/dev/null 2>&1 || true
		timeout 30 wineserver -w >/dev/null 2>&1 || true
		kill "$xvfb"
		wait "$xvfb" 2>/dev/null || true
	fi
	rm -f "$work/display"
	Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1x24" 3>"$work/display" >/dev/null 2>&1 &
	xvfb=$!
	for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
	export DISPLAY=":$(head -n 1 "$work/display")"
	if [ ! -d "$WINEPREFIX" ]; then
		timeout 300 wineboot -i >/dev/null 2>&1
		timeout 300 wineserver -w
	fi
}

wine_rig_openssl()
{
	OPENSSL_MODULES="Z:$deps/lib/ossl-modules"
	OPENSSL_CONF="Z:$top/cmake/win64/openssl-legacy.cnf"
	export OPENSSL_MODULES=${OPENSSL_MODULES//\//\\} OPENSSL_CONF=${OPENSSL_CONF//\//\\}
}
