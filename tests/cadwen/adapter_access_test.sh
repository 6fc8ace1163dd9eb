#!/usr/bin/env bash
# scripts/adapter-access.sh over a made-up device tree: no adapter, an
# adapter this user may open, one it may not.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
# A copy that an unprivileged user can read wherever the tree lies.
mkdir -p "$tmp/scripts"
cp "$1" "$tmp/scripts/adapter-access.sh"
chmod 755 "$tmp/scripts" "$tmp/scripts/adapter-access.sh"
script=$tmp/scripts/adapter-access.sh
fail=0
check() # name expected-status pattern command...
{
  local name=$1 want=$2 pattern=$3
  shift 3
  local out status
  out=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "FAIL $name: status $status (want $want), output:"
    echo "$out"
    fail=1
  else
    echo "ok   $name"
  fi
}
export LIN_USB_SYSFS=$tmp/sys LIN_USB_DEVFS=$tmp/dev
mkdir -p "$tmp/sys/1-1" "$tmp/sys/usb1" "$tmp/dev/001"
echo 1d6b >"$tmp/sys/usb1/idVendor"; echo 0002 >"$tmp/sys/usb1/idProduct"
echo 1 >"$tmp/sys/usb1/busnum"; echo 1 >"$tmp/sys/usb1/devnum"

check NoAdapter 1 "No USB-LIN adapter" "$script"

echo 5a2d >"$tmp/sys/1-1/idVendor"; echo 0253 >"$tmp/sys/1-1/idProduct"
echo 1 >"$tmp/sys/1-1/busnum"; echo 7 >"$tmp/sys/1-1/devnum"
touch "$tmp/dev/001/007"
chmod -R a+rX "$tmp"
chmod 0666 "$tmp/dev/001/007"
check Accessible 0 "/dev/001/007: this user may open it" "$script"

chmod 0600 "$tmp/dev/001/007"
if [ "$(id -u)" -eq 0 ]; then
  if setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    check NoAccess 2 "udevadm control --reload-rules" \
      setpriv --reuid=65534 --regid=65534 --clear-groups env LIN_USB_SYSFS="$LIN_USB_SYSFS" LIN_USB_DEVFS="$LIN_USB_DEVFS" "$script"
  else
    echo "skip NoAccess: cannot run as an unprivileged user here"
  fi
else
  chmod 0000 "$tmp/dev/001/007"
  check NoAccess 2 "udevadm control --reload-rules" "$script"
fi
exit $fail
