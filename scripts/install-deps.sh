#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian).
set -euo pipefail
need=()
for pkg in g++ cmake make libgtest-dev libgmock-dev libncurses-dev tmux telnet dpkg-dev groff-base \
           lintian pkg-config libvterm-dev libssl-dev openssl ngircd ii clang libclang-rt-dev libboost-dev \
           chromium chromium-driver python3-selenium \
           clang-tidy clang-format; do
  # Installed, not merely known to dpkg (a removed package keeps a status too).
  [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${need[@]}"
fi
