#!/usr/bin/env bash
# Installs the library into a temporary prefix and builds two applications
# against it from outside the tree, once with pkg-config and once with
# find_package(Halyn); the C99 example runs from both builds and must load
# libhalyn.so.MAJOR from the prefix.
#   install_check.sh CMAKE BUILD_DIR SOURCE_DIR C_COMPILER VERSION
set -euo pipefail
cmake=$1 build=$2 src=$3 cc=$4 version=$5
major=${version%%.*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

# Exactly the public interface: its headers, the library's three names, the
# pkg-config file and the CMake package.
pc=$(cd "$prefix" && find . -name halyn.pc -printf '%P\n')
[ -n "$pc" ] || fail "no halyn.pc installed"
libdir=$(dirname "$(dirname "$pc")")
expected=$(
  (cd "$src/include" && ls halyn/*.h | sed 's|^|include/|')
  printf '%s\n' "$libdir/libhalyn.so" "$libdir/libhalyn.so.$major" "$libdir/libhalyn.so.$version" "$pc" \
    "$libdir/cmake/Halyn/HalynConfig.cmake" "$libdir/cmake/Halyn/HalynConfigVersion.cmake" \
    "$libdir/cmake/Halyn/HalynTargets.cmake"
)
installed=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | grep -v '^'"$libdir"'/cmake/Halyn/HalynTargets-.*\.cmake$')
if [ "$(echo "$expected" | sort)" != "$(echo "$installed" | sort)" ]; then
  diff <(echo "$expected" | sort) <(echo "$installed" | sort) >&2 || true
  fail "installed files differ from the public interface"
fi
lib=$prefix/$libdir/libhalyn.so
[ "$(readlink "$lib")" = "libhalyn.so.$major" ] || fail "libhalyn.so does not link to libhalyn.so.$major"
[ "$(readlink "$lib.$major")" = "libhalyn.so.$version" ] || fail "libhalyn.so.$major does not link to libhalyn.so.$version"
soname=$(readelf -d "$lib.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libhalyn.so.$major" ] || fail "soname '$soname', not libhalyn.so.$major"
echo "SONAME $soname"
# The installed headers declare what the installed library exports.
"$src/tests/c_header/exports_check.sh" "$lib" "$prefix/include/halyn"

# Loaded from the prefix, and it runs.
check_run() {
  local program=$1 resolved
  resolved=$(ldd "$program" | awk '$1 == "libhalyn.so.'"$major"'" {print $3}')
  [ -n "$resolved" ] && [ "$(realpath "$(dirname "$resolved")")" = "$(realpath "$prefix/$libdir")" ] ||
    fail "$program loads libhalyn.so.$major from '$resolved'"
  echo "$program: libhalyn.so.$major => $resolved"
  "$program" || fail "$program exited $?"
}
flags=(-std=c99 -pedantic -Werror -Wall -Wextra)

# pkg-config
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion halyn)" = "$version" ] || fail "pkg-config version $(pkg-config --modversion halyn)"
read -r -a pc_flags <<< "$(pkg-config --cflags --libs halyn)"
rpath=$(realpath "$(pkg-config --variable=libdir halyn)")
mkdir "$work/pc"
"$cc" "${flags[@]}" -o "$work/pc/example_c99" "$src/tests/c_header/example_c99.c" "${pc_flags[@]}" -Wl,-rpath,"$rpath"
"$cc" "${flags[@]}" -pthread -o "$work/pc/halyn_demo" "$src/examples/demo/halyn_demo.c" "${pc_flags[@]}" \
  -Wl,-rpath,"$rpath"
check_run "$work/pc/example_c99"
unset PKG_CONFIG_PATH

# find_package(Halyn)
"$cmake" -S "$src/tests/c_header/installed" -B "$work/cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DHALYN_SOURCE_DIR="$src" > "$work/configure.log" || {
  cat "$work/configure.log" >&2
  fail "find_package(Halyn) project does not configure"
}
"$cmake" --build "$work/cmake" > "$work/build.log" || {
  cat "$work/build.log" >&2
  fail "find_package(Halyn) project does not build"
}
check_run "$work/cmake/example_c99"
echo "installed library: both builds pass"
