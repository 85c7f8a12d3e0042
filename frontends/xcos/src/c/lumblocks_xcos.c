/* The library the simulator links. It holds no block logic: on first use
 * it opens the host adapter that sits beside it (liblumblocks_adapter.so)
 * and hands every call on to it.
 *
 * The adapter is opened with its own symbol scope first (RTLD_DEEPBIND).
 * The interpreter exports array and MEX functions of its own under the
 * same names as ours (mxGetPr, mexPrintf, ...); opened the ordinary way,
 * the adapter and the engine in it would bind to those, and so read our
 * arrays with another library's code. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "scicos.h"
#include "scicos_block4.h"
#include "api_scilab.h"
#include "c_gateway_prototype.h"
#include "addfunction.h"
#include "Scierror.h"

#define ADAPTER_FILE "liblumblocks_adapter.so"

typedef void (*BlockFunction)(scicos_block*, int);

static pthread_once_t once = PTHREAD_ONCE_INIT;
static BlockFunction adapterBlock = NULL;
static GW_C_FUNC adapterSizes = NULL;
static char loadError[PATH_MAX + 256] = "";

void lumblocks_bridge(scicos_block* block, scicos_flag flag);

static void openAdapter(void) {
  Dl_info self;
  char file[PATH_MAX];
  if (dladdr((void*)&lumblocks_bridge, &self) == 0 || self.dli_fname == NULL) {
    snprintf(loadError, sizeof loadError,
             "lumblocks: cannot tell where the bridge library was loaded from");
    return;
  }
  const char* slash = strrchr(self.dli_fname, '/');
  int dirLength = slash != NULL ? (int)(slash - self.dli_fname + 1) : 0;
  if (snprintf(file, sizeof file, "%.*s%s", dirLength, self.dli_fname,
               ADAPTER_FILE) >= (int)sizeof file) {
    snprintf(loadError, sizeof loadError, "lumblocks: the path of %s is too long",
             ADAPTER_FILE);
    return;
  }
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (handle == NULL) {
    const char* why = dlerror();
    snprintf(loadError, sizeof loadError, "lumblocks: cannot load %s: %s", file,
             why != NULL ? why : "unknown loader error");
    return;
  }
  adapterBlock = (BlockFunction)dlsym(handle, "lumblocks_adapter_block");
  adapterSizes = (GW_C_FUNC)dlsym(handle, "lumblocks_adapter_sizes");
  if (adapterBlock == NULL || adapterSizes == NULL) {
    adapterBlock = NULL;
    adapterSizes = NULL;
    snprintf(loadError, sizeof loadError,
             "lumblocks: %s lacks the adapter's entry points", file);
  }
  /* The adapter stays loaded for the rest of the session. */
}

static int ready(void) {
  pthread_once(&once, openAdapter);
  return adapterBlock != NULL;
}

/* The computational function (type 4) of every lumblocks block. */
void lumblocks_bridge(scicos_block* block, scicos_flag flag) {
  if (!ready()) {
    if (flag == Initialization) Coserror("%s", loadError);
    return;
  }
  adapterBlock(block, (int)flag);
}

static int sizesGateway(scilabEnv env, int nin, scilabVar* in, int nopt,
                        scilabOpt opt, int nout, scilabVar* out) {
  if (!ready()) {
    Scierror(999, "%s\n", loadError);
    return 1;
  }
  return adapterSizes(env, nin, in, nopt, opt, nout, out);
}

/* The gateway entry that addinter calls for each function it registers. */
int liblumblocks_xcos(wchar_t* name) {
  if (wcscmp(name, L"lumblocks_sizes") == 0)
    addCFunction(L"lumblocks_sizes", &sizesGateway, L"lumblocks");
  return 1;
}
