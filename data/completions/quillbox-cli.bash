# bash completion for quillbox-cli. The program itself says what fits, from its command
# table (`quillbox-cli __complete WORD…`); it never reads the vault, so entry names are not
# offered.
_quillbox_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local line lines
    lines=$(quillbox-cli __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return 0
    COMPREPLY=()
    while IFS= read -r line; do
        [[ -n $line ]] || continue
        if [[ $line == :files ]]; then
            compopt -o filenames 2>/dev/null
            while IFS= read -r line; do
                COMPREPLY+=("$line")
            done < <(compgen -f -- "$cur")
        else
            COMPREPLY+=("${line%%$'\t'*}")
        fi
    done <<<"$lines"
    return 0
}
complete -F _quillbox_cli quillbox-cli
