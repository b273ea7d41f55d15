#!/usr/bin/env bash
# Runs the device on the host's simulated board.
set -euo pipefail
build=${1:-build/host}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/tools/mbrimage/mbrimage" p1off=1mb,p1end=64mb,p1type=fat \
  p2off=64mb,p2end=1024mb,p2type=linux -o boot.img
sfdisk --dump boot.img
