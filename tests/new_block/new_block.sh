#!/usr/bin/env bash
# A new block is its folder and one line: in a copy of the tree, blocks/lumprod
# copied to blocks/lumcopy (its names changed inside) and lumcopy added to
# blocks/blocks.list, then built with Octave and Xcos. The new block must
# give lumprod's bits through sfhost, have its Octave short form, help and
# MEX file, its Xcos interface function, palette entry, icon and help page,
# and its place in the Octave package; and nothing outside the new folder
# and the list may have changed. Only the targets these need are built.
#   new_block.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source=$1 work=$2
fail() { echo "new_block: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
tree=$work/tree build=$work/build

# The tree as it would be checked out (what git tracks, and new files it
# does not ignore), or all of it but the build folders.
mkdir "$tree"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
     xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
     tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  (cd "$source" && tar --exclude='./build*' -cf - .) | tar -C "$tree" -xf -
fi
manifest() { (cd "$tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
manifest >"$work/before.txt"

# The new block: lumprod's folder under another name.
cp -r "$tree/blocks/lumprod" "$tree/blocks/lumcopy"
(cd "$tree/blocks/lumcopy" &&
 for f in $(find . -name '*lumprod*'); do mv "$f" "${f//lumprod/lumcopy}"; done &&
 find . -type f -exec sed -i 's/lumprod/lumcopy/g; s/LUMPROD/LUMCOPY/g' {} +)
# its line is lumprod's ("lumprod core": the product is the core's)
line=$(sed -n 's/^lumprod\b/lumcopy/p' "$tree/blocks/blocks.list")
echo "$line" >>"$tree/blocks/blocks.list"

cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_TESTS=OFF \
  -DLUM_BUILD_OCTAVE=ON -DLUM_BUILD_XCOS=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "the configuration failed"; }
cmake --build "$build" --parallel 2 --target sfhost lumcopy_octave lumprod_octave lumblocks_run_octave octave_package \
  lum_xcos_toolbox >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; fail "the build failed"; }

# Nothing outside the new folder and the list changed.
manifest | grep -v '  \./blocks/lumcopy/' >"$work/after.txt"
diff <(grep -v '  \./blocks/blocks\.list$' "$work/before.txt") \
     <(grep -v '  \./blocks/blocks\.list$' "$work/after.txt") >&2 ||
  fail "files outside blocks/lumcopy and blocks/blocks.list changed (above)"
echo "ok   only blocks/lumcopy/ and blocks/blocks.list differ from the tree"

# sfhost: lumprod's bits.
sfhost=$build/bin/sfhost
same_bits() {  # same_bits ARGS...: sfhost run lumcopy ARGS and run lumprod ARGS
  "$sfhost" run lumcopy "$@" >"$work/copy.csv" || fail "sfhost run lumcopy $* failed"
  "$sfhost" run lumprod "$@" >"$work/prod.csv"
  cmp -s "$work/copy.csv" "$work/prod.csv" || fail "sfhost run lumcopy $* differs from lumprod's"
}
same_bits '[2 3 2]' --input "$tree/examples/product.csv"
same_bits '[2 2 2]' --const '0=[1 2 3 4]' --const '1=[-0 1e300 3 -4]' --steps 2
echo "ok   sfhost run lumcopy gives lumprod's bits"

# Octave: the short form, the MEX file's size request, the help texts and
# the tests that came with the folder.
octave-cli --no-gui --norc --no-history --quiet --eval "
  addpath ('$build/octave');
  X = [1 2 3; 4 5 6]; Y = [7 -0; 9 10; 1e300 12];
  if (! isequal (num2hex (lumcopy_run (X, Y)), num2hex (lumprod_run (X, Y))))
    error ('lumcopy_run differs from lumprod_run');
  end
  if (! isequal (lumcopy ([], [], [], 0, [2 3 4]), lumprod ([], [], [], 0, [2 3 4])))
    error ('the size request of lumcopy differs from lumprod''s');
  end
  for f = {'lumcopy', 'lumcopy_run'}
    text = evalc (['help ' f{1}]);
    if (isempty (strfind (text, 'lumcopy')) || isempty (strfind (text, 'dimension vector')))
      error ('help %s: %s', f{1}, text);
    end
    [n, m] = test (f{1}, 'quiet', stdout);
    if (m == 0 || n != m)
      error ('test %s: %d of %d passed', f{1}, n, m);
    end
  end
  printf ('ok   Octave: lumcopy_run, lumcopy, their help and tests\n');" ||
  fail "the Octave files of lumcopy"

# The Octave package holds the block, its help and its short form (with
# its tests), in its index.
archive=$build/lumblocks-$(sed -n 's/^project(lumblocks VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt").tar.gz
listing=$(tar tzf "$archive")
for f in lumblocks/inst/lumcopy_run.cc-tst lumblocks/src/help/lumcopy.m lumblocks/src/blocks/lumcopy/lumcopy.cpp; do
  grep -qx "$f" <<<"$listing" || fail "the Octave package has no $f"
done
tar xzf "$archive" -O lumblocks/src/short_forms.cc | grep -q '^DEFUN_DLD($' ||
  fail "the package's short forms are missing"
tar xzf "$archive" -O lumblocks/src/short_forms.cc | grep -q '^    lumcopy_run, args' ||
  fail "the package's short forms lack lumcopy_run"
tar xzf "$archive" -O lumblocks/INDEX | grep -qx ' lumcopy' || fail "the package's INDEX lacks lumcopy"
tar xzf "$archive" -O lumblocks/src/Makefile | grep -q '^lumcopy.mex:' ||
  fail "the package's Makefile does not build lumcopy.mex"
echo "ok   the Octave package holds lumcopy"

# Xcos: the interface function sized by the module, the palette entry, the
# icon, the image and the help page.
toolbox=$build/xcos/lumblocks
for f in macros/LUMCOPY.sci macros/LUMCOPY.bin images/svg/LUMCOPY.svg images/gif/LUMCOPY.gif \
         help/en_US/LUMCOPY.xml; do
  [ -s "$toolbox/$f" ] || fail "the Xcos toolbox has no $f"
done
grep -q '"LUMCOPY"' "$toolbox/etc/lumblocks.start" || fail "the palette does not list LUMCOPY"
if [ -f "$toolbox/jar/scilab_en_US_help.jar" ]; then
  unzip -l "$toolbox/jar/scilab_en_US_help.jar" | grep -q 'LUMCOPY\.html' ||
    fail "the help pages have none of LUMCOPY"
fi
timeout 120 scilab-cli -nwni -quit -e "
  exec('$toolbox/loader.sce', -1);
  blk = LUMCOPY('define');
  blk.graphics.exprs = '[2 3 4]';
  getvalue = setvalue; scicos_getvalue = setvalue; needcompile = 0; %scicos_context = struct(); %scicos_prob = %f;
  blk = LUMCOPY('set', blk);
  if and(blk.model.in == [2; 3]) & and(blk.model.in2 == [3; 4]) & blk.model.out == 2 & blk.model.out2 == 4 then
    mprintf('ok   Xcos: LUMCOPY [2 3 4] has ports 2x3, 3x4 and 2x4\n');
  else
    mprintf('FAIL LUMCOPY ports %s\n', sci2exp([blk.model.in blk.model.in2]));
  end" >"$work/xcos.txt" 2>&1 || true
cat "$work/xcos.txt"
grep -q '^ok   Xcos' "$work/xcos.txt" || fail "the Xcos interface function of LUMCOPY"
echo "ok   the Xcos toolbox holds LUMCOPY: its palette entry, icon, image and help page"
rm -rf "$work"
