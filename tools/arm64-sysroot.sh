#!/usr/bin/env bash
# The arm64 system root of the cross build (cmake/aarch64-linux-gnu.cmake): Debian's arm64 packages PACKAGE...
# and everything they depend on, fetched by apt and unpacked into ROOT/sysroot.
#   tools/arm64-sysroot.sh ROOT PACKAGE...
#
# apt works here with a package status of its own (empty) and a download folder of its own under ROOT, and
# reads the package lists of this machine's apt, which must carry the arm64 architecture (`dpkg
# --add-architecture arm64` and `apt-get update`; the Makefile does both). Nothing is installed into the
# system: multiarch would put an arm64 library beside its amd64 twin only at the very version of the amd64
# one, and a machine whose amd64 packages are older than the archive's would have them upgraded under
# everything else that runs on it. The root is made again only when the package list changes.
set -euo pipefail
root="$(realpath -m "$1")"
shift
packages="$*"
sysroot="$root/sysroot"
if [ -f "$sysroot/.packages" ] && [ "$(cat "$sysroot/.packages")" = "$packages" ]; then
    exit 0
fi
if ! ls /var/lib/apt/lists/*binary-arm64_Packages* >/dev/null 2>&1; then
    echo "apt has no arm64 package lists: dpkg --add-architecture arm64 && apt-get update (as root)" >&2
    exit 1
fi

state="$root/apt"
rm -rf "$state" "$sysroot.new"
mkdir -p "$state/archives/partial" "$sysroot.new"
: >"$state/status"
apt_options=(-o "Dir::State::status=$state/status" -o "Dir::State::extended_states=$state/extended_states"
    -o "Dir::Cache=$state" -o "Dir::Cache::archives=$state/archives" -o "APT::Architecture=arm64"
    -o "APT::Architectures::=arm64" -o "APT::Install-Recommends=false" -o "Debug::NoLocking=1")
echo "Fetching the arm64 system root's packages into $root (a few hundred MB, once)"
apt-get "${apt_options[@]}" -qq --download-only install "$@" >"$state/apt.log" 2>&1 ||
    { cat "$state/apt.log" >&2; echo "apt could not fetch the arm64 packages (above)" >&2; exit 1; }
for deb in "$state"/archives/*.deb; do
    dpkg-deb -x "$deb" "$sysroot.new"
done
# Links that name an absolute path point into the root itself, not into the build machine's system.
while IFS= read -r link; do
    target="$(readlink "$link")"
    ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$sysroot.new$target")" "$link"
done < <(find "$sysroot.new" -type l -lname '/*')
echo "$packages" >"$sysroot.new/.packages"
rm -rf "$sysroot" "$state/archives"
mv "$sysroot.new" "$sysroot"
echo "arm64 system root: $sysroot ($(du -sh "$sysroot" | cut -f1))"
