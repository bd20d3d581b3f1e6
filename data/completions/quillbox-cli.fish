# fish completion for quillbox-cli. The program itself says what fits, from its command table
# (`quillbox-cli __complete WORD…`); it never reads the vault, so entry names are not offered.
function __quillbox_cli_complete
    set -l words (commandline -opc)[2..-1] (commandline -ct)
    for line in (quillbox-cli __complete $words 2>/dev/null)
        if test "$line" = ":files"
            __fish_complete_path (commandline -ct)
        else
            echo $line
        end
    end
end
complete -c quillbox-cli -f -a '(__quillbox_cli_complete)'
