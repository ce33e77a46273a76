# bash completion for kwscan, Kestrow's command-line scanner.
_kwscan() {
    local cur prev words cword
    _init_completion || return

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
    --collection)
        _filedir kw
        return
        ;;
    --load)
        _filedir kw
        return
        ;;
    --files-from | --report)
        _filedir
        return
        ;;
    esac

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W '--masks --no-recursive --level --size --list --json --save --format
            --background --collection --load --jobs --quiet --files-from --null --walk-only --shard-out
            --walk --merge --report --help --version' -- "$cur"))
        return
    fi
    _filedir
} && complete -F _kwscan kwscan
