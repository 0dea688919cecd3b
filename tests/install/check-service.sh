#!/usr/bin/env bash
# The installed service unit (make install with the prefix /usr into a scratch root): systemd
# verifies it, `systemd-analyze security` rates its sandbox at most 2.0 (of 10), and the sandbox
# still lets in what the recorder needs. Exit 77: no systemd-analyze here.
set -euo pipefail
build="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the unit is not rated"
  exit 77
fi
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
unit="$root/usr/lib/systemd/system/trovix-record.service"

# What the recorder cannot do without, each with what it serves.
needed=(
  '^ExecStart=/usr/bin/trovix-record --home /var/lib/trovix$|records into the state folder'
  '^StateDirectory=trovix$|the state folder, kept across restarts'
  '^DynamicUser=yes$|a user of its own'
  '^SupplementaryGroups=.*\bvideo\b|cameras'
  '^SupplementaryGroups=.*\baudio\b|sound cards'
  '^SupplementaryGroups=.*\binput\b|buttons and accelerometers'
  '^DeviceAllow=char-video4linux rw$|cameras and V4L2 encoders'
  '^DeviceAllow=char-drm rw$|GPUs'
  '^DeviceAllow=char-alsa rw$|sound cards'
  '^DeviceAllow=char-input r$|buttons and accelerometers'
  '^RestrictAddressFamilies=.*\bAF_UNIX\b|the sound server'"'"'s socket'
  '^RestrictAddressFamilies=.*\bAF_INET\b|gpsd, the phone page, IP cameras'
  '^RestrictAddressFamilies=.*\bAF_INET6\b|the phone page and IP cameras over IPv6'
  '^KillSignal=SIGTERM$|a stop finishes the open segment'
  '^TimeoutStopSec=40$|time to finish it'
  '^Restart=on-failure$|restarted when recording cannot go on'
  '^SystemCallFilter=setpriority ioprio_set$|the phone page yields to the recording'
)
for entry in "${needed[@]}"; do
  grep -Eq "${entry%%|*}" "$unit" || { echo "the unit lacks ${entry%%|*} (${entry#*|})"; exit 1; }
done
# A sandbox setting that would take from the recorder what it needs.
refused=(
  '^PrivateDevices=yes$|hides the cameras, sound cards and input devices'
  '^PrivateNetwork=yes$|no phone page, no gpsd, no IP cameras'
  '^IPAddressDeny=|the phone page serves the local network'
)
for entry in "${refused[@]}"; do
  if grep -Eq "${entry%%|*}" "$unit"; then
    echo "the unit has ${entry%%|*}: ${entry#*|}"
    exit 1
  fi
done

# Verified and rated with its command where this root holds it (the unit names the final path).
sed "s|^ExecStart=/usr/bin/trovix-record|ExecStart=$root/usr/lib/trovix/trovix-record|" \
  "$unit" >"$root/trovix-record.service"
systemd-analyze verify "$root/trovix-record.service"
report=$(systemd-analyze security --offline=yes --no-pager "$root/trovix-record.service" 2>&1)
level=$(echo "$report" | sed -n 's/.*Overall exposure level for trovix-record\.service: \([0-9.]*\).*/\1/p')
if [ -z "$level" ]; then
  echo "no exposure level in the report:"
  echo "$report"
  exit 1
fi
echo "$report" | grep -v '^✓' || true
if ! awk -v level="$level" 'BEGIN { exit !(level <= 2.0) }'; then
  echo "the unit's exposure is $level, above 2.0"
  exit 1
fi
echo "unit verified, exposure $level"
