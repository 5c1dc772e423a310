#!/bin/sh
# CTest entry of the browser test: skips (status 77) when node or Chromium is missing; otherwise
# installs puppeteer-core from the lock file into WORK (once per lock file) and runs page_test.mjs.
# Usage: run.sh VOREX_BIN EXAMPLES_DIR WORK
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 examples=$2 work=$3
chromium=${CHROMIUM:-/usr/bin/chromium}
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIP: node o npm no estan instalados (paquetes nodejs y npm)"
  exit 77
fi
if [ ! -x "$chromium" ]; then
  echo "SKIP: no hay Chromium en $chromium (paquete chromium)"
  exit 77
fi
mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/page_test.mjs" "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.vorex-lock" 2>/dev/null; then
  (cd "$work" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.vorex-lock"
fi
cd "$work"
CHROMIUM=$chromium node page_test.mjs "$bin" "$examples" "$work/page.png"
