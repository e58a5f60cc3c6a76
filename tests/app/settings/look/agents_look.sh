#!/bin/bash
# The Agents tab looked at in a real window over a real backend, in private
# XDG folders: a client on the socket, the switch off, a folder chosen in the
# panel, the message copied; screen pictures under <build>/test-shots/xvfb/,
# then a write over the socket that must be refused.
set -u
# Run under xvfb-run from the source tree: tests/app/settings/look/agents_look.sh [build folder]
R=$(cd "$(dirname "$0")/../../../.." && pwd); B=${1:-$R/build}
T=$(mktemp -d /tmp/agents-look.XXXX); mkdir -p $T/config $T/data $T/cache $T/runtime $T/home $T/home/Agent\ Exports $T/helper
chmod 700 $T/runtime
printf '#!/bin/sh\nexit 0\n' > $T/helper/palomir; chmod 755 $T/helper/palomir
export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_RUNTIME_DIR=$T/runtime
S=$B/test-shots/xvfb
mkfifo $T/in
$B/tests/app/settings/palomir_agents_look helper=$T/helper/palomir < $T/in > $T/look.log 2>&1 &
exec 3>$T/in
pid=$!
# Waits for the window and the socket (a look script, not a test).
for i in $(seq 1 100); do ls $T/runtime/palomir/*.sock >/dev/null 2>&1 && xdotool search --name '^Agents$' >/dev/null 2>&1 && break; sleep 0.2; done
sock=$(ls $T/runtime/palomir/*.sock)
python3 - "$sock" <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
time.sleep(40)
PY
client=$!
sleep 3
echo "shot $S/agents_1_connected.png" >&3; sleep 1
win=$(xdotool search --name '^Agents$' | head -1)
eval $(xdotool getwindowgeometry --shell $win)
echo geometry $X $Y $WIDTH $HEIGHT
xdotool mousemove $((X+39)) $((Y+94)) click 1
sleep 1
xdotool mousemove $((X+WIDTH-62)) $((Y+127)) click 1
sleep 2
echo "shot $S/agents_2_panel.png" >&3; sleep 1
xdotool type --delay 20 "$T/home/Agent Exports"
xdotool key Return
sleep 2
echo "shot $S/agents_3_switched_folder.png" >&3; sleep 1
eval $(xdotool getwindowgeometry --shell $win)
xdotool mousemove $((X+WIDTH-53)) $((Y+237)) click 1
sleep 0.5
echo "shot $S/agents_4_copied.png" >&3; sleep 1


# The rights reached the backend: a write over the socket is refused.
python3 - "$sock" <<'PY'
import socket, sys, json
s = socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])
s.sendall(b'{"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/ClearHistories","params":{}}\n')
print("write:", s.recv(4096).decode().strip())
s.sendall(b'{"jsonrpc":"2.0","id":2,"method":"palomir.v1.SystemService/GetInfo","params":{}}\n')
print("info:", s.recv(4096).decode().strip())
PY
exec 3>&-; kill $pid; wait $pid; kill $client 2>/dev/null
cat $T/look.log | tail -5
rm -rf "$T"
