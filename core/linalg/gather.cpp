// Reading a matrix input through its element pointers
// (linalg/gather.h), with the test of consecutive pointers on the widest
// instruction set the processor has.

#include "linalg/gather.h"

#include "linalg/detail/consecutive.h"
#include "linalg/variants.h"
#include "lum_isa.h"
#include "lum_tuning.h"
#include "lum_vectors.h"

namespace lum::detail {
namespace {

struct Consecutive {
  template <class Set>
  static LUM_INLINE bool run(const double *const *ptr, int count) {
    return consecutive_for<Set>(ptr, count);
  }
};

/* The straight gather: the pointers checked and the values copied on one
 * set, in its vectors when they are consecutive. */
struct Gather {
  template <class Set>
  static LUM_INLINE void run(const double *const *u, int count, double *dst) {
    using V = vec<Set::lanes>;
    constexpr int L = Set::lanes;
    if (consecutive_for<Set>(u, count)) {
      const double *src = u[0];
      int i = 0;
      for (; i + L <= count; i += L) store(dst + i, load<V>(src + i));
      for (; i < count; ++i) dst[i] = src[i];
    } else {
      for (int i = 0; i < count; ++i) dst[i] = *u[i];
    }
  }
};

}  // namespace

/* The set's instances, which the entries call. */
struct GatherKernels {
  bool (*consecutive)(const double *const *, int);
  void (*gather)(const double *const *, int, double *);
};

#define LUM_GATHER_KERNELS_(name, ...)                                         \
  extern const GatherKernels gather_kernels_##name;                            \
  const GatherKernels gather_kernels_##name = {LUM_ISA_INSTANCE(name, Consecutive), \
                                               LUM_ISA_INSTANCE(name, Gather)};
LUM_ISA_UNIT_SETS(LUM_GATHER_KERNELS_)
#undef LUM_GATHER_KERNELS_

}  // namespace lum::detail

#if LUM_ISA_ENTRIES

namespace lum::detail {

#define LUM_GATHER_DECLARE_(name, attribute, test) extern const GatherKernels gather_kernels_##name;
LUM_ISA_LIST(LUM_GATHER_DECLARE_)
#undef LUM_GATHER_DECLARE_
#define LUM_GATHER_TABLE_(name, attribute, test) &gather_kernels_##name,
const GatherKernels *const gather_kernels[isa_count] = {LUM_ISA_LIST(LUM_GATHER_TABLE_)};
#undef LUM_GATHER_TABLE_

}  // namespace lum::detail

namespace lum {

using detail::gather_kernels;

bool consecutive_on(Isa isa, const double *const *ptr, int count) {
  return gather_kernels[isa]->consecutive(ptr, count);
}

bool consecutive(const double *const *ptr, int count) {
  /* Below one turn of the vector loop only its scalar tail runs: done
   * here, without the call through the table (measured: a few ns of a
   * 2x2 output call). */
  if (count < 8) return detail::differences_from(ptr, 1, count) == 0;
  return consecutive_on(best(), ptr, count);
}

void gather(const double *const *u, int count, double *dst) {
  if (count < 8) {
    if (detail::differences_from(u, 1, count) == 0) {
      for (int i = 0; i < count; ++i) dst[i] = u[0][i];
    } else {
      for (int i = 0; i < count; ++i) dst[i] = *u[i];
    }
    return;
  }
  gather_kernels[best()]->gather(u, count, dst);
}

void gather_transposed(const double *const *u, int m, int n, double *dst) {
  if (consecutive(u, m * n)) {
    const double *src = u[0];
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) dst[j + i * n] = src[i + j * m];
  } else {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) dst[j + i * n] = *u[i + j * m];
  }
}

}  // namespace lum

#endif  // LUM_ISA_ENTRIES
