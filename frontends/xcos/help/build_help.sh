#!/bin/sh
# Builds the help pages of the toolbox in TOOLBOX into TOOLBOX/jar with
# Scilab's own help tools (tbx_build_help runs in the Java machine, so
# under a virtual display), then removes what they leave beside the pages.
# Scilab starts without the modules ATOMS loads at start, as every Scilab
# the build runs.
#   build_help.sh XVFB_RUN SCILAB TOOLBOX LOG
set -eu
xvfb_run=$1 scilab=$2 toolbox=$3 log=$4
if ! timeout 300 "$xvfb_run" -a "$scilab" -nw -nb -noatomsautoload -e "tbx_build_help('lumblocks', '$toolbox/help/en_US'); exit(0)" </dev/null >"$log" 2>&1 ||
   ! [ -s "$toolbox/jar/scilab_en_US_help.jar" ]; then
  cat "$log" >&2
  echo "build_help.sh: the help pages were not built (the log above, also in $log)" >&2
  exit 1
fi
rm -rf "$toolbox/help/en_US/scilab_en_US_help" "$toolbox/help/en_US/master_help.xml"
