# make test — install what is missing, configure, build, run every test,
#             then every fuzz target for FUZZ_SECONDS (20) each, then the
#             sanitizer runs. Quiet: one line per test program, failures in
#             full (tools/quiet.py); VERBOSE=1 prints everything.
# make run  — install, build, and run the game (see README.md); RECORD=FILE
#             records the window session into FILE, LANGUAGE=ko|en picks the
#             game's language, ANVIL_VERBOSE=1 shows the game's output, WEB=1
#             serves the browser game instead and prints its address.
# make fuzz — the fuzz targets alone, FUZZ_SECONDS (60) each.
# make bench — install, build, run every benchmark and print one table.
# make sanitize — the suite under ASan + UBSan (in the fuzz build) and the
#             threaded tests under TSan (tools/sanitize.sh).
# make web  — the engine and the module for the browser (emscripten) with the
#             page that hosts them, in WEB_BUILD (build-web/web/; see web/).
# make test-arm64 — the engine, the module and the server cross-built for
#             arm64 (the phone's processor) into build-arm64/ and their tests
#             run under qemu-user (README: The phone's processor).

BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_ARGS ?=

# Debian packages the build, the tests and `make run` need. The window needs
# the full JDK (the headless one has no window toolkit) and xvfb-run needs
# xauth, which is only a recommendation of xvfb. tools/fresh-machine.sh checks
# this list on a minimal Debian.
PACKAGES := build-essential cmake pkg-config rapidjson-dev libcurl4-openssl-dev \
            libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev \
            libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 libpugixml-dev \
            openjdk-17-jdk libcpp-httplib-dev libsqlite3-dev libpq-dev libssl-dev \
            libgtest-dev libgmock-dev libbenchmark-dev fonts-nanum xvfb xauth xdotool python3 \
            clang libclang-rt-dev libsfml-dev heaptrack libboost-dev postgresql nginx \
            chromium chromium-driver python3-selenium python3-prometheus-client \
             librsvg2-dev emscripten dpkg-dev ccache redis-server libhiredis-dev

ifeq ($(CI),true)
WERROR := ON
else
WERROR := OFF
endif

# The fuzz targets: clang, libFuzzer, the address and undefined-behaviour
# sanitizers, in a build folder of their own.
FUZZ_BUILD ?= build-fuzz
# The thread sanitizer's build of the threaded tests; TSAN_SET=all adds the
# module's threaded tests (see tools/sanitize.sh).
TSAN_BUILD ?= build-tsan
TSAN_SET ?= ci
# SANITIZE=0 leaves the sanitizer runs out of make test; FUZZ=0 the fuzz runs; WEB=0 the browser build
# and its journeys.
SANITIZE ?= 1
FUZZ ?= 1
# Compiles are cached by ccache when it is installed (its cache is the user's, ~/.cache/ccache): a new
# clone or build folder on the same machine compiles only what differs, which keeps `make test`'s three
# builds (the game, the address-sanitizer build, the thread-sanitizer build) short on a small machine.
# Paths under the project are hashed relative to it, so clones in other folders share the cache.
# CCACHE=0 compiles everything afresh. A build folder keeps what it was configured with. The cross
# builds (browser, arm64) compile without it: ccache's relative paths would hide from CMake that the
# arm64 system root's headers are the compiler's own, and it would add them again, out of order.
ifneq ($(CCACHE),0)
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_C_COMPILER_LAUNCHER := ccache
export CMAKE_CXX_COMPILER_LAUNCHER := ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
endif
endif
# Routine build lines and passing tests are left out unless VERBOSE=1 (make passes a variable given on
# its command line to the environment; cmake --build turns verbose when VERBOSE is set at all).
QUIET := python3 tools/quiet.py

# The browser build, and where its libraries (built from Debian's sources by tools/web/deps.sh, minutes
# the first time) are kept: a cache of this user's, so a new clone or build folder reuses them; the build
# folder when there is no such cache.
WEB_BUILD ?= build-web
WEB_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/anvilcrest/web-deps

.PHONY: all deps icons configure build test run bench clean fuzz fuzz-build sanitize cluster web \
        arm64-sysroot arm64-build test-arm64

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" != "0" ]; then \
	    echo "These Debian packages are missing:$$missing"; \
	    echo "Install them as root (sudo apt-get install$$missing) or run make as root."; \
	    exit 1; \
	  fi; \
	  echo "Installing:$$missing"; \
	  apt-get -o DPkg::Lock::Timeout=600 update -qq && \
	    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends$$missing; \
	fi

