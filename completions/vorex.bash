# bash completion for vorex: options, voice files after -c, song files after -s, text files after
# -f, directories after --stems, WAV files as output.
_vorex() {
    local cur prev
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        -c) COMPREPLY=($(compgen -f -X '!*.vrx' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        -s) COMPREPLY=($(compgen -f -X '!*.tonsel' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        -f) COMPREPLY=($(compgen -f -- "$cur") -); return 0 ;;
        --stems) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
        -j) COMPREPLY=($(compgen -W '1 2 4 8' -- "$cur")); return 0 ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '-c -f -s -j --stems --no-int --dump-vrx --lectura-extendida -h --help --version' -- "$cur"))
        return 0
    fi
    COMPREPLY=($(compgen -f -X '!*.wav' -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _vorex vorex
