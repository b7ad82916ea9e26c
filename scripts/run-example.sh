#!/usr/bin/env bash
# Starts the server on the example cockpit once it exists; until then runs the tests' programs.
set -euo pipefail
bin="$1"
if [ -x "$bin/kovo" ]; then
  exec "$bin/kovo" "$(cd "$(dirname "$0")/../examples" && pwd)/kovo.ini"
fi
echo "kovo is not built yet; the libraries built in $bin."
