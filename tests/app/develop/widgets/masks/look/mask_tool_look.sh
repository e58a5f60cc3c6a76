#!/bin/bash
# Runs the mask tool look program for one kind (linear, radial, brush, pick)
# under the current DISPLAY, drives it with xdotool and grabs the screen with
# palomir_screen_grab into build/test-shots/xvfb. Not run by the tests:
#   xvfb-run -a -s "-screen 0 1600x1000x24" tests/app/develop/widgets/masks/look/mask_tool_look.sh radial night
set -u
# The build tree: PALOMIR_BUILD, else ./build.
B=${PALOMIR_BUILD:-$PWD/build}
OUT=$B/test-shots/xvfb
KIND=$1
GROUND=${2:-night}
T=$(mktemp -d)
export XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_RUNTIME_DIR=$T/run
mkdir -p $XDG_CONFIG_HOME $XDG_DATA_HOME $XDG_CACHE_HOME $XDG_RUNTIME_DIR; chmod 700 $XDG_RUNTIME_DIR
rm -f $T/mask-look-stop
$B/tests/app/develop/widgets/masks/palomir_mask_tool_look $T $KIND $GROUND > $T/log.txt 2>&1 &
PID=$!
for i in $(seq 1 600); do [ -f $T/mask-look-$KIND.txt ] && break; sleep 0.2; done
cat $T/mask-look-$KIND.txt
grab() { sleep 1.2; $B/tests/app/shell/palomir_screen_grab $OUT/mask-$KIND-$1-$GROUND.png; }
pos() { awk -v n=$1 '$1==n {print $2, $3}' $T/mask-look-$KIND.txt; }
dragto() { # from-name dx dy
  read X Y <<< "$(pos $1)"
  xdotool mousemove $X $Y; sleep 0.2; xdotool mousedown 1
  for s in 1 2 3 4 5 6 7 8; do xdotool mousemove $((X + $2 * s / 8)) $((Y + $3 * s / 8)); sleep 0.05; done
  sleep 0.3
  if [ "${4:-}" = hold ]; then return; fi
  xdotool mouseup 1; sleep 0.8
}
grab start
case $KIND in
 linear)
  read X Y <<< "$(pos start)"; xdotool mousemove $X $Y; grab hover-start
  dragto start -80 -40; grab start-dragged
  dragto end 120 60; grab end-dragged
  read SX SY <<< "$(pos start)"; read EX EY <<< "$(pos end)"
  echo "moved $(( (SX - 80 + EX + 120) / 2 )) $(( (SY - 40 + EY + 60) / 2 ))" >> $T/mask-look-$KIND.txt
  dragto moved -100 0 hold; grab move-held; xdotool mouseup 1; sleep 0.8; grab moved ;;
 radial)
  dragto size 80 0; grab size-dragged
  dragto turn 60 0; grab turned
  dragto feather -40 0; grab feathered
  dragto centre -120 -60; grab centre-moved ;;
 brush)
  read X Y <<< "$(pos middle)"
  xdotool mousemove $((X-200)) $((Y-100)); sleep 0.5; grab rings
  xdotool mousedown 1; for s in $(seq 1 40); do xdotool mousemove $((X-200+s*10)) $((Y-100+(s%10)*6)); sleep 0.02; done
  grab painting; xdotool mouseup 1; sleep 1.5; grab painted
  touch $T/mask-look-erase; sleep 0.5
  xdotool mousemove $((X-100)) $((Y-150)); xdotool mousedown 1
  for s in $(seq 1 30); do xdotool mousemove $((X-100+s*4)) $((Y-150+s*8)); sleep 0.03; done
  grab erasing; xdotool mouseup 1; sleep 1.5; grab erased ;;
 pick)
  read X Y <<< "$(pos middle)"; xdotool mousemove $X $Y; grab hint
  xdotool key Escape; grab escaped ;;
esac
touch $T/mask-look-stop
wait $PID
echo "exit $?"; tail -3 $T/log.txt
rm -rf $T
