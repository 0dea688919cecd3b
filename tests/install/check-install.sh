#!/usr/bin/env bash
# make install into a temporary root with the prefix /usr: the files the README names are there, the installed
# recorder runs from its own folder (information dictionary and resources found beside it), and
# the systemd unit passes systemd-analyze verify. Exit 77: skipped.
set -euo pipefail
build="$1"
root=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$root" "$home"' EXIT

# Installed as an image or package root is: under a scratch root, with the prefix /usr.
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

expected=(
  usr/bin/trovix
  usr/bin/trovix-record
  usr/bin/trovix-verify
  usr/lib/trovix/trovix-verify
  usr/bin/trovix-fleet
  usr/lib/trovix/trovix-fleet
  usr/lib/trovix/trovix
  usr/lib/trovix/trovix-record
  usr/lib/trovix/trovix-gl-probe
  usr/lib/trovix/Info.plist
  usr/lib/trovix/Resources/Localizable.strings
  usr/lib/trovix/Resources/HelveticaNeue-Regular.sdff
  usr/lib/trovix/Resources/fonts/fonts.conf
  usr/share/applications/trovix.desktop
  usr/lib/systemd/system/trovix-record.service
)
for file in "${expected[@]}"; do
  [ -e "$root/$file" ] || [ -L "$root/$file" ] || { echo "missing: $file"; exit 1; }
done
for program in trovix trovix-record trovix-verify trovix-fleet; do
  [ "$(readlink -f "$root/usr/bin/$program")" = "$(readlink -f "$root/usr/lib/trovix/$program")" ] ||
    { echo "bin/$program does not lead to the private folder within the root"; exit 1; }
done
grep -q '^Exec=/usr/bin/trovix$' "$root/usr/share/applications/trovix.desktop" ||
  { echo "the desktop entry does not start /usr/bin/trovix"; exit 1; }
if grep -l /usr/local "$root/usr/share/applications/trovix.desktop" \
  "$root/usr/lib/systemd/system/trovix-record.service"; then
  echo "the files above name /usr/local, not the install prefix"
  exit 1
fi

# The installed recorder records, started through its command link.
output=$(timeout -s INT 8 "$root/usr/bin/trovix-record" --home "$home" \
  --camera test --audio none --gps none --renderer software --segment-seconds 1 2>&1 || true)
echo "$output" | grep -q '^stopped: [1-9][0-9]* segments written' ||
  { echo "the installed recorder did not record:"; echo "$output"; exit 1; }

unit="$root/usr/lib/systemd/system/trovix-record.service"
grep -q '^Restart=on-failure$' "$unit" || { echo "the unit does not restart on failure"; exit 1; }
grep -q '^ExecStart=/usr/bin/trovix-record ' "$unit" ||
  { echo "the unit does not start /usr/bin/trovix-record"; exit 1; }
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit is not verified"
  exit 77
fi
# Verified with its command where this root holds it (the unit names the final path).
sed "s|^ExecStart=/usr/bin/trovix-record|ExecStart=$root/usr/lib/trovix/trovix-record|" \
  "$unit" > "$root/trovix-record.service"
systemd-analyze verify "$root/trovix-record.service"
echo "install layout, installed recorder and unit verified"