# The placeholder art's icons: the Game Icons set from npm, at the version the lock
# file pins, into a cache this Makefile owns (every build folder reads it from there).
ICON_CACHE := .cache/icons
ICON_SET := $(ICON_CACHE)/node_modules/@iconify-json/game-icons/icons.json

icons: $(ICON_SET)

$(ICON_SET): tools/assets/icons/package.json tools/assets/icons/package-lock.json
	@command -v npm >/dev/null || { echo "npm is missing: it installs the Game Icons set (apt-get install npm)"; exit 1; }
	@mkdir -p $(ICON_CACHE)
	@cp tools/assets/icons/package.json tools/assets/icons/package-lock.json $(ICON_CACHE)/
	@cd $(ICON_CACHE) && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >npm.log 2>&1 || \
	  { cat npm.log; echo "npm could not install the Game Icons set (see above)"; exit 1; }
	@touch $@

configure: deps icons
	@$(QUIET) build configure -- cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DANVIL_WERROR=$(WERROR) $(CMAKE_ARGS)

build: configure
	@$(QUIET) build build -- cmake --build $(BUILD) -j $(JOBS)

# The browser build comes first (its journeys are ctest's web.* tests); WEB=0 leaves it out and they skip.
test: build
	@$(if $(filter 0,$(WEB)),,$(MAKE) --no-print-directory web)
	@$(QUIET) ctest $(BUILD) -- --output-on-failure -j $(JOBS) --timeout 600
	@$(if $(filter 0,$(FUZZ)),,$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-20})
	@$(if $(filter 0,$(SANITIZE)),,$(MAKE) --no-print-directory sanitize)

fuzz-build: deps icons
	@CC=clang CXX=clang++ $(QUIET) build 'configure (fuzz)' -- cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DANVIL_FUZZ=ON -DANVIL_SANITIZE=address,undefined -DANVIL_BENCH=OFF -DANVIL_WERROR=OFF
	@$(QUIET) build 'build (fuzz targets)' -- cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@bash tools/fuzz.sh $(FUZZ_BUILD) $${FUZZ_SECONDS:-60} $(JOBS)

sanitize: fuzz-build
	@bash tools/sanitize.sh $(FUZZ_BUILD) $(TSAN_BUILD) $(JOBS) $(TSAN_SET)

