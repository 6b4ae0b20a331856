#!/bin/sh
# Runs one of this folder's Node test files under Node's test runner, or skips it (status 77, the
# tests' SKIP_RETURN_CODE) when Node or the packages that scripts/install-deps installs are missing.
cd "$(dirname "$0")" || exit 1
# Under CI a missing install step is a failure, not a reason to skip.
missing=77
[ -n "${CI:-}" ] && missing=1
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed (scripts/install-deps installs it)"
  exit "$missing"
fi
if [ ! -d node_modules/@modelcontextprotocol/sdk ] ||
   [ ! -d node_modules/@modelcontextprotocol/inspector-cli ]; then
  echo "skipped: tests/mcp_client/node_modules is missing (scripts/install-deps installs it)"
  exit "$missing"
fi
exec node --test --test-reporter=spec "$1"
