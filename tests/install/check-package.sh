#!/usr/bin/env bash
# The Debian package `make deb` built from this build folder: named for the project's version,
# newer than the programs it was made from, depending on the package of every library the
# programs load and on the GStreamer plugins they use, lintian-clean; unpacked into a scratch
# root, it holds the programs on the PATH, the unit where systemd reads it and the documentation,
# and its recorder records there.
set -euo pipefail
build="$1"
package_dir="$2"
version="$3"
arch=$(dpkg --print-architecture)
deb="$package_dir/trovix_${version}_${arch}.deb"
root=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$root" "$home"' EXIT

[ -f "$deb" ] || { echo "no package $deb: make deb builds it"; exit 1; }
[ "$deb" -nt "$build/bin/trovix-record" ] ||
  { echo "$deb is older than $build/bin/trovix-record: make deb builds it again"; exit 1; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = trovix ] || { echo "the package is named $(field Package)"; exit 1; }
[ "$(field Version)" = "$version" ] ||
  { echo "the package's version $(field Version) is not the project's $version"; exit 1; }
[ "$(field Architecture)" = "$arch" ] || { echo "the package is for $(field Architecture)"; exit 1; }
# Depends as a list of package names, without versions or alternatives' bars.
depends=" $(field Depends | sed 's/([^)]*)//g; s/[,|]/ /g' | tr -s ' ') "

# The programs' libraries, as the dynamic linker finds them on this machine: each one's package
# must be among the dependencies (what ${shlibs:Depends} gives).
dpkg -x "$deb" "$root"
linker_cache=$(ldconfig -p)
programs=("$root"/usr/lib/trovix/trovix "$root"/usr/lib/trovix/trovix-record
  "$root"/usr/lib/trovix/trovix-gl-probe "$root"/usr/lib/trovix/trovix-verify
  "$root"/usr/lib/trovix/trovix-fleet)
for library in $(objdump -p "${programs[@]}" | awk '$1 == "NEEDED" { print $2 }' | sort -u); do
  path=$(awk -v name="$library" '$1 == name && !found { print $NF; found = 1 }' <<<"$linker_cache")
  [ -n "$path" ] || { echo "$library is not installed here"; exit 1; }
  owner=""
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr${path}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p') || true
    [ -z "$owner" ] || break
  done
  [ -n "$owner" ] || { echo "no package here holds $library ($path)"; exit 1; }
  # The package itself or a name it provides (libspdlog1.10 is depended on as the -fmt9 it is).
  names="$owner $(dpkg-query -W -f='${Provides}' "$owner" | sed 's/([^)]*)//g; s/,/ /g')"
  found=""
  for name in $names; do
    [[ "$depends" != *" $name "* ]] || found=$name
  done
  [ -n "$found" ] || { echo "the package does not depend on $owner, which holds $library"; exit 1; }
done
# What the recorder loads by name while it runs, which the linker never sees.
for runtime in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
  gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-alsa gstreamer1.0-pulseaudio \
  libgl1-mesa-dri fontconfig fonts-urw-base35 fonts-inter; do
  [[ "$depends" == *" $runtime "* ]] || { echo "the package does not depend on $runtime"; exit 1; }
done
[[ " $(field Recommends | tr -d ',') " == *" gpsd "* ]] || { echo "gpsd is not recommended"; exit 1; }

expected=(
  usr/bin/trovix
  usr/bin/trovix-record
  usr/bin/trovix-verify
  usr/bin/trovix-fleet
  usr/lib/trovix/trovix
  usr/lib/trovix/trovix-record
  usr/lib/trovix/trovix-verify
  usr/lib/trovix/trovix-fleet
  usr/lib/trovix/trovix-gl-probe
  usr/lib/trovix/Info.plist
  usr/lib/trovix/Resources/Localizable.strings
  usr/lib/trovix/Resources/HelveticaNeue-Regular.sdff
  usr/lib/trovix/Resources/fonts/fonts.conf
  usr/share/applications/trovix.desktop
  usr/share/trovix/trovix.svg
  usr/lib/systemd/system/trovix-record.service
  usr/share/doc/trovix/README.md
  usr/share/doc/trovix/copyright
  usr/share/doc/trovix/changelog.gz
  usr/share/man/man1/trovix.1.gz
  usr/share/man/man1/trovix-record.1.gz
  usr/share/man/man1/trovix-verify.1.gz
  usr/share/man/man1/trovix-fleet.1.gz
)
for file in "${expected[@]}"; do
  [ -e "$root/$file" ] || [ -L "$root/$file" ] || { echo "the package lacks $file"; exit 1; }
done
[ ! -e "$root/lib" ] || { echo "the package has files in /lib:"; find "$root/lib"; exit 1; }
# The unit's documentation is the README where the package puts it.
grep -q '^Documentation=file:///usr/share/doc/trovix/README.md$' \
  "$root/usr/lib/systemd/system/trovix-record.service" ||
  { echo "the unit's Documentation= is not the installed README"; exit 1; }
# Removing the package stops the service first.
control=$(mktemp -d -p "$root")
dpkg-deb --control "$deb" "$control"
grep -qs "deb-systemd-invoke stop .*trovix-record.service" "$control/prerm" ||
  { echo "removing the package does not stop the service"; exit 1; }

# The installed recorder records, started through its command link.
output=$(timeout -s INT 8 "$root/usr/bin/trovix-record" --home "$home" \
  --camera test --audio none --gps none --renderer software --segment-seconds 1 2>&1 || true)
echo "$output" | grep -q '^stopped: [1-9][0-9]* segments written' ||
  { echo "the packaged recorder did not record:"; echo "$output"; exit 1; }

# Lintian: no error or warning (the remaining informational tags are printed).
lintian --fail-on error,warning --info "$deb"
echo "package $deb checked, installed into a scratch root, recorded"
