#!/bin/sh
# Saves the diagram least_squares.sce builds as least_squares.zcos, the
# file a modeller opens in Xcos. Needs the toolbox built in BUILD (default
# build/dev) and Debian's scilab and xvfb; run from the repository's root
# after changing the example.
set -eu
toolbox=${1:-build/dev}/xcos/lumblocks
script=$(mktemp --suffix=.sce)
trap 'rm -f "$script"' EXIT
cat >"$script" <<SCE
exec('$toolbox/loader.sce', -1);
exec('$toolbox/examples/least_squares.sce', -1);
xcosDiagramToScilab('frontends/xcos/examples/least_squares.zcos', scs_m);
exit(0);
SCE
timeout 120 xvfb-run -a scilab -nw -nb -noatomsautoload -f "$script" </dev/null >/dev/null
