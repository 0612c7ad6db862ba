#!/usr/bin/env bash
# Checks every .exe and .dll below a folder: each must be a PE32+ image for x86-64 whose imported DLLs are
# Windows' own (Wine's DLLs and the API set names stand for them), the dependency prefix's or the build's own. Prints one line
# per offence and exits with 1 when there is any.
# Usage: check-binaries.sh FOLDER PREFIX_BIN [OWN_FOLDER...]
set -uo pipefail

if [ $# -lt 2 ]; then
	echo "usage: $0 FOLDER PREFIX_BIN [OWN_FOLDER...]" >&2
	exit 2
fi
folder=$1
prefix_bin=$2
shift 2
own_folders=("$folder" "$@")
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
windows_dlls=${WINE_DLL_DIRECTORY:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}

if [ ! -d "$windows_dlls" ]; then
	echo "no Windows DLLs to compare with in $windows_dlls" >&2
	exit 2
fi

# DLL names compare without case, as Windows loads them
known=$(
	{
		find "$windows_dlls" "$prefix_bin" -maxdepth 1 -iname '*.dll' -printf '%f\n'
		for own in "${own_folders[@]}"; do
			find "$own" -iname '*.dll' -printf '%f\n'
		done
	} | tr '[:upper:]' '[:lower:]' | sort -u
)

offences=0
checked=0
while IFS= read -r -d '' binary; do
	checked=$((checked + 1))
	headers=$("$objdump" -p "$binary" 2>/dev/null)
	if ! grep -q '^Magic[[:space:]]*020b' <<<"$headers" || ! grep -qi 'file format pei-x86-64' <<<"$headers"; then
		echo "$binary: not a PE32+ image for x86-64"
		offences=$((offences + 1))
		continue
	fi
	while IFS= read -r dll; do
		# API sets are names of Windows itself, resolved by its loader
		if [[ "${dll,,}" == api-ms-win-* || "${dll,,}" == ext-ms-win-* ]]; then
			continue
		fi
		if ! grep -qxF "$(tr '[:upper:]' '[:lower:]' <<<"$dll")" <<<"$known"; then
			echo "$binary: imports $dll, which is neither Windows', the prefix's nor ours"
			offences=$((offences + 1))
		fi
	done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

if [ "$checked" -eq 0 ]; then
	echo "no .exe or .dll below $folder"
	exit 1
fi
echo "$checked binaries checked, $offences offences"
[ "$offences" -eq 0 ]
