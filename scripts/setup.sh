#!/usr/bin/env bash
# Prepares a Debian 12 machine (as root) to cross-build and test the phone.
# Safe to run again: each step checks whether it is already done.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"            # ignored: sources and builds of third-party code
prefix="$deps/prefix"        # i686 mingw install prefix
jobs=$(nproc)
export DEBIAN_FRONTEND=noninteractive

log() { printf '[setup] %s\n' "$*"; }

need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup.sh: run as root (it installs Debian packages)" >&2
        exit 1
    fi
}

enable_i386_and_sources() {
    if dpkg --print-foreign-architectures | grep -qx i386 \
        && grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    need_root
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        log "adding the i386 architecture"
        dpkg --add-architecture i386
        touch "$deps/.apt-stale"
    fi
    local src=/etc/apt/sources.list.d/debian.sources
    if [ -f "$src" ] && grep -q '^Types: deb$' "$src"; then
        log "enabling deb-src in $src"
        sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
        touch "$deps/.apt-stale"
    fi
    if [ -f /etc/apt/sources.list ] && grep -q '^deb http' /etc/apt/sources.list \
        && ! grep -q '^deb-src' /etc/apt/sources.list; then
        sed -n 's/^deb \(http.*\)/deb-src \1/p' /etc/apt/sources.list >> /etc/apt/sources.list
        touch "$deps/.apt-stale"
    fi
}

install_packages() {
    local pkgs=(g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
                wine wine32 xvfb x11-utils cmake make dpkg-dev googletest perl python3 xz-utils
                tshark openssl)
    local missing=()
    for p in "${pkgs[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ] || [ -e "$deps/.apt-stale" ]; then
        need_root
        log "installing: ${missing[*]:-none (refreshing lists)}"
        apt-get update -qq
        rm -f "$deps/.apt-stale"
        [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# apt-get source into $deps/src/NAME; the .orig tarball alone is enough when the .dsc is missing.
fetch_source() {
    local name=$1 dir="$deps/src/$1"
    if [ -d "$dir/unpacked" ]; then return; fi
    rm -rf "$dir"; mkdir -p "$dir"
    # A source package whose .dsc has gone from the mirror still yields its .orig tarball.
    ( cd "$dir" && apt-get source --download-only -qq "$name" >/dev/null 2>&1 ) || true
    if ! ls "$dir"/*.orig.tar.* >/dev/null 2>&1; then
        apt-get update -qq
        ( cd "$dir" && apt-get source --download-only -qq "$name" >/dev/null 2>&1 ) || true
    fi
    ls "$dir"/*.orig.tar.* >/dev/null 2>&1 || { echo "setup.sh: no source for $name" >&2; exit 1; }
    local dsc
    dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)
    if [ -n "$dsc" ] && ls "$dir"/*.debian.tar.* >/dev/null 2>&1; then
        ( cd "$dir" && dpkg-source --no-check -x "$(basename "$dsc")" unpacked >/dev/null )
    else
        local orig
        orig=$(ls "$dir"/*.orig.tar.* | head -n 1)
        mkdir -p "$dir/unpacked"
        tar -xf "$orig" -C "$dir/unpacked" --strip-components=1
    fi
}

build_tinyxml() {
    if [ -f "$prefix/lib/libtinyxml.a" ]; then return; fi
    log "building TinyXML for i686 mingw"
    fetch_source tinyxml
    local s="$deps/src/tinyxml/unpacked" b="$deps/build/tinyxml"
    rm -rf "$b"; mkdir -p "$b" "$prefix/lib" "$prefix/include"
    for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
        i686-w64-mingw32-g++-posix -O2 -DTIXML_USE_STL -c "$s/$f.cpp" -o "$b/$f.o"
    done
    i686-w64-mingw32-ar rcs "$prefix/lib/libtinyxml.a" "$b"/*.o
    cp "$s/tinyxml.h" "$s/tinystr.h" "$prefix/include/"
}

build_openssl() {
    if [ -f "$prefix/lib/libcrypto.a" ]; then return; fi
    log "building OpenSSL libcrypto for i686 mingw"
    fetch_source openssl
    local s="$deps/src/openssl/unpacked" b="$deps/build/openssl"
    rm -rf "$b"; mkdir -p "$b"
    if ! ( cd "$b" && "$s/Configure" mingw --cross-compile-prefix=i686-w64-mingw32- \
               no-shared no-tests --prefix="$prefix" --libdir=lib \
           && make -j"$jobs" build_libs && make install_dev ) >"$b.log" 2>&1; then
        tail -n 30 "$b.log" >&2
        exit 1
    fi
}

build_googletest() {
    if [ -f "$prefix/lib/libgtest.a" ]; then return; fi
    log "building GoogleTest for i686 mingw"
    local b="$deps/build/googletest"
    rm -rf "$b"
    cmake -S /usr/src/googletest -B "$b" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON \
        -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$b" -j"$jobs" >/dev/null
    cmake --install "$b" >/dev/null
}

mkdir -p "$deps"
enable_i386_and_sources
install_packages
build_tinyxml
build_openssl
build_googletest
log "done: third-party builds in $prefix"
