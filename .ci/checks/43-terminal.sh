#!/usr/bin/env bash
# tabfunc on a real terminal: tests/terminal_test.sh drives it inside tmux.
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/lib.sh
need_packages cmake make g++ pkg-config libedit-dev tmux

program_build
# CI has no terminal of its own; tmux makes one, of a known type.
TERM=xterm-256color tests/terminal_test.sh "$build/tabfunc"
