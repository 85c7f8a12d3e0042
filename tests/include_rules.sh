#!/usr/bin/env bash
# The rules that keep the layers apart, read from the sources' #include
# lines and words:
#  - core/ includes only core/ files and the standard library, but for
#    svd/no_convergence.cpp, which prints the core's one message through
#    mexPrintf and so includes mex.h;
#  - a block includes only its host's headers (simstruc.h, the wrapper),
#    blocks/common/, and the core's public headers: those of core/ outside
#    the detail/ folders, but not the instruction-set layer (lum_isa.h,
#    lum_vectors.h, lum_tuning.h) nor the per-path entries (variants.h);
#  - nothing under blocks/ holds a vector type, an instruction-set
#    variant or a compiler extension (those are the core's);
#  - nothing outside blocks/ includes a block's own folder.
#   include_rules.sh SOURCE_DIR
set -euo pipefail
root=$1
cd "$root"
fail=0
bad() {
  echo "$1" >&2
  fail=1
}

# The quoted includes of a file, one "FILE:LINE:NAME" a line.
includes() { grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$@" | sed -E 's/^([^:]*:[0-9]+):.*"([^"]*)".*/\1:\2/' || true; }

while IFS=: read -r file line name; do
  [ -z "$file" ] && continue
  dir=$(dirname "$file")
  if [ "$file" = core/svd/no_convergence.cpp ] && [ "$name" = mex.h ]; then continue; fi
  if [ -f "core/$name" ] || { [ -f "$dir/$name" ] && realpath -m --relative-to=. "$dir/$name" | grep -q '^core/'; }; then
    continue
  fi
  bad "$file:$line: the core includes \"$name\", which is not a file of core/"
done < <(includes $(find core -name '*.h' -o -name '*.cpp'))

while IFS=: read -r file line name; do
  [ -z "$file" ] && continue
  case "$name" in
    simstruc.h | sfunction_wrapper.c | ../common/*.h) continue ;;
  esac
  case "$name" in lum_isa.h | lum_vectors.h | lum_tuning.h | */variants.h | */detail/*) ;; *) [ -f "core/$name" ] && continue ;; esac
  bad "$file:$line: a block includes \"$name\", which is none of the host's headers, blocks/common/ or the core's public headers"
done < <(includes $(find blocks -name '*.h' -o -name '*.cpp'))

words='vec<|addr_vec|LUM_SPLAT|LUM_UNROLL|LUM_INLINE|LUM_NOINLINE|LUM_ISA_LIST|lum::detail|lum::Isa|lum::tuning|run_on<|__attribute__|_Pragma|#[[:space:]]*pragma'
if found=$(grep -EHn "$words" $(find blocks -name '*.h' -o -name '*.cpp')); then
  while IFS= read -r hit; do
    bad "${hit%%:[^0-9]*}: a block holds a vector type, an instruction-set variant or a compiler extension; they belong to core/"
  done <<<"$found"
fi

while IFS=: read -r file line name; do
  [ -z "$file" ] && continue
  case "$name" in
    *blocks/*) case "$name" in *blocks/common/*) ;; *) bad "$file:$line: \"$name\" is inside a block's own folder; what others use belongs to core/ or blocks/common/" ;; esac ;;
  esac
done < <(includes $(find tests fuzz bench tools runtime frontends -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c'))

if [ "$fail" -ne 0 ]; then exit 1; fi
echo "the core includes only itself (and mex.h in svd/no_convergence.cpp); the blocks only the host, blocks/common/ and the core's public headers"
