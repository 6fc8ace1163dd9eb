#!/usr/bin/env bash
# scripts/run.sh's options: --help and -h print the usage and start nothing,
# an unknown option is refused with the usage; the install and build steps
# are stand-ins that write into a log when they are run.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts"
cp "$1" "$tmp/scripts/run.sh"
for step in install-deps.sh build.sh; do
  printf '#!/bin/sh\necho %s >>"%s/steps"\n' "$step" "$tmp" >"$tmp/scripts/$step"
done
chmod 755 "$tmp/scripts"/*
fail=0
check() # name expected-status stdout-pattern stderr-pattern arguments...
{
  local name=$1 want=$2 out_pattern=$3 err_pattern=$4
  shift 4
  rm -f "$tmp/steps"
  "$tmp/scripts/run.sh" "$@" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  if [ "$status" -ne "$want" ] || [ -e "$tmp/steps" ] ||
     { [ -n "$out_pattern" ] && ! grep -q -- "$out_pattern" "$tmp/out"; } ||
     { [ -n "$err_pattern" ] && ! grep -q -- "$err_pattern" "$tmp/err"; }; then
    echo "FAIL $name: status $status (want $want); steps run: $(cat "$tmp/steps" 2>/dev/null)"
    echo "stdout:"; cat "$tmp/out"; echo "stderr:"; cat "$tmp/err"
    fail=1
  else
    echo "ok   $name"
  fi
}
check Help 0 "Usage: .*--sim" "" --help
check HelpShort 0 "--morwick" "" -h
check HelpAfterOtherOptions 0 "--propitems" "" --sim --help
check UnknownOption 2 "" "unknown option: --bogus" --bogus
check UnknownOptionShowsUsage 2 "" "Usage: " --sim -x
exit $fail
