#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when some are missing.
set -euo pipefail
pkgs=(build-essential cmake ninja-build ccache pkg-config
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev libhidapi-dev libudev-dev libopenal-dev libsndfile1-dev libopenmpt-dev
      libevdev-dev libx11-dev libxtst-dev zlib1g-dev libjpeg-dev fonts-b612 xvfb)
# Further packages, one list per area: scripts/packages/<area>.txt, one name a line.
here="$(cd "$(dirname "$0")" && pwd)"
for list in "$here"/packages/*.txt; do
  [ -f "$list" ] || continue
  while read -r p _; do
    case "$p" in ""|\#*) continue ;; esac
    pkgs+=("$p")
  done < "$list"
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
