#!/usr/bin/env bash
# Starts the server on the example cockpit. The example is copied next to the build so
# that the compiled script and the compile log stay out of the source tree.
set -euo pipefail
bin="$(cd "$1" && pwd)"
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
if [ ! -x "$bin/kovo" ]; then
  echo "run-example: $bin/kovo is missing; build it first (make build)." >&2
  exit 1
fi
work="$(dirname "$bin")/example"
rm -rf "$work"
cp -r "$examples" "$work"
exec "$bin/kovo" "$work/kovo.ini"
