#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# skipping those already present. Runs apt-get update once, only when
# something is missing.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  clang libclang-rt-14-dev  # the fuzz target (libFuzzer with the sanitizers)
  googletest libgtest-dev libbenchmark-dev
  libusb-1.0-0-dev        # USB transport of the library
  libwxgtk3.2-dev         # windows of the programs
  wx3.2-i18n              # the toolkit's own buttons and titles in the user's language
  libgtk-3-dev            # the trace list's own drawing through GTK, Pango and cairo
  libtinyxml2-dev         # send lists and send settings
  libcurl4-openssl-dev    # download of updates
  libsodium-dev           # signatures of downloaded files
  libgsf-1-dev            # compound file of .xls workbooks
  libfreexl-dev           # reading .xls workbooks back
  python3-xlrd            # second reader of .xls workbooks in the tests
  python3-pyftpdlib       # local FTP server of the download tests
  curl                    # reference figures of the download benchmark
  fonts-wqy-microhei      # CJK font for the Chinese texts
  xvfb xauth              # windows in the tests
  imagemagick x11-utils   # screenshots of test windows
  xdotool                 # keys pressed into the running program (bench/connection/tarvel_cpu.sh)
  libxtst-dev             # real key presses and clicks in the window tests
  locales                 # a Chinese locale built in the tests of the system's reasons and the toolkit's texts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
