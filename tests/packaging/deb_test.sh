#!/usr/bin/env bash
# The .deb as a machine without the build tree gets it: made by CPack from
# this build, unpacked with dpkg-deb into a scratch root, and run from there
# on a generated log. A workbook must come out, from the unpacked template and
# worker alone: taking either away must make the same report fail.
#   deb_test.sh BUILD_DIR SOURCE_DIR VEDOGRAF_MKDB
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
mkdb=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, made outside the build tree.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Maintainer)" = "Ведограф developers <vedograf@example.org>" ] || fail "maintainer: $(field Maintainer)"
[ "$(field Recommends)" = "libreoffice-calc | gnumeric" ] || fail "recommends: $(field Recommends)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/vedograf usr/bin/vedograf-report usr/libexec/vedograf/vedograf-db-provider \
         usr/share/vedograf/Отчет.xltx usr/share/doc/vedograf/copyright usr/share/doc/vedograf/changelog.gz \
         usr/share/man/man1/vedograf.1.gz usr/share/man/man1/vedograf-report.1.gz \
         usr/share/applications/vedograf.desktop; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
grep -qx 'Categories=Office;' "$root/usr/share/applications/vedograf.desktop" || fail "menu category"
for exe in usr/bin/vedograf usr/bin/vedograf-report usr/libexec/vedograf/vedograf-db-provider; do
  if readelf -S "$root/$exe" | grep -Eq '\.(symtab|debug_info)'; then fail "/$exe is not stripped"; fi
done
# Nothing in the package knows where it was built, so nothing can reach back.
if hits=$(grep -rlaF -e "$build" -e "$source" -e /usr/local "$root"); then
  fail "the package names the build or source tree or /usr/local: $hits"
fi

"$mkdb" --fleet --objects 3 --days 1 --plain "$scratch/log.mdb" >/dev/null 2>&1 || fail "vedograf-mkdb"
mkdir -p "$scratch/home"
# Where the system allows it, the build and source trees are covered by empty
# folders for the run, as if on another machine; the checks above and the
# failures below hold the unpacked copy to its own files either way.
hide=()
if unshare --user --map-root-user --mount true 2>/dev/null; then
  hide=(unshare --user --map-root-user --mount -- sh -c \
    'mount -t tmpfs none "$0" && mount -t tmpfs none "$1" && shift && exec "$@"' "$build" "$source")
fi
report() {
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  set +e
  env -i PATH=/usr/bin:/bin HOME="$scratch/home" LANG=C.UTF-8 "${hide[@]}" \
    "$root/usr/bin/vedograf-report" --db "$scratch/log.mdb" --from "04.03.2024 00:00" --to "05.03.2024 00:00" \
    --objects all --out "$scratch/out" >"$scratch/stdout" 2>"$scratch/stderr"
  status=$?
  set -e
}

report
[ $status -eq 0 ] || { cat "$scratch/stderr" >&2; fail "report from the unpacked package: exit $status"; }
book=$(head -n 1 "$scratch/stdout")
[ -f "$book" ] && [ "$(head -c 2 "$book")" = PK ] || fail "no workbook: $(cat "$scratch/stdout")"
[ "$(ls "$root/usr/bin")" = "$(printf 'vedograf\nvedograf-report')" ] || fail "files appeared in usr/bin: $(ls "$root/usr/bin")"

mv "$root/usr/share/vedograf/Отчет.xltx" "$scratch/"
report
[ $status -ne 0 ] && [ -z "$(ls "$scratch/out")" ] || fail "a report without the unpacked template: exit $status"
grep -q "шаблона" "$scratch/stderr" || fail "no template message: $(cat "$scratch/stderr")"
grep -qF "/Отчет.xltx" "$scratch/stderr" || fail "the template message names no file: $(cat "$scratch/stderr")"
mv "$scratch/Отчет.xltx" "$root/usr/share/vedograf/"

mv "$root/usr/libexec/vedograf/vedograf-db-provider" "$scratch/"
report
[ $status -eq 2 ] || fail "a report without the unpacked worker: exit $status"

if command -v lintian >/dev/null; then
  lintian --fail-on error --info "$deb" >"$scratch/lintian.log" 2>&1 ||
    { cat "$scratch/lintian.log" >&2; fail "lintian"; }
  cat "$scratch/lintian.log"
else
  echo "lintian is not installed: the package was not checked by it"
fi
echo "ok: ${book##*/} from $(basename "$deb")${hide:+ (build and source trees hidden)}"
