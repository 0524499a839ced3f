#!/usr/bin/env bash
# An installed copy whose share/ folder is gone stops with a sentence and reads nothing of the
# source or build trees it was made from (the trace of its file calls names neither).
# Arguments: the cmake program, the build folder, the source folder.
set -uo pipefail
CMAKE=$1 BUILD=$(cd "$2" && pwd -P) SOURCE=$(cd "$3" && pwd -P)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$CMAKE" --install "$BUILD" --prefix "$prefix" --component program > "$prefix/install.log" 2>&1 \
  || { cat "$prefix/install.log"; echo "FAIL: install"; exit 1; }
[ -d "$prefix/share/talvenor" ] || { echo "FAIL: the install has no share/talvenor"; exit 1; }
rm -rf "$prefix/share"

run=("$prefix/bin/talvenor")
traced=0
if command -v strace > /dev/null && strace -f -o /dev/null true 2> /dev/null; then
  run=(strace -f -qq -e trace=%file -o "$prefix/trace" "${run[@]}")
  traced=1
fi
# No display is needed to refuse: it must stop before it connects to one.
env -u TALVENOR_RESOURCE_DIRS -u DISPLAY HOME="$prefix/home" QT_QPA_PLATFORM=offscreen \
  timeout 20 "${run[@]}" > "$prefix/out" 2> "$prefix/err"
rc=$?
[ "$rc" = 1 ] || { cat "$prefix/err"; echo "FAIL: exit status $rc, expected 1"; exit 1; }
expected="Talvenor cannot start: its resources are missing from $prefix/share/talvenor. Install Talvenor again."
grep -qxF "$expected" "$prefix/err" || { cat "$prefix/err"; echo "FAIL: no sentence"; exit 1; }
if [ "$traced" = 1 ]; then
  if grep -F -e "$BUILD" -e "$SOURCE" "$prefix/trace"; then
    echo "FAIL: the installed copy touched the build or source tree"; exit 1
  fi
  grep -q "/proc/self/exe" "$prefix/trace" || { echo "FAIL: the trace holds no file calls"; exit 1; }
  echo "installed copy without share/: refused; no file call under $BUILD or $SOURCE"
else
  echo "installed copy without share/: refused (strace unavailable: file calls not traced)"
fi
