#!/usr/bin/env bash
# The monitor's unit as a maintainer would ship it: `systemd-analyze security` rates its
# exposure at most 3.0, a configuration error (status 2) is not restarted, a local broker comes
# first, and the options of the example file reach the program as a shell would split them,
# a quoted station name with its space as one argument.
# Usage: unit_hardening.sh UNIT-TEMPLATE MONITOR-CONF-EXAMPLE
set -u
unit_in=$1
example=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

grep -qx 'RestartPreventExitStatus=2' "$unit_in" || fail "no RestartPreventExitStatus=2"
grep -qx 'After=mosquitto.service' "$unit_in" || fail "not ordered after mosquitto.service"
grep -qx 'Wants=mosquitto.service' "$unit_in" || fail "does not want mosquitto.service"

# The score, offline (no PID 1 needed); systemd before 250 has no --offline.
if command -v systemd-analyze >/dev/null &&
    systemd-analyze security --help 2>&1 | grep -q -- '--offline'; then
    unit="$dir/zr4620d-monitor@test.service"
    cp "$unit_in" "$unit"
    report=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1)
    score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
    if [[ -z $score ]]; then
        fail "no score from systemd-analyze security"
        echo "$report"
    elif ! awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }'; then
        fail "exposure $score, more than 3.0"
        grep '✗' <<<"$report"
    else
        echo "exposure: $score"
    fi
else
    echo "systemd-analyze security --offline is not available: score not checked"
fi

# The command line: ExecStart with systemd's $$ made the shell's $, the program a stand-in
# that prints each argument on a line of its own.
exec_line=$(sed -n 's/^ExecStart=//p' "$unit_in")
[[ $exec_line == "/bin/sh -c '"*"'" ]] || fail "ExecStart is not /bin/sh -c '...': $exec_line"
script=${exec_line#"/bin/sh -c '"}
script=${script%"'"}
script=${script//'$$'/'$'}
cat >"$dir/zr4620d-cli" <<'STUB'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done
STUB
chmod +x "$dir/zr4620d-cli"
script=$(sed "s|/[^ ]*/zr4620d-cli |$dir/zr4620d-cli |" <<<"$script")
# systemd keeps quotes inside a value as they are (only a value that begins with a quote is
# unquoted), so the line after "MONITOR_OPTIONS=" is what the shell sees.
options='--port /dev/ttyUSB0 --station "North hill" --mqtt mqtt://h/rain'
got=$(env -i STATE_DIRECTORY="/var/lib/zr4620d/monitor-a b" MONITOR_OPTIONS="$options" \
    /bin/sh -c "$script")
want=$(printf '%s\n' monitor --spool "/var/lib/zr4620d/monitor-a b/spool" --port /dev/ttyUSB0 \
    --station "North hill" --mqtt mqtt://h/rain)
[[ $got == "$want" ]] || fail "arguments: got [$got], want [$want]"
# The example's own line goes through the same way.
example_options=$(sed -n 's/^MONITOR_OPTIONS=//p' "$example")
[[ -n $example_options ]] || fail "no MONITOR_OPTIONS= line in $example"
got=$(env -i STATE_DIRECTORY=/s MONITOR_OPTIONS="$example_options" /bin/sh -c "$script")
grep -qx -- '--station' <<<"$got" || fail "the example's --station is lost: [$got]"
station=$(grep -A1 -x -- '--station' <<<"$got" | tail -1)
[[ $station == *" "* ]] || fail "the example's station \"$station\" does not show a quoted name"
exit $failed
