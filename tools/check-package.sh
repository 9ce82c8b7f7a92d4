#!/usr/bin/env bash
# Builds the Debian package of a build folder (cpack -G DEB) and checks it: Debian's own checker
# (lintian: an error or a warning fails, all it says is shown), control fields, declared dependencies
# against the libraries the programs link, the file list, and the programs run from the
# package's files unpacked into a throwaway root.
# Usage: tools/check-package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
buildDir=$(cd "${1:-build}" && pwd)
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is not installed: the Debian package is not checked"
  exit 0
fi
fail() { echo "check-package: $*" >&2; exit 1; }

rm -f "$buildDir"/carrelix_*.deb
(cd "$buildDir" && cpack -G DEB >/dev/null) || fail "cpack -G DEB failed"
debs=("$buildDir"/carrelix_*.deb)
[ -f "${debs[0]}" ] || fail "no carrelix_*.deb in $buildDir"
deb=${debs[0]}
echo "package: $deb"
dpkg-deb --info "$deb"

# Debian's checker: no error and no warning; what it says is shown.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"
else
  echo "lintian is not installed (tools/install-deps.sh installs it): the package is not checked by it"
fi

[ "$(dpkg-deb -f "$deb" Package)" = carrelix ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends field"
# The package names of Depends, between spaces: " libc6 zlib1g ... ".
dependNames=" $(tr ',' '\n' <<<"$depends" | sed 's/(.*//; s/|.*//; s/ //g' | tr '\n' ' ') "
contents=$(dpkg-deb --contents "$deb")
window=0
if grep -q ' \./usr/bin/carrelix$' <<<"$contents"; then window=1; fi

# The file list.
expected="./usr/bin/carrelix-cli
./usr/share/man/man1/carrelix-cli.1.gz
./usr/share/doc/carrelix/copyright
./usr/share/doc/carrelix/changelog.gz
./usr/share/lintian/overrides/carrelix"
if [ "$window" = 1 ]; then
  expected="$expected
./usr/bin/carrelix
./usr/share/man/man1/carrelix.1.gz
./usr/share/applications/carrelix.desktop"
  for size in 16 32 48 64 128 256; do
    expected="$expected
./usr/share/icons/hicolor/${size}x${size}/apps/carrelix.png"
  done
  expected="$expected
./usr/share/icons/hicolor/scalable/apps/carrelix.svg"
fi
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sort)
[ "$files" = "$(sort <<<"$expected")" ] || fail "files in the package:
$files
expected:
$expected"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

# Every library a program links directly comes from a package the control file names.
for program in "$root"/usr/bin/*; do
  while read -r soname; do
    # "libz.so.1 => /lib/.../libz.so.1 (0x...)", but the dynamic loader (needed by a program
    # with thread-local storage of the general model) is listed by its path alone.
    path=$(ldd "$program" | awk -v so="$soname" '$1 == so {print $3} $1 ~ ("/" so "$") {print $1}')
    [ -n "$path" ] || fail "$program: $soname not found"
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "$program: no package owns $path"
    [[ "$dependNames" == *" $owner "* ]] || fail "$program links $soname of $owner, which Depends lacks: $depends"
  done < <(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
done

# What the programs read at run time is recommended: Leaflet for the pyramid's viewer page.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ ", $recommends," == *", libjs-leaflet,"* ]] || fail "Recommends lacks libjs-leaflet: $recommends"
# Stripped as Debian strips: no compiler notes left (lintian: binary-has-unneeded-section).
for program in "$root"/usr/bin/*; do
  if objdump -h "$program" | awk '{print $2}' | grep -qx '\.comment\|\.note'; then
    fail "$program keeps its .comment or .note section"
  fi
done

# The programs run from the unpacked files; the launcher entry validates.
version=$("$root/usr/bin/carrelix-cli" --version) || fail "carrelix-cli --version failed"
[[ "$version" == "carrelix-cli "* ]] || fail "carrelix-cli --version: $version"
if [ "$window" = 1 ] && command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/carrelix.desktop" || fail "desktop-file-validate"
fi
# The dependencies can be met from the archive (a dry run, nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get install -s "$deb" >"$root/apt.log" 2>&1 || { cat "$root/apt.log" >&2; fail "apt-get cannot install the package"; }
fi
echo "package checked: $(basename "$deb")"
