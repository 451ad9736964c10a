#!/usr/bin/env bash
# Checks the manual pages of a build tree (default: build): each page renders
# without a warning from man/groff, and the options its OPTIONS section
# lists are exactly those the program's --help lists.
#
#   bash scripts/check-manpages.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
status=0

fail() {
  echo "check-manpages: $*" >&2
  status=1
}

# The option names that lead the lines of a --help text: "  -p, --port=N  ..."
# gives -p and --port; words in the descriptions are not taken.
help_options() {
  sed -nE 's/^[[:space:]]+(-[^[:space:]].*)$/\1/p' |
    sed -E 's/[[:space:]]{2,}.*//' | tr ',' '\n' |
    sed -nE 's/^[[:space:]]*(--?[[:alnum:]?][[:alnum:]-]*).*/\1/p' | sort -u
}

# The option names in the tags (the line after each .TP) of the page's
# OPTIONS section.
page_options() {
  awk '/^\.SH /{ in_options = ($2 == "OPTIONS") } in_options && tag { print } { tag = in_options && /^\.TP/ }' "$1" |
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g' | grep -oE -- '(^|[[:space:]"])--?[[:alnum:]?][[:alnum:]-]*' |
    sed -E 's/^[[:space:]"]//' | sort -u
}

# The executable of a target in the build tree, wherever its directory is.
find_program() {
  find "$build" -path "$build/_CPack_Packages" -prune -o -type f -name "$1" -perm -u+x -print | head -n 1
}

checked=0
for name in quorix quorix-transfer quorix-cli; do
  page="$build/man/$name.1"
  if [ ! -f "$page" ]; then
    fail "$page is missing (configure the build tree first)"
    continue
  fi

  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$name.1 renders with warnings:"$'\n'"$warnings"

  program=$(find_program "$name")
  if [ -z "$program" ]; then
    # quorix-cli is optional while its sources are not in the tree.
    if [ "$name" = quorix-cli ] && [ ! -d tools/cli ]; then
      echo "check-manpages: $name is not part of this tree; its page is checked for warnings only"
      continue
    fi
    fail "$name is not built in $build"
    continue
  fi
  help=$(QT_QPA_PLATFORM=offscreen "$program" --help 2>/dev/null) || fail "$name --help failed"
  from_help=$(help_options <<<"$help")
  from_page=$(page_options "$page")
  if [ -z "$from_help" ]; then
    fail "no options found in the output of $name --help"
  elif [ "$from_help" != "$from_page" ]; then
    fail "the options of $name.1 differ from $name --help (< help, > page):"$'\n'"$(diff <(echo "$from_help") <(echo "$from_page") | grep '^[<>]')"
  fi
  checked=$((checked + 1))
done

if [ "$status" -eq 0 ]; then
  echo "check-manpages: $checked pages match their programs' --help and render without warnings"
fi
exit "$status"
