# How both zsh drivers start: an interactive zsh on a pseudo-terminal, z (-p
# keeps an effective user ID other than the real one), with compinit, the
# folder $1 on fpath, and Ctrl-D listing the choices.
zmodload zsh/zpty || exit 2
zpty z zsh -f -p -i
zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; bindkey -e; bindkey '^D' list-choices; LISTMAX=100000; LINES=100000"
