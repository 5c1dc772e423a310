# bash completion for vorex: options, voice files after -c, song files (.tonsel, MIDI, karaoke,
# MusicXML) after -s, score files after --import, text files after -f and --lexicon, directories
# after --stems and --voices, a list file and then a directory after --batch, WAV files as output.
# Files of cur with any of the extensions given.
_vorex_files() {
    local cur="$1" ext
    shift
    for ext in "$@"; do compgen -f -X "!*.$ext" -- "$cur"; done
}
_vorex() {
    local cur prev
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    case "$prev" in
        -c|-v) COMPREPLY=($(compgen -f -X '!*.vrx' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        -s) COMPREPLY=($(_vorex_files "$cur" tonsel mid midi kar musicxml xml mxl) $(compgen -d -- "$cur")); return 0 ;;
        --import) COMPREPLY=($(_vorex_files "$cur" mid midi kar musicxml xml mxl) $(compgen -d -- "$cur")); return 0 ;;
        -o) COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
        --language|--track|--verse) return 0 ;;
        -f) COMPREPLY=($(compgen -f -- "$cur") -); return 0 ;;
        --word-times) COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur")); return 0 ;;
        --lexicon) COMPREPLY=($(compgen -f -- "$cur")); return 0 ;;
        --dialect) COMPREPLY=($(compgen -W 'es-ES es-419' -- "$cur")); return 0 ;;
        --stems|--voices) COMPREPLY=($(compgen -d -- "$cur")); return 0 ;;
        --batch) COMPREPLY=($(compgen -f -- "$cur") -); return 0 ;;
        --serve|--wyoming|-j|--shard|--max-song-seconds) return 0 ;;
    esac
    if [[ $COMP_CWORD -ge 2 && "${COMP_WORDS[COMP_CWORD-2]}" == --batch ]]; then
        COMPREPLY=($(compgen -d -- "$cur")); return 0
    fi
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '-c -v -f -s --stems --no-int --dump-vrx --lectura-extendida --list-voices --ssml --sentences --word-times --lexicon --dialect --batch -j --shard --resume --serve --wyoming --voices --max-song-seconds --import -o --language --track --verse -h --help --version' -- "$cur"))
        return 0
    fi
    COMPREPLY=($(compgen -f -X '!*.wav' -- "$cur") $(compgen -d -- "$cur"))
}
complete -o filenames -F _vorex vorex
