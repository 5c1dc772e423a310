# bash completion for vorex: options, voice files after -c, song files after -s, text files after
# -f, directories after --stems and --voices, a list file and then a directory after --batch, WAV
# files as output.
_vorex() {
    local cur prev
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        -c|-v) COMPREPLY=($(compgen -f -X '!*.vrx' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        -s) COMPREPLY=($(compgen -f -X '!*.tonsel' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        -f) COMPREPLY=($(compgen -f -- "$cur") -); return 0 ;;
        --stems|--voices) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
        --batch) COMPREPLY=($(compgen -f -- "$cur") -); return 0 ;;
        --serve|-j|--shard|--max-song-seconds) return 0 ;;
    esac
    if [[ $COMP_CWORD -ge 2 && "${COMP_WORDS[COMP_CWORD-2]}" == --batch ]]; then
        COMPREPLY=($(compgen -d -- "$cur")); return 0
    fi
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '-c -v -f -s --stems --no-int --dump-vrx --lectura-extendida --list-voices --batch -j --shard --resume --serve --voices --max-song-seconds -h --help --version' -- "$cur"))
        return 0
    fi
    COMPREPLY=($(compgen -f -X '!*.wav' -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _vorex vorex
