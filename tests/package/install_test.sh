#!/usr/bin/env bash
# The Debian package, unpacked and run as a user would run it: the layout and
# control fields, korvo over the sample file area with a PATH that lacks the
# stand-ins (so korvo has to find its own in lib/korvo), its list against the
# list of the build tree's korvo, and both manual pages rendered by man.
#
# usage: tests/package/install_test.sh DEB BIN_DIR
#   DEB      the package (korvo_VERSION_ARCH.deb)
#   BIN_DIR  the build tree's bin directory: korvo and its stand-ins for the
#            reference list, make_stored_archive for the sample file area
#
# Unpacks with dpkg -x into a scratch root; nothing outside it is changed. As
# root under CI (CI=true) it also installs the package with dpkg -i, runs it
# there, and purges it again; only when no korvo is installed before.
set -euo pipefail

[ $# -eq 2 ] || {
  echo "usage: install_test.sh DEB BIN_DIR" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
deb=$1
bin=$(cd "$2" && pwd)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ -f "$deb" ] || {
  echo "install_test.sh: no package $deb (make package builds it)" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvo-package-XXXXXX")
installed_by_test=
cleanup() {
  if [ -n "$installed_by_test" ]; then dpkg --purge korvo >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

root=$work/root
dpkg -x "$deb" "$root"

# --- The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korvo ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ "$(basename "$deb")" == "korvo_$(field Version)_$(field Architecture).deb" ]] ||
  fail "file name $(basename "$deb") does not match Version and Architecture"
depends=$(field Depends)
for needed in libc6 libstdc++6 libsqlite3-0; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
# Installed-Size counts the stand-in once, not once per DOS name.
unpacked_kib=$(du -sk --apparent-size "$root" | cut -f1)
size=$(field Installed-Size)
[ "$size" -le $((unpacked_kib + 64)) ] ||
  fail "Installed-Size $size KiB, but the unpacked tree holds $unpacked_kib KiB"

# --- The layout.
for program in usr/bin/korvo usr/bin/korvo-view usr/lib/korvo/korvo-standin; do
  [ -f "$root/$program" ] && [ ! -L "$root/$program" ] && [ -x "$root/$program" ] ||
    fail "$program is not an executable file"
done
names=(PKUNZIP.EXE LHA.EXE ARJ.EXE ARCE.COM RAR.EXE ZOO.EXE PAK.EXE HYPER.EXE AMGC.EXE BSA.EXE)
for name in "${names[@]}"; do
  link=$root/usr/lib/korvo/$name
  [ -L "$link" ] && [ "$(readlink "$link")" = korvo-standin ] ||
    fail "usr/lib/korvo/$name is not the symlink $name -> korvo-standin"
done
expected_lib=$(printf '%s\n' korvo-standin "${names[@]}" | LC_ALL=C sort)
[ "$(ls -A "$root/usr/lib/korvo" | LC_ALL=C sort)" = "$expected_lib" ] ||
  fail "usr/lib/korvo holds more or less than the stand-in and its names: $(ls -A "$root/usr/lib/korvo")"
for name in "${names[@]}"; do
  [ ! -e "$root/usr/bin/$name" ] || fail "usr/bin/$name: the stand-ins belong in usr/lib/korvo"
done

# --- The manual pages, rendered without a warning from groff.
for manual in korvo.1 korvo-view.1 korvo-catalog.5; do
  page=${manual%.*}
  file=$root/usr/share/man/man${manual##*.}/$manual.gz
  if [ ! -f "$file" ]; then
    fail "no manual page usr/share/man/man${manual##*.}/$manual.gz"
    continue
  fi
  if ! MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$file" >"$work/$page.man" 2>"$work/$page.err"; then
    fail "man -l $manual.gz failed: $(cat "$work/$page.err")"
  elif [ -s "$work/$page.err" ]; then
    fail "man -l $manual.gz warns: $(cat "$work/$page.err")"
  elif ! grep -q "^NAME" "$work/$page.man" || ! grep -q "^ *$page " "$work/$page.man"; then
    fail "man -l $manual.gz does not render its NAME section"
  fi
done

# --- The nightly job and the documentation.
for file in usr/libexec/korvo/korvo-nightly usr/lib/systemd/system/korvo-nightly.service \
  usr/lib/systemd/system/korvo-nightly.timer usr/share/doc/korvo/copyright \
  usr/share/doc/korvo/changelog.Debian.gz usr/share/doc/korvo/examples/nightly.conf \
  usr/share/doc/korvo/examples/korvo.cron; do
  [ -f "$root/$file" ] && [ ! -L "$root/$file" ] || fail "no file $file in the package"
done
[ -x "$root/usr/libexec/korvo/korvo-nightly" ] || fail "usr/libexec/korvo/korvo-nightly is not executable"
# Disabled until the sysop enables it: nothing in /etc, no maintainer script.
[ ! -e "$root/etc" ] || fail "the package installs into /etc: $(cd "$root" && find etc | head -5)"
for script in postinst preinst prerm postrm; do
  ! dpkg-deb --ctrl-tarfile "$deb" | tar -t 2>/dev/null | grep -qx "./$script" ||
    fail "the package has a $script: the timer must stay off until enabled"
done
head -n 1 "$root/usr/share/doc/korvo/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "usr/share/doc/korvo/copyright is not in the machine-readable format"
changelog_head=$(gzip -dc "$root/usr/share/doc/korvo/changelog.Debian.gz" | head -n 1) ||
  fail "changelog.Debian.gz is no gzip file"
[[ "$changelog_head" =~ ^korvo\ \($(field Version)\)\ [a-z]+\;\ urgency=[a-z]+$ ]] ||
  fail "changelog.Debian.gz begins '$changelog_head', not 'korvo ($(field Version)) DIST; urgency=...'"
gzip -dc "$root/usr/share/doc/korvo/changelog.Debian.gz" |
  grep -Eq '^ -- .+ <.+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} [+-][0-9]{4}$' ||
  fail "changelog.Debian.gz has no trailer line ' -- NAME <MAIL>  DATE'"
grep -q '^ExecStart=/usr/libexec/korvo/korvo-nightly /etc/korvo/nightly.conf$' \
  "$root/usr/lib/systemd/system/korvo-nightly.service" || fail "the service does not run korvo-nightly"
grep -q '^\[Timer\]' "$root/usr/lib/systemd/system/korvo-nightly.timer" ||
  fail "korvo-nightly.timer has no [Timer] section"
grep -Eq '^[0-9*]+ [0-9*]+ \* \* \* root /usr/libexec/korvo/korvo-nightly ' \
  "$root/usr/share/doc/korvo/examples/korvo.cron" || fail "korvo.cron does not run korvo-nightly"

# nightly ROOT_BIN_PATH WHO: the service's ExecStart, run by hand (systemd is
# not PID 1 here) with the example configuration pointed at a scratch area;
# it leaves no work directory behind, and writes the list and the site.
nightly() {
  local path=$1 who=$2 run conf exec
  run=$(mktemp -d "$work/nightly-XXXXXX")
  mkdir "$run/tmp" "$run/etc"
  cp -r "$work/area/files" "$run/files"
  sed -e "s|^KORVO_AREA=.*|KORVO_AREA=$run/files|" -e "s|^KORVO_LIST=.*|KORVO_LIST=$run/FILES.LST|" \
    -e "s|^KORVO_SITE=.*|KORVO_SITE=$run/site|" -e "s|^KORVO_BASE_URL=.*|KORVO_BASE_URL=file://$run/files/|" \
    -e "s|^KORVO_FILES_BBS=.*|KORVO_FILES_BBS=$run/bbs|" \
    "$root/usr/share/doc/korvo/examples/nightly.conf" >"$run/etc/nightly.conf"
  exec=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/korvo-nightly.service")
  exec=${exec//\/etc\/korvo\/nightly.conf/$run/etc/nightly.conf}
  [ "$path" = installed ] || exec=$root$exec
  [ "$path" != installed ] || path=/usr/bin:/bin
  # An archiver planted beside the list: korvo runs in a directory of the
  # job's own, so it never finds it.
  printf '#!/bin/sh\ntouch "%s/planted"\n' "$run" >"$run/PKUNZIP.EXE"
  chmod +x "$run/PKUNZIP.EXE"
  # shellcheck disable=SC2086  # ExecStart's words
  if ! env PATH="$path" TMPDIR="$run/tmp" $exec >"$run/out" 2>&1; then
    fail "$who: korvo-nightly failed: $(cat "$run/out")"
    return
  fi
  [ -z "$(ls -A "$run/tmp")" ] || fail "$who: korvo-nightly left $(ls -A "$run/tmp") in TMPDIR"
  [ -f "$run/FILES.LST" ] || fail "$who: korvo-nightly wrote no list"
  [ -f "$run/site/index.html" ] && [ -f "$run/site/files~GAMES.html" ] ||
    fail "$who: korvo-nightly wrote no site: $(ls "$run/site" 2>&1)"
  grep -q "href=\"file://$run/files/GAMES/Commander%20Keen%204%20-%20Goodbye%20Galaxy.zip\"" \
    "$run/site/files~GAMES.html" || fail "$who: the site does not link the archive by its host name"
  [ -f "$run/bbs/GAMES/FILES.BBS" ] || fail "$who: korvo-nightly wrote no FILES.BBS"
  [ ! -e "$run/planted" ] || fail "$who: korvo-nightly ran the PKUNZIP.EXE beside the list"
  # A list name korvo would write under another name than the job reads.
  local name
  for name in 'new list.lst' "$(printf 'gr\303\274n.lst')"; do
    sed -i "s|^KORVO_LIST=.*|KORVO_LIST='$run/$name'|" "$run/etc/nightly.conf"
    # shellcheck disable=SC2086  # ExecStart's words
    if env PATH="$path" TMPDIR="$run/tmp" $exec >"$run/out" 2>&1; then
      fail "$who: korvo-nightly took the list name '$name'"
    fi
    grep -q 'not plain printable ASCII without blanks' "$run/out" ||
      fail "$who: korvo-nightly did not say why it refused '$name': $(cat "$run/out")"
    [ -z "$(ls -A "$run/tmp")" ] && [ "$(find "$run" -maxdepth 1 -iname '*.lst' | wc -l)" -eq 1 ] ||
      fail "$who: korvo ran for the list name '$name'"
  done
}

# --- korvo over the sample file area.
"$here/../../scripts/make-samples.sh" "$work/area/files" "$bin" >/dev/null

# catalogue KORVO PATH LIST: runs KORVO over the sample area with PATH, writes
# the list, as korvo-view --json minus its time of making, to LIST.
catalogue() {
  local korvo=$1 path=$2 out=$3 temp
  temp=$(mktemp -d "$work/temp-XXXXXX")
  rm -f "$work/area/FILES.LST"
  (cd "$work/area" && env PATH="$path" TEMP="$temp" "$korvo" 'files\' FILES.LST /SUB /EXE /O \
    >"$out.console" 2>&1) || fail "$korvo exited with code $? (PATH=$path): $(cat "$out.console")"
  if [ -f "$work/area/FILES.LST" ]; then
    "$root/usr/bin/korvo-view" --json "$work/area/FILES.LST" | grep -v '"created":' >"$out"
  else
    fail "$korvo wrote no list (PATH=$path)"
    : >"$out"
  fi
}

# descriptions JSON: "NAME<tab>first description line" for each entry.
descriptions() {
  awk '/"name": /      { name = $0; sub(/^ *"name": "/, "", name); sub(/",$/, "", name) }
       /"description": \[/ { first = 1; next }
       first             { line = $0; sub(/^ *"/, "", line); sub(/",?$/, "", line)
                           print name "\t" line; first = 0 }' "$1"
}

# check_list JSON WHO: the archives of every format there is a sample of, with
# their descriptions, and the same list the build tree's korvo writes.
check_list() {
  local json=$1 who=$2 row
  while IFS= read -r row; do
    grep -qxF "$row" <(descriptions "$json") || fail "$who: the list lacks '$row'"
  done <<'EOF'
COMMAN~1.ZIP	COMMANDER KEEN 4 - Goodbye Galaxy
DELVER30.ARJ	DUNGEON DELVER 3.0
MINES10.LZH	MINESWEEP 1.0 - mine field for CGA
ORBIT.LHA	ORBIT - gravity puzzle, 50 levels
NITRO10.RAR	NITRO RACER 1.0 - top-down racing
PINBALL2.EXE	PINBALL WIZARD 2 - self-extracting
DISKCHK.ARC	DISKCHK 3.2 - surface scan & repair
FMTPLUS.ZOO	FORMAT+ 1.4 - formats 1.72 MB floppies
UNERASE.PAK	UNERASE 2.0 - recover deleted files
EOF
  diff -u "$work/reference.json" "$json" >"$json.diff" ||
    fail "$who: the list differs from the build tree's: $(cat "$json.diff")"
}

# The stand-ins must be nowhere on this PATH, nor in the current directory.
bare_path=/usr/bin:/bin
for name in "${names[@]}"; do
  ! PATH=$bare_path command -v "$name" >/dev/null ||
    fail "$name is on $bare_path, so the run below would not show that korvo finds its own"
done

catalogue "$bin/korvo" "$bin:$bare_path" "$work/reference.json"
catalogue "$root/usr/bin/korvo" "$bare_path" "$work/unpacked.json"
check_list "$work/unpacked.json" "korvo unpacked by dpkg -x"
nightly "$root/usr/bin:$bare_path" "korvo-nightly unpacked by dpkg -x"

# --- Installed for real, then purged: as root under CI only.
if [ "$(id -u)" -eq 0 ] && [ "${CI:-}" = true ]; then
  if dpkg-query -W -f='${Status}' korvo 2>/dev/null | grep -q 'installed' ||
    [ -e /usr/bin/korvo ] || [ -e /usr/lib/korvo ]; then
    echo "install_test.sh: korvo is already installed here; dpkg -i left out"
  else
    installed_by_test=yes
    if dpkg -i "$deb" >"$work/dpkg.out" 2>&1; then
      catalogue /usr/bin/korvo "$bare_path" "$work/installed.json"
      check_list "$work/installed.json" "korvo installed by dpkg -i"
      nightly installed "korvo-nightly installed by dpkg -i"
    else
      fail "dpkg -i $deb: $(cat "$work/dpkg.out")"
    fi
    dpkg --purge korvo >"$work/dpkg.out" 2>&1 || fail "dpkg --purge korvo: $(cat "$work/dpkg.out")"
    installed_by_test=
    [ ! -e /usr/bin/korvo ] && [ ! -e /usr/lib/korvo ] || fail "dpkg --purge left korvo's files"
    echo "install_test.sh: installed with dpkg -i, run, and purged again"
  fi
fi

# --- The sizes: the package, and the stand-in once under ten names.
standin_bytes=$(stat -c %s "$root/usr/lib/korvo/korvo-standin")
echo "package: $(stat -c %s "$deb") bytes ($(basename "$deb"))"
echo "usr/lib/korvo: $(du -sh "$root/usr/lib/korvo" | cut -f1) on disk" \
  "(one stand-in of $standin_bytes bytes and ${#names[@]} symlinks;" \
  "as separate copies: 7 x = $((7 * standin_bytes)), ${#names[@]} x = $((${#names[@]} * standin_bytes)) bytes)"

if [ "$failures" -ne 0 ]; then
  echo "install_test.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "install_test.sh: the package installs and runs"
