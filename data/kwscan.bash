# bash completion for kwscan, Kestrow's command-line scanner.
# Made by kwscan-docs from src/cli/KwscanOptions.cpp; do not edit.
_kwscan() {
    local cur prev words cword split
    _init_completion -s || return

    case "$prev" in
    --masks | --level | --size | --background | --jobs | --walk)
        return
        ;;
    --format)
        COMPREPLY=($(compgen -W 'ico bmp png group' -- "$cur"))
        return
        ;;
    --save | --shard-out)
        _filedir -d
        return
        ;;
    --collection | --load)
        _filedir kw
        return
        ;;
    --report | --files-from)
        _filedir
        return
        ;;
    esac
    $split && return

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '--masks --no-recursive --level --size --list --json --images --save
            --format --background --collection --load --jobs --report --quiet --files-from --null
            --walk-only --shard-out --walk --merge --help --version' -- "$cur"))
        return
    fi
    _filedir
} && complete -F _kwscan kwscan
