#!/usr/bin/env bash
# Whether this user may open the USB-to-LIN adapter (vendor 5a2d, product
# 0253), and how to give access when not.
#   scripts/adapter-access.sh            check; says how to give access
#   scripts/adapter-access.sh --install  installs the udev rule (as root, or
#                                        through sudo for another user)
#   scripts/adapter-access.sh --help     this text
# Exit status: 0 every adapter found can be opened, 1 no adapter found,
# 2 an adapter is there that this user may not open (or an unknown option),
# 3 the rule could not be installed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rule="$root/packaging/udev/60-usb-lin-adapter.rules"
sysfs=${LIN_USB_SYSFS:-/sys/bus/usb/devices}
devfs=${LIN_USB_DEVFS:-/dev/bus/usb}
rules_dir=${LIN_UDEV_RULES_DIR:-/etc/udev/rules.d}
vid=5a2d
pid=0253

how_to()
{
  cat <<TEXT
To give the logged-in user access to the adapter, install its udev rule:
  sudo install -m 0644 "$rule" $rules_dir/
  sudo udevadm control --reload-rules
  sudo udevadm trigger --subsystem-match=usb --attr-match=idVendor=$vid
then unplug the adapter and plug it in again (or run: $0 --install).
TEXT
}

usage()
{
  cat <<TEXT
Usage: $0 [--install | --help]
  (no option)  say whether this user may open each plugged USB-LIN adapter
               ($vid:$pid), and how to give access when not
  --install    install the adapter's udev rule into $rules_dir and reload
               udev (run as root, or as a user who may use sudo)
  --help, -h   this text
Exit status: 0 every adapter found can be opened, 1 no adapter found,
2 an adapter is there that this user may not open (2 also for an unknown
option), 3 the rule could not be installed.
TEXT
}

if [ $# -gt 1 ]; then
  echo "one option at most: $*" >&2
  usage >&2
  exit 2
fi
case "${1:-}" in
  --help|-h)
    usage
    exit 0
    ;;
  --install)
    # Without udevadm (udev's own tool) the rule could not be loaded, so it
    # is not installed either.
    if ! command -v udevadm >/dev/null 2>&1; then
      echo "The udev rule could not be installed: the command udevadm is missing (Debian package udev)." >&2
      exit 3
    fi
    # Root runs the commands itself; anyone else goes through sudo.
    as_root=()
    if [ "$(id -u)" -ne 0 ]; then
      if ! command -v sudo >/dev/null 2>&1; then
        echo "Installing the udev rule needs root: run $0 --install as root (sudo is not installed)." >&2
        exit 3
      fi
      as_root=(sudo)
    fi
    if ! { "${as_root[@]}" install -m 0644 "$rule" "$rules_dir/" &&
           "${as_root[@]}" udevadm control --reload-rules &&
           "${as_root[@]}" udevadm trigger --subsystem-match=usb --attr-match=idVendor=$vid; }; then
      echo "The udev rule could not be installed." >&2
      exit 3
    fi
    echo "Installed $rules_dir/$(basename "$rule"); unplug the adapter and plug it in again."
    exit 0
    ;;
  "") ;;
  *)
    echo "unknown option: $1" >&2
    usage >&2
    exit 2
    ;;
esac

found=0
denied=0
for d in "$sysfs"/*; do
  [ -f "$d/idVendor" ] && [ -f "$d/idProduct" ] || continue
  [ "$(cat "$d/idVendor")" = "$vid" ] && [ "$(cat "$d/idProduct")" = "$pid" ] || continue
  bus=$(cat "$d/busnum" 2>/dev/null) || continue
  dev=$(cat "$d/devnum" 2>/dev/null) || continue
  node=$(printf '%s/%03d/%03d' "$devfs" "$((10#$bus))" "$((10#$dev))")
  found=$((found + 1))
  if [ -r "$node" ] && [ -w "$node" ]; then
    echo "USB-LIN adapter at $node: this user may open it."
  else
    echo "USB-LIN adapter at $node: this user ($(id -un 2>/dev/null || id -u)) may not open it."
    denied=$((denied + 1))
  fi
done

if [ "$found" -eq 0 ]; then
  echo "No USB-LIN adapter ($vid:$pid) is plugged in."
  exit 1
fi
if [ "$denied" -gt 0 ]; then
  how_to
  exit 2
fi
exit 0
