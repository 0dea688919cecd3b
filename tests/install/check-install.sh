#!/usr/bin/env bash
# make install into a temporary root: the files the README names are there, the installed
# recorder runs from its own folder (information dictionary and resources found beside it), and
# the systemd unit passes systemd-analyze verify. Exit 77: skipped.
set -euo pipefail
build="$1"
root=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$root" "$home"' EXIT

DESTDIR="$root" cmake --install "$build" --prefix /usr/local >/dev/null

expected=(
  usr/local/bin/trovix
  usr/local/bin/trovix-record
  usr/local/lib/trovix/trovix
  usr/local/lib/trovix/trovix-record
  usr/local/lib/trovix/trovix-gl-probe
  usr/local/lib/trovix/Info.plist
  usr/local/lib/trovix/Resources/Localizable.strings
  usr/local/lib/trovix/Resources/HelveticaNeue-Regular.sdff
  usr/local/lib/trovix/Resources/fonts/fonts.conf
  usr/local/share/applications/trovix.desktop
  usr/local/lib/systemd/system/trovix-record.service
)
for file in "${expected[@]}"; do
  [ -e "$root/$file" ] || [ -L "$root/$file" ] || { echo "missing: $file"; exit 1; }
done
[ "$(readlink "$root/usr/local/bin/trovix-record")" = /usr/local/lib/trovix/trovix-record ] ||
  { echo "bin/trovix-record does not point at the private folder"; exit 1; }
grep -q '^Exec=/usr/local/bin/trovix$' "$root/usr/local/share/applications/trovix.desktop" ||
  { echo "the desktop entry does not start /usr/local/bin/trovix"; exit 1; }

# The installed recorder records from its own folder.
output=$(timeout -s INT 8 "$root/usr/local/lib/trovix/trovix-record" --home "$home" \
  --camera test --audio none --gps none --renderer software --segment-seconds 1 2>&1 || true)
echo "$output" | grep -q '^stopped: [1-9][0-9]* segments written' ||
  { echo "the installed recorder did not record:"; echo "$output"; exit 1; }

unit="$root/usr/local/lib/systemd/system/trovix-record.service"
grep -q '^Restart=on-failure$' "$unit" || { echo "the unit does not restart on failure"; exit 1; }
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit is not verified"
  exit 77
fi
# Verified with its command where this root holds it (the unit names the final path).
sed "s|^ExecStart=/usr/local/bin/trovix-record|ExecStart=$root/usr/local/lib/trovix/trovix-record|" \
  "$unit" > "$root/trovix-record.service"
systemd-analyze verify "$root/trovix-record.service"
echo "install layout, installed recorder and unit verified"
