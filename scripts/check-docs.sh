#!/usr/bin/env bash
# The README and korvo(1) name every switch of the usage table and every
# environment variable the code reads, and every exit code of the README's
# table; korvo-view(1) names every long option of korvo-view's --help.
#   scripts/check-docs.sh [source-dir]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
readme=$root/README.md
man=$root/man/korvo.1
viewman=$root/man/korvo-view.1
failed=0
need() {  # need WHAT FILE...
  local what=$1
  shift
  for file in "$@"; do
    # roff escapes a minus as \-
    if ! grep -qF -- "$what" "$file" && ! grep -qF -- "${what//-/\\-}" "$file"; then
      echo "check-docs: $(basename "$file") does not name $what" >&2
      failed=1
    fi
  done
}
# The switches: the usage table of app/options.cpp.
switches=$(sed -n 's/^ *{"\(\/[A-Za-z:]*\)", "[^"]*"},.*/\1/p' "$root/app/options.cpp" | sort -u)
[ -n "$switches" ] || { echo "check-docs: no switches found in app/options.cpp" >&2; exit 1; }
for switch in $switches; do need "${switch%xxx}" "$readme" "$man"; done
# The environment: what the code reads.
vars=$(grep -rhoE 'environmentValue\("[A-Z_]+"\)|getenv\("KORVO_[A-Z_]+"\)' \
         "$root"/{base,dos,video,host,catalog,app,standins} | sed 's/.*("\(.*\)")/\1/' | sort -u)
for var in $vars; do need "$var" "$readme" "$man"; done
# The exit codes of the README's table.
for code in 0 1 3 4 5 8 31 32 80 87 100 101 129 130 143; do need "$code" "$man"; done
# korvo-view's long options.
for option in $(sed -n 's/.*{"\([a-z-]*\)", *\(no\|required\|optional\)_argument.*/\1/p' \
                  "$root/view/main.cpp" | sort -u); do
  need "--$option" "$viewman"
done
exit $failed
