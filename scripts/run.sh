#!/usr/bin/env bash
# `make run`: the firmware image with make run's defaults, real time and port 0 on the user-mode
# network, and the options the user added (RUN_ARGS). An added option of the same kind replaces
# a default: any --time replaces `--time real`; a --wire for port 0, or one that puts any port on
# the user-mode network (one port at a time can be there), replaces `--wire 0=user`.
#   scripts/run.sh IMAGE [OPTION...]
set -euo pipefail
image=$1
shift

time_default=(--time real)
wire_default=(--wire 0=user)

replaces_wire_default() {   # replaces_wire_default PORT=BACKEND
    case $1 in
        0=* | *=user) return 0 ;;
        *) return 1 ;;
    esac
}

args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
    case ${args[i]} in
        --time | --time=*) time_default=() ;;
        --wire) if replaces_wire_default "${args[i + 1]:-}"; then wire_default=(); fi ;;
        --wire=*) if replaces_wire_default "${args[i]#--wire=}"; then wire_default=(); fi ;;
    esac
done

exec "$image" "${time_default[@]}" "${wire_default[@]}" "$@"
