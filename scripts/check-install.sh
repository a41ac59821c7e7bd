#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a configured build directory, unpacks it into
# a scratch root and checks it there as the desktop and a user would meet it.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/release}
app_id=org.orvanedec.Orvanedec

scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

fail() {
  echo "check-install: $*" >&2
  exit 1
}

echo "-- package"
rm -f "$build"/orvanedec_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$build"/orvanedec_*.deb)
dpkg-deb -f "$deb" Package Version Maintainer Depends Recommends Description
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6widgets6* && $depends == *libc6* ]] || fail "dependencies not from the linked libraries: $depends"
[[ -n $(dpkg-deb -f "$deb" Description) && -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no description or maintainer"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share

echo "-- desktop entry and metainfo"
desktop=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
grep -qx "Icon=$app_id" "$desktop" || fail "desktop entry names another icon"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -x $root/usr/bin/$exec_program ]] || fail "desktop entry starts $exec_program, which is not installed"

echo "-- icons and manual pages"
icons=$share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/$app_id.svg" || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$app_id.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "no ${size}x${size} icon: $(file "$png")"
done
for page in orvanedec orvanedec-cli; do
  manual=$(ls "$share"/man/man1/"$page".1* 2>/dev/null) || fail "no manual page for $page"
  if command -v man >/dev/null; then
    warnings=$(man --warnings -l "$manual" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "manual page $page: $warnings"
  fi
done

[[ -n $(find "$root/usr/lib" -name 'liborvanedec_receiver.so') ]] || fail "the receive window's module is not installed"
[[ -n $(find "$root/usr/lib" -name 'liborvanedec_features.so') ]] || fail "the history's module is not installed"
[[ -n $(find "$root/usr/lib" -name 'liborvanedec_history_window.so') ]] || fail "the History window's module is not installed"
[[ -n $(find "$root/usr/lib" -name 'liborvanedec_sharing.so') ]] || fail "the sharing and passes module is not installed"
[[ -n $(find "$root/usr/lib" -name 'liborvanedec_ui_main.so') ]] || fail "the seed's windows' library is not installed"
[[ -n $(find "$root/usr/lib" -name 'liborvanedec_station.so') ]] || fail "the station settings' module is not installed"
[[ -n $(find "$root/usr/lib" -name 'liborvanedec_soundinput.so') ]] || fail "the command line's sound input module is not installed"
unit=$root/usr/lib/systemd/user/orvanedec-station.service
[[ -f $unit ]] || fail "the station's systemd user unit is not installed"
grep -q '^ExecStart=orvanedec-cli station$' "$unit" || fail "the station's unit does not start orvanedec-cli station"

echo "-- orvanedec-cli --version"
version=$("$root/usr/bin/orvanedec-cli" --version)
echo "$version"
[[ $version =~ ^orvanedec\ [0-9]+\.[0-9]+ ]] || fail "unexpected version line: $version"

echo "-- orvanedec-cli listen --input list"
# No sound server here: the module loads from the library directory and finds no input.
inputs=$(env -i HOME="$scratch" PULSE_SERVER=unix:/nonexistent/orvanedec "$root/usr/bin/orvanedec-cli" listen --input list 2>&1 || true)
[[ $inputs != *"could not be loaded"* ]] || fail "the sound input module did not load: $inputs"
echo "$inputs" | tail -n 1

echo "-- orvanedec from a program directory it cannot write"
# Root writes anywhere, so as root the program runs as nobody; anyone else
# runs it from a program directory made read-only.
home=$scratch/home
mkdir -p "$home/runtime"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  if ! id nobody >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
    echo "SKIPPED: running as root, and no user nobody or no setpriv to run the program unprivileged"
    exit 0
  fi
  chown -R nobody:nogroup "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$root/usr/bin"
fi
chmod 700 "$home/runtime"
printf 'HI HI 4F 52 56 41 4E 45 20 31 00 3C 01 7E C4 5E 80 F2 8E 9C 98 93 9B 96 8A 14 02\r\n' >"$home/paste.txt"
printf 'HI HI 4F 52 56 41 4E 45 20 31 00 3C 01 7E C4 5E 80 F2 8E 9C 98 93 9B 96 8A 14 03\r\n' >>"$home/paste.txt"
chmod a+r "$home/paste.txt"
saved=$(cd "$home" && "${as_user[@]}" env -i HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
  PATH=/usr/bin:/bin "$root/usr/bin/orvanedec" --save-all "$home/paste.txt") || fail "orvanedec --save-all failed: $saved"
echo "$saved"
[[ $saved =~ ^Saved\ as\ \ (orvanecw[0-9_-]+_all\.txt)$ ]] || fail "no \"Saved as\" in: $saved"
report=$home/Documents/orvanedec/${BASH_REMATCH[1]}
grep -q 'Solar Current' "$report" || fail "the report is not in $home/Documents/orvanedec"
compgen -G "$home/Documents/orvanedec/orvanecw*_log.txt" >/dev/null || fail "no paste log in the user's directory"
[[ -z $(find "$root/usr/bin" -name 'orvanecw*') ]] || fail "files written beside the program"
echo "paste log and report in Documents/orvanedec"
# The decode was stored by the history module, loaded from the library directory.
[[ -f $home/.local/share/orvanedec/history.sqlite ]] || fail "the decode was not stored: the history module did not load"
echo "decode stored in .local/share/orvanedec/history.sqlite"
echo "-- installed package checked"
