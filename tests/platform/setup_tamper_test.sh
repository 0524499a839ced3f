#!/usr/bin/env bash
# scripts/setup refuses an artefact whose checksum differs from the recorded one, before
# unpacking or using anything from it.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
deps=$(mktemp -d)
trap 'rm -rf "$deps"' EXIT
mkdir -p "$deps/downloads"
printf 'not the real runtime' > "$deps/downloads/com.github.asus4.onnxruntime-0.4.8.tgz"

output=$(TALVENOR_DEPS_DIR=$deps "$ROOT/scripts/setup" --artefacts 2>&1)
rc=$?
[ "$rc" != 0 ] || { echo "FAIL: setup accepted a tampered artefact"; exit 1; }
grep -q "checksum mismatch" <<<"$output" || { echo "FAIL: no checksum message: $output"; exit 1; }
[ ! -e "$deps/onnxruntime" ] || { echo "FAIL: the tampered artefact was installed"; exit 1; }
echo "setup refused the tampered artefact: $output"
