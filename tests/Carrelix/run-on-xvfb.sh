#!/usr/bin/env bash
# Runs a window test on a private X server (Xvfb, 1920 x 1080, 24 bits, or the screen that
# CARRELIX_XVFB_SCREEN gives, as 1024x768x24) through xvfb-run, with Qt's X11 platform. Exit code
# 77 (the test is skipped) where xvfb-run is missing.
set -euo pipefail
if ! command -v xvfb-run > /dev/null; then
  echo "xvfb-run is missing (tools/install-test-deps.sh installs xvfb): skipped"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 ${CARRELIX_XVFB_SCREEN:-1920x1080x24} -nolisten tcp" "$@"
