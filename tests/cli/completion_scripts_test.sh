#!/usr/bin/env bash
# The completion scripts: each shell reads its script without a syntax error, and bash's,
# loaded as bash-completion loads it, completes commands, options and file names through the
# built program. Usage: completion_scripts_test.sh COMPLETIONS_DIR CLI_DIR
set -uo pipefail
dir="$1"
export PATH="$2:$PATH"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash -n "$dir/quillbox-cli.bash" || fail "bash cannot read its script"
if command -v zsh >/dev/null; then zsh -n "$dir/_quillbox-cli" || fail "zsh cannot read its script"; fi
if command -v fish >/dev/null; then fish -n "$dir/quillbox-cli.fish" || fail "fish cannot read its script"; fi

# shellcheck disable=SC1091
source "$dir/quillbox-cli.bash"
[[ "$(complete -p quillbox-cli 2>/dev/null)" == "complete -F _quillbox_cli quillbox-cli" ]] ||
  fail "bash has no completion for quillbox-cli"

# Completes the words as bash would after TAB on the last one; prints the candidates.
complete_words() {
  COMP_WORDS=(quillbox-cli "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quillbox_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
  local want="$1"; shift
  local got
  got="$(complete_words "$@" | paste -sd ' ')"
  [[ "$got" == "$want" ]] || fail "quillbox-cli $* <TAB>: wanted '$want', got '$got'"
}

expect "show" sho
expect "unlock" unl
expect "--reveal" show 1 --rev
expect "chrome firefox bitwarden bitwarden-json 1password keepassxc aegis" import ""
expect "" show ""
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/vault-export.json"
expect "$tmp/vault-export.json" import bitwarden "$tmp/vault-"
# The help lists every command completion offers at the start.
help="$(quillbox-cli --help)"
while IFS= read -r name; do
  [[ "$name" == help ]] && continue
  grep -q "^  $name" <<<"$help" || fail "completion offers $name, which the usage does not list"
done < <(complete_words "")

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "completion scripts: all good"
