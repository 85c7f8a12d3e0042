#!/bin/sh
# Draws the palette icons GIF_DIR/NAME.gif from the icons SVG_DIR/NAME.svg
# with Batik, the SVG renderer Xcos itself draws them with (it comes with
# Debian's Scilab packages), and ImageMagick. The build runs it on the
# toolbox's images/icons, which it made from the block descriptions.
#   make_gifs.sh SVG_DIR GIF_DIR
set -eu
svg=$1 gif=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$gif"
java -Djava.awt.headless=true -cp /usr/share/java/batik-all.jar:/usr/share/java/xml-apis-ext.jar:/usr/share/java/xmlgraphics-commons.jar \
  org.apache.batik.apps.rasterizer.Main -d "$tmp" -scriptSecurityOff -m image/png -bg 255.255.255.255 "$svg"/*.svg >/dev/null
for png in "$tmp"/*.png; do
  name=$(basename "$png" .png)
  convert "$png" "$gif/$name.gif"
done
