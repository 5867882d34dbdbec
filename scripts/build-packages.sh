#!/usr/bin/env bash
# Builds the Debian packages (the CUPS driver, the printer application, the
# tools) into out/packages, or into the folder given, and checks them with
# lintian. Installs what the build needs first: the packaging tools and the
# build dependencies that debian/control names. The build runs in a copy of
# the source tree without its build folders, as from a clean checkout, so it
# leaves nothing in the tree but the packages.
#
#   scripts/build-packages.sh [OUTDIR]
#   sudo apt install ./out/packages/*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-out/packages}")

# Only the packaging needs these; the main build's list stays in install-deps.sh.
PACKAGING_TOOLS=(build-essential dpkg-dev debhelper fakeroot lintian mandoc)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Other package operations on the machine may hold dpkg's lock for a while.
APT=(apt-get -y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
updated=0
apt_update() {
  if [ "$updated" -eq 0 ]; then
    $SUDO apt-get -q -o DPkg::Lock::Timeout=600 update
    updated=1
  fi
}

missing=()
for p in "${PACKAGING_TOOLS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_update
  $SUDO "${APT[@]}" install "${missing[@]}" </dev/null
fi
if ! dpkg-checkbuilddeps 2>/dev/null; then
  apt_update
  $SUDO "${APT[@]}" build-dep "$root" </dev/null
fi

version=$(dpkg-parsechangelog -S Version)
work=$(mktemp -d /tmp/kyvzpl-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT
src="$work/kyvzpl-$version"
mkdir "$src"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./out --exclude='./obj-*' \
  --exclude=./debian/.debhelper --exclude='./debian/tmp' -cf - . | tar -C "$src" -xf -

# The test suite runs from scripts/test.sh, not inside the package build;
# debugging symbols are not packaged.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-nocheck noautodbgsym} parallel=$(nproc 2>/dev/null || echo 2)"
(cd "$src" && dpkg-buildpackage -us -uc -b) </dev/null

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
# Errors fail the build; warnings are printed for a person to judge.
lintian --fail-on error --display-info "$out"/*.changes
ls -1 "$out"/*.deb
