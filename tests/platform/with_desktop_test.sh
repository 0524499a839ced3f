#!/usr/bin/env bash
# scripts/with-desktop passes the command's status through and leaves nothing behind, even
# processes the command detached from itself.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT

"$ROOT/scripts/with-desktop" sh -c 'echo "$WD_ROOT $WD_SESSION_ID"; sleep 300 & setsid -f sleep 300; exit 7' > "$out"
rc=$?
[ "$rc" = 7 ] || { echo "FAIL: exit status $rc, expected 7"; exit 1; }
read -r root marker < "$out"
[ -n "$marker" ] || { echo "FAIL: no session marker printed"; exit 1; }
[ ! -e "$root" ] || { echo "FAIL: $root was left behind"; exit 1; }

left=""
for d in /proc/[0-9]*; do
  if tr '\0' '\n' < "$d/environ" 2>/dev/null | grep -qx "WD_SESSION_ID=$marker"; then
    state=$(awk '{print $3}' "$d/stat" 2>/dev/null)
    [ "$state" = Z ] || left+=" ${d#/proc/}"
  fi
done
[ -z "$left" ] || { echo "FAIL: processes left behind:$left"; exit 1; }
echo "with-desktop: status passed through, nothing left behind"
