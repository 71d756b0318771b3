#!/usr/bin/env bash
# `make sanitize`: the test suite under the address and undefined-behaviour
# sanitizers, and the threaded paths under the thread sanitizer.
#
# ASAN_BUILD is the fuzz build (clang, address + undefined on every object):
# its remaining targets are built and ctest runs there. Left out: the host
# end-to-end tests, whose `java` launcher cannot load a module built with
# clang's address sanitizer (its runtime lives in the executable).
#
# TSAN_BUILD is a thread-sanitizer build of the programs whose tests cross
# threads: the HTTP hand-off and engine-thread queue, native entries and JNI
# calls from other threads, the server's worker pool, and its room service
# (connections on the front's loops, the service and Redis on their own); with SET "all" also
# the module's requests, the purchase callables and host callbacks delivered
# while frames run, and the multiplayer room queue fed from the host's threads
# (a build of the whole module: `make sanitize TSAN_SET=all`,
# left out of `make test` to keep it within its time on two cores).
# Picture tests are left out: the GL driver's own threads are not built with
# the sanitizer.
set -uo pipefail
asan_build="${1:-build-fuzz}"
tsan_build="${2:-build-tsan}"
jobs="${3:-$(nproc)}"
set_name="${4:-ci}"
cd "$(dirname "$0")/.."
failed=0

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/fuzz/ubsan.supp"
# The JVM the module tests run in handles SIGSEGV itself and keeps what it allocates.
export ASAN_OPTIONS="detect_leaks=0:handle_segv=0:allow_user_segv_handler=1"
quiet="python3 tools/quiet.py"
$quiet build "build (address sanitizer)" -- cmake --build "$asan_build" -j "$jobs" || exit 1
# The suite's second run on PostgreSQL (server-pg.suite) is left out too: it runs the same rules again,
# and the PostgreSQL code it would add is run here by the cluster tests (server-pg.cluster).
$quiet ctest "$asan_build" -- --output-on-failure -j "$jobs" --timeout 600 -LE host-e2e -E '^server-pg\.suite$' ||
    failed=1

tsan_programs=(
    tests/engine/platform/engine_platform_tests
    tests/engine/platform/engine_platform_entry_tests
    tests/engine/platform/engine_platform_jni_tests
    tests/server/anvilcrest_server_tests
    tests/server/anvilcrest_room_tests
)
if [ "$set_name" = all ]; then
    tsan_programs+=(tests/module/anvilcrest_request_tests tests/module/anvilcrest_shop_tests
                    tests/module/anvilcrest_multiplay_tests)
fi
CC=clang CXX=clang++ cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DANVIL_SANITIZE=thread \
    -DANVIL_BENCH=OFF -DANVIL_WERROR=OFF >/dev/null || exit 1
targets=()
for program in "${tsan_programs[@]}"; do targets+=(--target "$(basename "$program")"); done
$quiet build "build (thread sanitizer)" -- cmake --build "$tsan_build" -j "$jobs" "${targets[@]}" || exit 1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
for program in "${tsan_programs[@]}"; do
    log="$tsan_build/$(basename "$program").tsan.log"
    if (cd "$tsan_build/$(dirname "$program")" && "./$(basename "$program")" --gtest_filter='-*Picture*') >"$log" 2>&1; then
        echo "thread sanitizer: $(basename "$program") ok"
    else
        echo "thread sanitizer: $(basename "$program") FAILED (see $log)"
        failed=1
    fi
done
exit "$failed"