# Quiet: the configure and build output go to logs (tools/run.sh builds only what the game needs).
run: deps icons
	@mkdir -p $(BUILD); if [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  echo "Configuring the build in $(BUILD)/ (log: $(BUILD)/configure.log)"; \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DANVIL_WERROR=$(WERROR) $(CMAKE_ARGS) \
	    >$(BUILD)/configure.log 2>&1 || { tail -n 30 $(BUILD)/configure.log; exit 1; }; \
	fi
	@$(if $(filter 1,$(WEB)),printf 'Building the browser game (log: var/build-web.log)... '; mkdir -p var; \
	  $(MAKE) --no-print-directory web >var/build-web.log 2>&1 && echo done. || { echo failed:; tail -n 30 var/build-web.log; exit 1; })
	@RECORD="$(RECORD)" LANGUAGE="$(LANGUAGE)" JOBS="$(JOBS)" WEB="$(WEB)" WEB_PAGE="$(abspath $(WEB_BUILD))/page" \
	  bash tools/run.sh $(BUILD)

# nginx in front of three server instances on a throw-away PostgreSQL, until Ctrl-C (tools/cluster.sh).
cluster: build
	@bash tools/cluster.sh $(BUILD)

# Every benchmark, one table (bench/run.py); BASELINE=DIR adds another build's figures beside ours.
bench: build
	python3 bench/run.py --build $(BUILD) $(if $(BASELINE),--baseline $(BASELINE))

# The desktop build's art and store keys first (native programs), then the browser's libraries, then
# the WebAssembly program and its page.
web: configure
	@$(QUIET) build 'build (art and store keys)' -- cmake --build $(BUILD) -j $(JOBS) --target anvilcrest_assets anvilcrest_store_keys
	@cache="$(WEB_CACHE)"; mkdir -p "$$cache" 2>/dev/null && [ -w "$$cache" ] || cache="$(abspath $(WEB_BUILD))/deps"; \
	  prefix=$$(env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER JOBS=$(JOBS) bash tools/web/deps.sh "$$cache" | tail -n 1) || exit 1; \
	  NODE_PATH=/usr/share/nodejs $(QUIET) build 'configure (web)' -- env -u CMAKE_C_COMPILER_LAUNCHER \
	    -u CMAKE_CXX_COMPILER_LAUNCHER emcmake cmake -S . -B $(WEB_BUILD) \
	    -DCMAKE_BUILD_TYPE=Release -DANVIL_WEB=ON -DANVIL_WEB_DEPS="$$prefix" \
	    -DANVIL_NATIVE_BUILD=$(abspath $(BUILD)) -DANVIL_WERROR=$(WERROR)
	@NODE_PATH=/usr/share/nodejs $(QUIET) build 'build (web)' -- cmake --build $(WEB_BUILD) -j $(JOBS)

# The arm64 cross build. Its libraries come from Debian's arm64 packages, unpacked into a system root of
# this Makefile's own (tools/arm64-sysroot.sh says why not through multiarch); apt must know the arm64
# architecture for that, which is the one change made to the system.
ARM64_BUILD ?= build-arm64
# The cross compiler and the emulator, on the build machine (only this target needs them, not `make test`).
ARM64_HOST_PACKAGES := crossbuild-essential-arm64 qemu-user-static
ARM64_ROOT := .cache/arm64
ARM64_PACKAGES := libc6-dev libstdc++-12-dev rapidjson-dev libcurl4-openssl-dev libsdl2-dev libsdl2-ttf-dev \
                  libsdl2-image-dev libsdl2-mixer-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 \
                  libpugixml-dev libsqlite3-dev libpq-dev libssl-dev libgtest-dev libgmock-dev \
                  libcpp-httplib-dev libboost-dev librsvg2-dev libhiredis-dev openjdk-17-jdk-headless
# What qemu-user cannot play: the host's window (the headless arm64 JDK has no window toolkit), the
# browser's tests (the page is not an arm64 program), the cluster behind nginx, multiplayer games between
# hosts on the real clock, the launcher test that takes the JDK apart (the emulated launcher is a
# script), and the recordings made in the window. See the README for the list and the times.
ARM64_EXCLUDE ?= HostE2eTest\.(WithoutAWindow|TheWindow)|SessionRecordingTest\.(ANormalWindow|ASessionWhereTheServerStalled)|MultiplayE2e|e2e\.cluster|console\.|web\.
ARM64_TESTS ?= -E '$(ARM64_EXCLUDE)'

arm64-sysroot: deps
	@$(MAKE) --no-print-directory deps PACKAGES='$(ARM64_HOST_PACKAGES)'
	@if ! dpkg --print-foreign-architectures | grep -qx arm64 || \
	    ! ls /var/lib/apt/lists/*binary-arm64_Packages* >/dev/null 2>&1; then \
	  if [ "$$(id -u)" != "0" ]; then \
	    echo "apt does not know the arm64 architecture: as root, dpkg --add-architecture arm64 && apt-get update"; \
	    exit 1; \
	  fi; \
	  dpkg --add-architecture arm64 && apt-get -o DPkg::Lock::Timeout=600 update -qq; \
	fi
	@bash tools/arm64-sysroot.sh $(ARM64_ROOT) $(ARM64_PACKAGES)

arm64-build: arm64-sysroot icons
	@$(QUIET) build 'configure (arm64)' -- env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER \
	    cmake -S . -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DANVIL_ARM64_SYSROOT=$(CURDIR)/$(ARM64_ROOT)/sysroot \
	    -DANVIL_BENCH=OFF -DANVIL_WERROR=$(WERROR)
	@$(QUIET) build 'build (arm64)' -- cmake --build $(ARM64_BUILD) -j $(JOBS)

test-arm64: arm64-build
	@$(QUIET) ctest $(ARM64_BUILD) -- --output-on-failure -j $(JOBS) --timeout 6000 $(ARM64_TESTS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(TSAN_BUILD) $(WEB_BUILD) $(ARM64_BUILD)
