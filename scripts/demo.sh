#!/usr/bin/env bash
# The demo (make demo): makes the sample file area in BUILD_DIR/demo/files, has
# Korvo catalogue it with the archiver stand-ins on PATH, and shows the list.
#
# usage: scripts/demo.sh BUILD_DIR
#
# Runs, from BUILD_DIR/demo:  korvo files\ FILES.LST /SUB /EXE /O (the EXE probe shows the self-extracting samples)
# with PATH=BUILD_DIR/bin:$PATH and TEMP a fresh private directory, then shows
# the list (code page 437) with korvo-view, in colour on a terminal, and writes it
# as an HTML page, BUILD_DIR/demo/FILES.HTML. What korvo wrote to its standard
# error is shown after its run.
set -euo pipefail

[ $# -eq 1 ] || {
  echo "usage: scripts/demo.sh BUILD_DIR" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
bin=$build/bin
demo=$build/demo
list=$demo/FILES.LST
html=$demo/FILES.HTML

rm -rf "$demo/files"
mkdir -p "$demo"
rm -f "$list" "$html"
"$here/make-samples.sh" "$demo/files" "$bin"

show_tree() {
  echo "Sample file area $demo/files:"
  (cd "$demo" && find files -mindepth 1 -printf '%p\t%TY-%Tm-%Td %TH:%TM\t%s\t%y\n' | LC_ALL=C sort |
    awk -F'\t' '{ d = ($4 == "d"); printf "  %s %8s  %s%s\n", $2, d ? "<DIR>" : $3, $1, d ? "/" : "" }')
}

show_list() {
  "$bin/korvo-view" --color=auto "$list"
}

for program in korvo korvo-view; do
  if [ ! -x "$bin/$program" ]; then
    echo "demo: $bin/$program does not exist yet: Korvo is not built, so there is no list to show."
    show_tree
    exit 1
  fi
done

found=() missing=()
for packer in PKUNZIP.EXE ARJ.EXE LHA.EXE ARCE.COM RAR.EXE ZOO.EXE PAK.EXE HYPER.EXE AMGC.EXE \
  BSA.EXE; do
  if [ -x "$bin/$packer" ]; then found+=("$packer"); else missing+=("$packer"); fi
done
echo "demo: archivers in $bin: ${found[*]:-none}"
[ ${#missing[@]} -eq 0 ] || echo "demo: not built (their archives drop out of the list): ${missing[*]}"

temp=$(mktemp -d "${TMPDIR:-/tmp}/korvo-demo-XXXXXX")
chmod 700 "$temp"
notes=$(mktemp "${TMPDIR:-/tmp}/korvo-demo-notes-XXXXXX")
trap 'rm -rf "$temp" "$notes"' EXIT

printf '%s\n' "demo: (cd $demo && korvo 'files\' FILES.LST /SUB /EXE /O)"
status=0
(cd "$demo" && PATH="$bin:$PATH" TEMP="$temp" "$bin/korvo" 'files\' FILES.LST /SUB /EXE /O) \
  2>"$notes" || status=$?
if [ -s "$notes" ]; then
  echo "demo: korvo's notes on its standard error:"
  sed 's/^/  /' "$notes"
fi

if [ "$status" -ne 0 ]; then
  echo "demo: korvo exited with code $status."
  show_tree
  if [ -f "$list" ]; then
    echo "The list file it left, $list:"
    # A list cut short is not one korvo-view shows; it says what is wrong with it.
    show_list || true
  fi
  exit 1
fi
if [ ! -f "$list" ]; then
  echo "demo: korvo ended with code 0 but wrote no $list."
  show_tree
  exit 1
fi
echo
show_list
echo
"$bin/korvo-view" --html -o "$html" "$list"
echo "demo: the list file is $list (code page 437); as an HTML page: $html"
