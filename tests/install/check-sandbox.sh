#!/usr/bin/env bash
# The installed recorder records inside what the service's sandbox leaves it, rebuilt here with
# namespaces where systemd cannot start the unit itself: a user id of the dynamic range with no
# name, no groups, no capabilities and no new privileges; every file system read-only but the
# state and cache folders (ProtectSystem=strict), no home folders (ProtectHome=yes), a /tmp of its own
# (PrivateTmp=yes), /proc showing its own processes only (ProtectProc=invisible), /proc/sys and
# /sys read-only (ProtectKernelTunables=, ProtectControlGroups=), no device but /dev/null and
# its kind, no memory both writable and executable (MemoryDenyWriteExecute=yes), the unit's
# umask and environment, and stopped with the unit's KillSignal. The unit's system-call filter,
# address families and device list are systemd's own and not rebuilt.
# Exit 77: no mount and PID namespaces can be made here (not root).
set -euo pipefail
build="$1"
deny_write_execute="$2"
uid=61184 # the first of the ids DynamicUser= hands out

if ! unshare --mount --pid --fork true 2>/dev/null; then
  echo "cannot make mount and PID namespaces here: the sandbox is not rebuilt"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/root" "$work/state" "$work/cache"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
# StateDirectory= and CacheDirectory= with DynamicUser=: folders of the service's user, for it
# alone.
chown "$uid:$uid" "$work/state" "$work/cache"
chmod 0700 "$work/state" "$work/cache"
kill_signal=$(sed -n 's/^KillSignal=SIG//p' "$work/root/usr/lib/systemd/system/trovix-record.service")
umask_value=$(sed -n 's/^UMask=//p' "$work/root/usr/lib/systemd/system/trovix-record.service")
[ -n "$kill_signal" ] && [ -n "$umask_value" ] || { echo "the unit has no KillSignal or UMask"; exit 1; }
# A kernel without PR_SET_MDWE (before 6.3) runs it without that one part.
mdwe="$deny_write_execute"
if "$deny_write_execute" true; then
  :
elif [ $? -eq 77 ]; then
  echo "this kernel cannot deny writable executable memory: that part is not checked"
  mdwe=""
else
  echo "$deny_write_execute does not work"
  exit 1
fi

export work uid kill_signal umask_value mdwe
output=$(unshare --mount --pid --fork --propagation private bash -euo pipefail -c '
  # Every file system read-only (the API ones are remade below).
  findmnt --list --noheadings --output TARGET | while IFS= read -r target; do
    case "$target" in
      /dev | /dev/* | /proc | /proc/*) ;;
      *) mount -o remount,bind,ro "$target" || { echo "cannot make $target read-only"; exit 1; } ;;
    esac
  done
  # The installed tree (read-only) and the state folder (writable) where the hidden folders
  # below cannot cover them.
  mount -t tmpfs -o mode=0755 sandbox /mnt
  mkdir /mnt/root /mnt/state /mnt/cache /mnt/host-dev
  mount --bind "$work/root" /mnt/root
  mount -o remount,bind,ro /mnt/root
  mount --bind "$work/state" /mnt/state
  mount -o remount,bind,rw /mnt/state
  mount --bind "$work/cache" /mnt/cache
  mount -o remount,bind,rw /mnt/cache
  # Devices: the pseudo ones only, and shared memory.
  mount --bind /dev /mnt/host-dev
  mount -t tmpfs -o mode=0755,nosuid sandbox-dev /dev
  for node in null zero full random urandom tty; do
    touch "/dev/$node"
    mount --bind "/mnt/host-dev/$node" "/dev/$node"
  done
  mkdir /dev/shm
  mount -t tmpfs -o mode=1777,nosuid,nodev sandbox-shm /dev/shm
  mount -o remount,ro /dev
  umount -l /mnt/host-dev
  rmdir /mnt/host-dev
  [ -z "$mdwe" ] || cp "$mdwe" /mnt/deny-write-execute
  mount -o remount,ro /mnt
  # Its own processes only; the kernel'"'"'s tunables read-only.
  mount -t proc -o hidepid=invisible,nosuid,nodev,noexec proc /proc
  mount --bind /proc/sys /proc/sys
  mount -o remount,bind,ro /proc/sys
  # Home folders gone, a /tmp of its own.
  for folder in /home /root /run/user; do
    [ ! -d "$folder" ] || mount -t tmpfs -o ro,mode=0000 sandbox-home "$folder"
  done
  for folder in /tmp /var/tmp; do
    mount -t tmpfs -o mode=1777,nosuid,nodev sandbox-tmp "$folder"
  done
  for probe in /usr/.sandbox-probe /etc/.sandbox-probe /var/.sandbox-probe /sys/.probe \
    /proc/sys/.probe /dev/.probe /mnt/root/.sandbox-probe "$work/.sandbox-probe"; do
    if touch "$probe" 2>/dev/null; then echo "$probe could be written"; exit 1; fi
  done
  umask "$umask_value"
  exec timeout -s "$kill_signal" 8 setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    --no-new-privs --inh-caps=-all --bounding-set=-all \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin HOME=/ LOGNAME=trovix \
      USER=trovix SHELL=/usr/sbin/nologin STATE_DIRECTORY=/mnt/state \
      CACHE_DIRECTORY=/mnt/cache XDG_CACHE_HOME=/mnt/cache \
    ${mdwe:+/mnt/deny-write-execute} /mnt/root/usr/bin/trovix-record --home /mnt/state \
      --camera test --audio test --gps none --renderer software --segment-seconds 1
' 2>&1 || true)
echo "$output" | grep -q '^stopped: [1-9][0-9]* segments written' ||
  { echo "the recorder did not record in the sandbox:"; echo "$output"; exit 1; }
movies=$(find "$work/state" -path '*/Documents/*' -name '*.mov' | wc -l)
[ "$movies" -gt 0 ] || { echo "no movie in the state folder"; find "$work/state"; exit 1; }
# Everything it made is its own and, with the unit's umask, no one else's to read.
if find "$work/state" -mindepth 1 \( ! -uid "$uid" -o -perm /077 \) | grep .; then
  echo "files above are not the service user's alone"
  exit 1
fi
echo "$output" | tail -n 1
echo "recorded $movies movies in the sandbox"
