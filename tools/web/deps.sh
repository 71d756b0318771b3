#!/usr/bin/env bash
# The browser build's libraries (SDL2, SDL2_ttf, SDL2_image, SDL2_mixer, FreeType, HarfBuzz, pugixml),
# compiled to WebAssembly with emscripten from Debian's own source packages: the same versions the
# desktop build links, so text is shaped and drawn as on the desktop. Emscripten's ports are not
# used: they download their sources from elsewhere.
#
#   tools/web/deps.sh CACHE_DIR     prints the folder the libraries are installed in (its last line)
#
# The sources come through `apt-get source` with a source list of this script's own under
# CACHE_DIR/apt/ (the system's apt configuration is left as it is). What is built is kept under
# CACHE_DIR/<key>/, the key made of the Debian source versions, the emscripten version, the build
# flags and this script itself: a later run with the same key builds nothing, a changed one builds
# anew (an older key's folder is removed once the new one is complete).
set -euo pipefail

cache=${1:?usage: deps.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=${JOBS:-4}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs} # Debian's emscripten needs Debian's acorn

# The source package of each library, and the binary package whose version the desktop build uses.
packages=(libsdl2:libsdl2-dev freetype:libfreetype-dev harfbuzz:libharfbuzz-dev libsdl2-ttf:libsdl2-ttf-dev
          libsdl2-image:libsdl2-image-dev libsdl2-mixer:libsdl2-mixer-dev pugixml:libpugixml-dev)
flags="-O2"

say() { echo "web deps: $*" >&2; }

# ---- apt, with a source list of its own
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
             -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root"
             -o "Debug::NoLocking=1")

# The lists are fetched when missing or a week old.
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -7 -print -quit)" ]; then
    say "fetching Debian's source lists"
    apt-get "${apt_options[@]}" -qq update >&2
fi

# The version of each source: the desktop's where the archive still has it, else the newest.
declare -A version
for entry in "${packages[@]}"; do
    source=${entry%%:*}
    binary=${entry#*:}
    installed=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
    available=$(apt-cache "${apt_options[@]}" showsrc "$source" 2>/dev/null | sed -n 's/^Version: //p')
    if [ -n "$installed" ] && grep -qxF "$installed" <<<"$available"; then
        version[$source]=$installed
    else
        version[$source]=$(sort -V <<<"$available" | tail -n 1)
    fi
    [ -n "${version[$source]}" ] || { say "no source package $source in Debian's lists"; exit 1; }
done

emcc_version=$(emcc --version | head -n 1)
key_text="$emcc_version|$flags|$(sha256sum "$0" | cut -c1-16)"
for entry in "${packages[@]}"; do key_text+="|${entry%%:*}=${version[${entry%%:*}]}"; done
key=$(printf '%s' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/$key/prefix
if [ -f "$cache/$key/complete" ]; then
    echo "$prefix"
    exit 0
fi

say "building into $cache/$key (once per set of versions and flags; a few minutes)"
rm -rf "$cache/$key"
mkdir -p "$cache/$key/src" "$cache/$key/build" "$prefix"
printf '%s\n' "$key_text" | tr '|' '\n' >"$cache/$key/key.txt"

# Unpacks the source of $1 and prints its folder (dpkg-source names it SOURCE-UPSTREAM_VERSION).
unpack() {
    local source=$1 upstream=${version[$1]#*:}
    upstream=${upstream%-*}
    (cd "$cache/$key/src" && apt-get "${apt_options[@]}" -qq source --only-source "$source=${version[$source]}" \
        >"$cache/$key/src/$source.log" 2>&1) || { cat "$cache/$key/src/$source.log" >&2; exit 1; }
    echo "$cache/$key/src/$source-$upstream"
}

# Configures, builds and installs one CMake project into the prefix.
build() {
    local name=$1 folder=$2
    shift 2
    local out=$cache/$key/build/$name
    local started=$SECONDS
    emcmake cmake -S "$folder" -B "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "$@" >"$out.log" 2>&1 &&
        cmake --build "$out" -j "$jobs" >>"$out.log" 2>&1 && cmake --install "$out" >>"$out.log" 2>&1 ||
        { tail -n 40 "$out.log" >&2; say "$name failed (log: $out.log)"; exit 1; }
    say "$name ${version[$name]:-} built in $((SECONDS - started)) s"
}

sdl=$(unpack libsdl2)
build libsdl2 "$sdl" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF

freetype=$(unpack freetype)
build freetype "$freetype" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

harfbuzz=$(unpack harfbuzz)
build harfbuzz "$harfbuzz" -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF \
    -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_TESTS=OFF -DHB_BUILD_UTILS=OFF

ttf=$(unpack libsdl2-ttf)
build libsdl2-ttf "$ttf" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON -DSDL2TTF_SAMPLES=OFF

image=$(unpack libsdl2-image)
build libsdl2-image "$image" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_SAMPLES=OFF \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_JPG=OFF

mixer=$(unpack libsdl2-mixer)
build libsdl2-mixer "$mixer" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_FLAC=OFF \
    -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF \
    -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON -DSDL2MIXER_MP3_MPG123=OFF

pugixml=$(unpack pugixml)
build pugixml "$pugixml"

rm -rf "$cache/$key/src" "$cache/$key/build"
touch "$cache/$key/complete"
# Older keys' builds are no longer used.
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name apt ! -name "$key" -exec rm -rf {} +
echo "$prefix"
