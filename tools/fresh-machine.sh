#!/usr/bin/env bash
# The README's promise on a fresh machine: a minimal Debian 12 built in a
# folder (debootstrap --variant=minbase, then only git and make), the project
# cloned into it at a committed revision, `make test` as root, and `make run`
# in a window under xvfb-run for 20 seconds.
#
# Not part of CI: it takes minutes and downloads Debian's packages. Run it as
# root whenever the package list or the build changes.
#
#   tools/fresh-machine.sh [--source REPO] [--revision REV] [--keep] [DIR]
#
# REPO is the repository to clone (default: the one this script is in), REV
# the commit to test (default: REPO's HEAD; what is committed, never the
# working tree). DIR is the new machine's folder (default: a new folder under
# /var/tmp); it is removed at the end unless --keep is given, while the logs
# of the two runs stay in DIR-logs/. Whatever happens, the processes left
# running in DIR are stopped and everything mounted there is unmounted.
#
# Environment: MIRROR (default http://deb.debian.org/debian), JOBS (the build's
# parallel jobs, default: all processors).
set -euo pipefail

suite=bookworm
mirror="${MIRROR:-http://deb.debian.org/debian}"
jobs="${JOBS:-$(nproc)}"
window_seconds=20
source="$(cd "$(dirname "$0")/.." && pwd)"
revision=HEAD
keep=no
dir=""

usage() {
    echo "usage: tools/fresh-machine.sh [--source REPO] [--revision REV] [--keep] [DIR]" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --source) [ $# -ge 2 ] || usage; source="$2"; shift 2 ;;
        --revision) [ $# -ge 2 ] || usage; revision="$2"; shift 2 ;;
        --keep) keep=yes; shift ;;
        -h|--help) usage ;;
        -*) echo "fresh-machine: unknown option $1" >&2; usage ;;
        *) [ -z "$dir" ] || usage; dir="$1"; shift ;;
    esac
done

if [ "$(id -u)" != 0 ]; then
    echo "fresh-machine: run as root (debootstrap, chroot and mount need it)" >&2
    exit 2
fi
commit="$(git -C "$source" rev-parse --verify --quiet "$revision^{commit}")" || {
    echo "fresh-machine: $revision is not a commit of $source" >&2
    exit 2
}
if [ -z "$dir" ]; then
    dir="$(mktemp -d /var/tmp/anvilcrest-fresh-machine.XXXXXX)"
elif [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "fresh-machine: $dir exists and is not empty" >&2
    exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
logs="$dir-logs"
mkdir -p "$logs"

mounted=()

# Processes whose root is the new machine (a server or an X server a failed
# run left behind) would keep its mounts busy.
stop_processes_inside() {
    local signal="$1" link pid
    for link in /proc/[0-9]*/root; do
        pid="${link#/proc/}"
        pid="${pid%/root}"
        [ "$(readlink "$link" 2>/dev/null)" = "$dir" ] && kill "-$signal" "$pid" 2>/dev/null || true
    done
}

mounts_inside() {
    findmnt -rn -o TARGET | awk -v inside="$dir/" 'index($0, inside) == 1'
}

clean_up() {
    local status=$? i
    trap - EXIT INT TERM
    stop_processes_inside TERM
    sleep 1
    stop_processes_inside KILL
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" ||
            echo "fresh-machine: could not unmount ${mounted[i]}" >&2
    done
    if [ -n "$(mounts_inside)" ]; then
        echo "fresh-machine: still mounted under $dir, left in place:" >&2
        mounts_inside >&2
    elif [ "$keep" = yes ]; then
        echo "fresh-machine: the machine is kept in $dir"
    else
        rm -rf --one-file-system "$dir"
    fi
    exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_inside() { # TYPE TARGET OPTIONS
    mkdir -p "$dir$2"
    mount -t "$1" -o "$3" "$1" "$dir$2"
    mounted+=("$dir$2")
}

# Runs COMMAND in the new machine as a root login shell would: nothing of
# this machine's environment, and no locale (a minimal Debian has none). Its
# output goes to this script's and to LOG; sets `status`. It runs in the
# background so that a signal to this script ends the wait at once (clean_up
# then stops what is left inside).
inside() { # COMMAND [LOG]
    {
        chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1" &&
            echo 0 >"$logs/status" || echo $? >"$logs/status"
    } 2>&1 | tee "${2:-/dev/null}" &
    wait $! || true
    status="$(cat "$logs/status")"
    rm -f "$logs/status"
}

command -v debootstrap >/dev/null || {
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}

echo "== a minimal Debian ($suite) in $dir"
started=$(date +%s)
SECONDS=0
debootstrap --variant=minbase "$suite" "$dir" "$mirror"
cat >"$dir/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
cp /etc/resolv.conf "$dir/etc/resolv.conf"
# As in any chroot: packages must not start services.
printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
chmod +x "$dir/usr/sbin/policy-rc.d"

mount_inside proc /proc nosuid,nodev,noexec
mount_inside sysfs /sys ro,nosuid,nodev,noexec
mount_inside devpts /dev/pts newinstance,ptmxmode=0666,mode=0620
ln -sf pts/ptmx "$dir/dev/ptmx"
mount_inside tmpfs /dev/shm nosuid,nodev,mode=1777

inside "apt-get update -qq && apt-get install -y -qq --no-install-recommends git make >/dev/null"
[ "$status" = 0 ] || { echo "fresh-machine: installing git and make failed" >&2; exit 1; }
echo "== built in ${SECONDS}s; cloning $source at $commit"
git clone --quiet --no-hardlinks "$source" "$dir/root/anvilcrest"
git -C "$dir/root/anvilcrest" checkout --quiet --detach "$commit"

echo "== make test"
SECONDS=0
inside "cd /root/anvilcrest && make test JOBS=$jobs" "$logs/make-test.log"
test_status=$status test_seconds=$SECONDS

# The window plays until it is closed: it passes when it is still playing as
# the time runs out (timeout's 124) and the game in it has logged in (its
# player is in the server's database); any earlier end is a failure.
echo "== make run in a window under xvfb-run for ${window_seconds}s"
SECONDS=0
inside "cd /root/anvilcrest && timeout $window_seconds xvfb-run -a -s '-screen 0 1600x900x24' \
    make run JOBS=$jobs" "$logs/make-run.log"
run_status=$status run_seconds=$SECONDS
window_verdict=failed
inside "cd /root/anvilcrest && python3 -c \"import sqlite3; print(sqlite3.connect(
    'file:var/anvilcrest.sqlite?mode=ro', uri=True).execute('select count(*) from players').fetchone()[0])\" \
    >/root/players"
players="$(cat "$dir/root/players" 2>/dev/null)"
[[ "$players" =~ ^[0-9]+$ ]] || players=0
if [ "$run_status" = 124 ] && grep -q '^Playing in a window' "$logs/make-run.log" &&
    ! grep -q '^anvilcrest-host:' "$logs/make-run.log" && [ "$players" -gt 0 ]; then
    window_verdict=passed
fi

echo "== fresh machine, $suite minbase + git + make, commit $commit"
echo "make test: status $test_status in ${test_seconds}s"
sed -n '/tests passed, /,$p' "$logs/make-test.log" | grep -v '^Errors while running\|^make' || true
echo "make run (window, ${window_seconds}s): $window_verdict (status $run_status in ${run_seconds}s," \
    "players logged in: $players)"
echo "all of it in $(($(date +%s) - started))s; logs: $logs"
[ "$test_status" = 0 ] && [ "$window_verdict" = passed ]
