#!/bin/sh
# Runs the search page's browser test under Node's test runner, or skips it (status 77, the test's
# SKIP_RETURN_CODE) where Chromium is not installed. Under CI, which installs everything, a
# missing piece is a failure, not a reason to skip.
cd "$(dirname "$0")" || exit 1
missing=77
[ -n "${CI:-}" ] && missing=1
CHROMIUM=$(command -v chromium) || {
  echo "skipped: chromium is not installed (scripts/install-deps installs it)"
  exit "$missing"
}
export CHROMIUM
if ! command -v node >/dev/null 2>&1 || [ ! -d node_modules/playwright-core ]; then
  echo "skipped: node or tests/web/node_modules is missing (scripts/install-deps installs them)"
  exit "$missing"
fi
exec node --test --test-reporter=spec "$1"
