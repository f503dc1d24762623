# Sourced by the scripts that drive the program through the end-to-end suite's modules, from the
# repository's root: the Node.js the bootstrap installed comes first, and the suite's packages are
# installed when they are missing or stale.
# shellcheck shell=bash
export PATH="$PWD/.tools/node/bin:$PATH"
scripts/node-modules e2e
