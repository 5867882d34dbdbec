#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: packages already present are left alone, and nothing is
# fetched when everything is installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libcups2-dev libcupsimage2-dev zlib1g-dev libpng-dev libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  cups cups-client cups-bsd cups-ppdc cups-filters
  poppler-utils ghostscript
  clang libclang-rt-14-dev valgrind python3
  libqrencode-dev zbar-tools
  libpappl-dev cups-ipp-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
