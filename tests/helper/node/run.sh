#!/usr/bin/env bash
# Runs one of the helper's Node.js tests from the build tree's node/ folder,
# where scripts/node-packages installs its npm packages. Exit status 77 (the
# test is skipped, with the reason on its output) when Node.js or the packages
# are missing.
set -euo pipefail
folder="$1"
test="$2"
if ! command -v node > /dev/null; then
    echo "skipped: Node.js is not installed (scripts/setup installs it)"
    exit 77
fi
if [[ ! -d "$folder/node_modules/@modelcontextprotocol/sdk" ]]; then
    echo "skipped: the npm packages of the helper's tests are not installed (scripts/node-packages)"
    exit 77
fi
cd "$folder"
exec node --test "$test"
