#!/bin/sh
# Makes the palette icons images/gif/NAME.gif from the block icons
# images/svg/NAME.svg with Batik, the SVG renderer Xcos itself draws them
# with (it comes with Debian's Scilab packages), and ImageMagick. The GIFs
# are kept in the repository; run this after changing an icon.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
java -Djava.awt.headless=true -cp /usr/share/java/batik-all.jar:/usr/share/java/xml-apis-ext.jar:/usr/share/java/xmlgraphics-commons.jar \
  org.apache.batik.apps.rasterizer.Main -d "$tmp" -scriptSecurityOff -m image/png -bg 255.255.255.255 "$here"/svg/*.svg >/dev/null
for png in "$tmp"/*.png; do
  name=$(basename "$png" .png)
  convert "$png" "$here/gif/$name.gif"
done
