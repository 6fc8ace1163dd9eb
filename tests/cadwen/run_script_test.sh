#!/usr/bin/env bash
# scripts/run.sh: --help and -h print the usage and start nothing, an
# unknown option is refused with the usage; each program is built with only
# what it needs (the library, the simulated adapter with --sim) and started,
# after the adapter check's message when it uses a real adapter. The install,
# build and check steps and the programs are stand-ins that write into a log.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scripts"
cp "$1" "$tmp/scripts/run.sh"
for step in install-deps.sh build.sh; do
  printf '#!/bin/sh\necho %s "$@" >>"%s/steps"\n' "$step" "$tmp" >"$tmp/scripts/$step"
done
printf '#!/bin/sh\necho "No USB-LIN adapter (5a2d:0253) is plugged in."\nexit 1\n' >"$tmp/scripts/adapter-access.sh"
for exe in Tarvel/Tarvel Morwick/Morwick Tarvel/propgrid/PropItems; do
  mkdir -p "$tmp/build/$(dirname "$exe")"
  printf '#!/bin/sh\necho "%s $LD_LIBRARY_PATH" >>"%s/started"\n' "$(basename "$exe")" "$tmp" >"$tmp/build/$exe"
  chmod 755 "$tmp/build/$exe"
done
chmod 755 "$tmp/scripts"/*
fail=0
failed() # name what
{
  echo "FAIL $1: $2"
  echo "steps:"; cat "$tmp/steps" 2>/dev/null; echo "started:"; cat "$tmp/started" 2>/dev/null
  echo "stdout:"; cat "$tmp/out"; echo "stderr:"; cat "$tmp/err"
  fail=1
}
run() # arguments...: runs the copy, leaves its status in $status
{
  rm -f "$tmp/steps" "$tmp/started"
  env -u LD_LIBRARY_PATH "$tmp/scripts/run.sh" "$@" >"$tmp/out" 2>"$tmp/err"
  status=$?
}

# Options that start nothing.
check() # name expected-status stdout-pattern stderr-pattern arguments...
{
  local name=$1 want=$2 out_pattern=$3 err_pattern=$4
  shift 4
  run "$@"
  if [ "$status" -ne "$want" ] || [ -e "$tmp/steps" ] || [ -e "$tmp/started" ] ||
     { [ -n "$out_pattern" ] && ! grep -q -- "$out_pattern" "$tmp/out"; } ||
     { [ -n "$err_pattern" ] && ! grep -q -- "$err_pattern" "$tmp/err"; }; then
    failed "$name" "status $status (want $want)"
  else
    echo "ok   $name"
  fi
}
check Help 0 "Usage: .*--sim" "" --help
check HelpShort 0 "--morwick" "" -h
check HelpAfterOtherOptions 0 "--propitems" "" --sim --help
check UnknownOption 2 "" "unknown option: --bogus" --bogus
check UnknownOptionShowsUsage 2 "" "Usage: " --sim -x

# Starts: the targets built, the program started, its library path, and
# whether the adapter check spoke.
starts() # name targets program library-path-start adapter-message(0/1) arguments...
{
  local name=$1 targets=$2 program=$3 path=$4 told=$5
  shift 5
  run "$@"
  local built
  built=$(grep '^build.sh' "$tmp/steps" 2>/dev/null | grep -o -- '--target [^ ]*' | cut -d' ' -f2 | sort | tr '\n' ' ')
  if [ "$status" -ne 0 ]; then failed "$name" "status $status"
  elif ! head -n1 "$tmp/out" | grep -q "^Building $program.* about [0-9].* on two cores"; then failed "$name" "no first line saying what is built and how long"
  elif [ "$(head -n1 "$tmp/steps")" != install-deps.sh ]; then failed "$name" "nothing installed before the build"
  elif [ "$built" != "$targets " ]; then failed "$name" "built '$built', want '$targets '"
  elif ! grep -q " $tmp/build \(.* \)\?-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=" "$tmp/steps"; then failed "$name" "not built into build/ with the tests' flags"
  elif [ "$(cut -d' ' -f1 "$tmp/started")" != "$program" ]; then failed "$name" "did not start $program"
  elif [ -n "$path" ] && [ "$(cut -d' ' -f2 "$tmp/started" | cut -d: -f1)" != "$path" ]; then failed "$name" "library path does not start with $path"
  elif [ "$told" = 1 ] && ! grep -q "No USB-LIN adapter" "$tmp/err"; then failed "$name" "the adapter check's message is missing"
  elif [ "$told" = 0 ] && grep -q "USB-LIN adapter" "$tmp/err"; then failed "$name" "an adapter check with no real adapter"
  else echo "ok   $name"
  fi
}
starts MainProgram "Cadwen Tarvel" Tarvel "" 1
starts MainProgramSimulated "Cadwen Tarvel linsim" Tarvel "$tmp/build/sim" 0 --sim
starts Demonstration "Cadwen Morwick" Morwick "" 1 --morwick
starts DemonstrationSimulated "Cadwen Morwick linsim" Morwick "$tmp/build/sim" 0 --sim --morwick
starts PropertyItems "PropItems" PropItems "" 0 --propitems
exit $fail
