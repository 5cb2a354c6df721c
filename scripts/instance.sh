# instance.sh - the local instance as ./run offers it: the options of serve, the tools and the
# daemon control of ctl, the logs. The instance itself is appliance/instance/instance. Sourced
# by ./run; $top is the checkout.

serve_usage() {
    echo "run serve: $1 (usage: ./run serve [--port N] [--state DIR] [--host NAME]... [--audiod-mode MODE])" >&2
    exit 2
}

# Reads serve's options into the caller's variables PORT, STATE and MODE (their names given).
serve_options() {  # PORT-VAR STATE-VAR MODE-VAR OPTION...
    local -n port_=$1 state_=$2 mode_=$3
    shift 3
    while [ $# -gt 0 ]; do
        case "$1" in
            --audiod-mode)
                [ $# -ge 2 ] || serve_usage "--audiod-mode needs a mode"
                case "$2" in answer|silent|close|close-before-read) ;;
                    *) serve_usage "--audiod-mode is one of answer, silent, close, close-before-read, not '$2'" ;;
                esac
                mode_=$2; shift 2 ;;
            --port)
                [ $# -ge 2 ] || serve_usage "--port needs a value"
                [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 65535 ] ||
                    serve_usage "--port must be a number from 1 to 65535, not '$2'"
                port_=$2; shift 2 ;;
            --state)
                [ $# -ge 2 ] || serve_usage "--state needs a folder"
                state_=$2; shift 2 ;;
            --host)
                # Another name the instance answers to (its loopback names and the machine's
                # own it answers to anyway): any other Host is refused before sign-in.
                [ $# -ge 2 ] || serve_usage "--host needs a name"
                [[ "$2" =~ ^[A-Za-z0-9.-]+$ ]] ||
                    serve_usage "--host takes a host name of letters, digits, '.' and '-', not '$2'"
                export INSTANCE_HOSTS="${INSTANCE_HOSTS:+$INSTANCE_HOSTS }$2"; shift 2 ;;
            *) serve_usage "unknown option '$1'" ;;
        esac
    done
}

# Fails, saying why, when an instance cannot start for STATE on PORT; STATE is made absolute.
check_serve() {  # STATE-VAR PORT
    local -n dir_=$1
    appliance/instance/instance check "$dir_" || exit 1  # makes it, or refuses it making nothing
    dir_=$(cd "$dir_" && pwd)
    if (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null; then
        echo "run serve: port $2 on 127.0.0.1 is in use; choose another with --port" >&2
        exit 1
    fi
}

# Runs a tool inside the instance of STATE, or controls its daemon stand-in.
instance_ctl() {  # STATE daemon|tunecfg|audioctl ARG...
    local state=$1 tool=${2:-}
    shift 2 || shift $#
    case "$tool" in
        daemon) exec appliance/instance/instance daemon "$state" "$@" ;;
        tunecfg|audioctl)
            exec appliance/instance/instance enter "$state" \
                env LD_LIBRARY_PATH="$top/build/i386/conf:$(sdk_of i386)/lib" "$top/build/i386/tools/$tool" "$@" ;;
        *) echo "usage: ./run ctl [--state DIR] tunecfg|audioctl ARGS... (see TOOL --help)" >&2
           echo "       ./run ctl [--state DIR] daemon stop|start|restart|status" >&2; exit 2 ;;
    esac
}

# The last lines of the instance's logs, followed with -f.
show_logs() {  # OPTION...
    local state="$top/state" follow=()
    while [ $# -gt 0 ]; do
        case "$1" in
            -f) follow=(-f); shift ;;
            --state) [ $# -ge 2 ] || { echo "run logs: --state needs a folder" >&2; exit 2; }
                     state=$2; shift 2 ;;
            *) echo "usage: ./run logs [-f] [--state DIR]" >&2; exit 2 ;;
        esac
    done
    local logs=() f
    for f in syslog audiod.log access.log; do
        [ -f "$state/log/$f" ] && logs+=("$state/log/$f")
    done
    [ ${#logs[@]} -gt 0 ] || { echo "run logs: no logs under $state/log (has ./run serve run?)" >&2; exit 1; }
    exec tail -n 20 "${follow[@]}" "${logs[@]}"
}
