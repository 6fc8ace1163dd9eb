#!/usr/bin/env bash
# scripts/adapter-access.sh over a made-up device tree: no adapter, an
# adapter this user may open, one it may not; --install into a folder of
# the test's own with a stand-in udevadm: as root without sudo on the PATH,
# as a user through sudo, as a user without sudo, a failing udevadm, no
# udevadm at all; options it does not know.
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
    echo "skip NoAccess: root, and no unprivileged user can be taken here: what is told for an adapter this user may not open is not checked"
  fi
else
  chmod 0000 "$tmp/dev/001/007"
  check NoAccess 2 "udevadm control --reload-rules" "$script"
fi

check Help 0 "Usage: .*--install" "$script" --help
check HelpShort 0 "Usage: .*--install" "$script" -h
check UnknownOption 2 "Usage: .*--install" "$script" --instal
check TwoOptions 2 "Usage: .*--install" "$script" --help --install

# --install: the rule goes to LIN_UDEV_RULES_DIR; udevadm and sudo are
# stand-ins that write what they were asked into log files. The PATH holds
# only the tools the script needs, so there is no sudo unless a case puts
# the stand-in there.
rules_src=$(cd "$(dirname "$1")/.." && pwd)/packaging/udev/60-usb-lin-adapter.rules
mkdir -p "$tmp/packaging/udev" "$tmp/bin" "$tmp/sudobin" "$tmp/log"
cp "$rules_src" "$tmp/packaging/udev/"
for tool in bash env dirname basename cat id install cp mkdir rm; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
cat >"$tmp/bin/udevadm" <<'TOOL'
#!/bin/sh
echo "udevadm $*" >>"$FAKE_LOG/udevadm"
[ -z "${FAKE_UDEVADM_FAIL:-}" ]
TOOL
cat >"$tmp/sudobin/sudo" <<'TOOL'
#!/bin/sh
echo "sudo $*" >>"$FAKE_LOG/sudo"
exec "$@"
TOOL
chmod 755 "$tmp/bin/udevadm" "$tmp/sudobin/sudo"
chmod -R a+rX "$tmp"
chmod 0777 "$tmp/log"
export FAKE_LOG=$tmp/log

installed() # name folder: the rule is in the folder, mode 0644, same bytes; udevadm reloaded and triggered
{
  local name=$1 dir=$2 ok=1
  cmp -s "$tmp/packaging/udev/60-usb-lin-adapter.rules" "$dir/60-usb-lin-adapter.rules" || ok=0
  [ "$(stat -c %a "$dir/60-usb-lin-adapter.rules" 2>/dev/null)" = 644 ] || ok=0
  grep -qx "udevadm control --reload-rules" "$tmp/log/udevadm" 2>/dev/null || ok=0
  grep -qx "udevadm trigger --subsystem-match=usb --attr-match=idVendor=5a2d" "$tmp/log/udevadm" 2>/dev/null || ok=0
  if [ $ok = 1 ]; then echo "ok   $name: rule installed, udev reloaded"; else
    echo "FAIL $name: rule or udevadm calls missing"; ls -l "$dir"; cat "$tmp/log/udevadm" 2>/dev/null; fail=1; fi
}
fresh() # an empty rules folder anyone may write, empty logs
{
  rm -rf "$tmp/rules" "$tmp/log"/*
  mkdir -p "$tmp/rules"
  chmod 0777 "$tmp/rules"
}

# Without udevadm nothing is installed, and the message names the command.
mkdir -p "$tmp/noudevbin"
for tool in "$tmp/bin"/*; do
  [ "$(basename "$tool")" = udevadm ] || ln -s "$tool" "$tmp/noudevbin/"
done
fresh
check InstallWithoutUdevadm 3 "udevadm is missing" \
  env PATH="$tmp/noudevbin:$tmp/sudobin" LIN_UDEV_RULES_DIR="$tmp/rules" "$script" --install
if [ -e "$tmp/rules/60-usb-lin-adapter.rules" ] || [ -e "$tmp/log/sudo" ]; then
  echo "FAIL InstallWithoutUdevadm: the rule was installed without udevadm"; fail=1
fi

as_user=()   # how to run the script as an unprivileged user
if [ "$(id -u)" -eq 0 ]; then
  if setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi

  fresh
  check InstallAsRootWithoutSudo 0 "Installed $tmp/rules/60-usb-lin-adapter.rules" \
    env PATH="$tmp/bin" LIN_UDEV_RULES_DIR="$tmp/rules" "$script" --install
  installed InstallAsRootWithoutSudo "$tmp/rules"

  fresh
  check InstallUdevadmFails 3 "could not be installed" \
    env PATH="$tmp/bin" LIN_UDEV_RULES_DIR="$tmp/rules" FAKE_UDEVADM_FAIL=1 "$script" --install
else
  as_user=(env)
  echo "skip InstallAsRootWithoutSudo, InstallUdevadmFails: not root: installing the rules as root without sudo, and a failing udevadm, are not checked"
fi

if [ ${#as_user[@]} -gt 0 ]; then
  fresh
  check InstallAsUserWithoutSudo 3 "needs root" \
    "${as_user[@]}" env PATH="$tmp/bin" LIN_UDEV_RULES_DIR="$tmp/rules" "$script" --install
  if [ -e "$tmp/rules/60-usb-lin-adapter.rules" ] || [ -e "$tmp/log/udevadm" ]; then
    echo "FAIL InstallAsUserWithoutSudo: installed without root"; fail=1
  fi

  fresh
  check InstallAsUserThroughSudo 0 "Installed" \
    "${as_user[@]}" env PATH="$tmp/sudobin:$tmp/bin" LIN_UDEV_RULES_DIR="$tmp/rules" "$script" --install
  installed InstallAsUserThroughSudo "$tmp/rules"
  if [ "$(grep -c '^sudo ' "$tmp/log/sudo" 2>/dev/null)" != 3 ]; then
    echo "FAIL InstallAsUserThroughSudo: install and both udevadm calls should go through sudo"
    cat "$tmp/log/sudo" 2>/dev/null; fail=1
  fi
else
  echo "skip InstallAsUser*: root, and no unprivileged user can be taken here: installing as a user (refused without sudo, done through sudo) is not checked"
fi
exit $fail
