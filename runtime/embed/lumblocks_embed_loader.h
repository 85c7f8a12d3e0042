/* The loader of the embedding layer, for a front end's own library (the
 * Octave interpreter function, the Xcos bridge): it opens the library that
 * holds the layer, FILE in the folder of the front end's library, with its
 * own symbols first (RTLD_DEEPBIND), and fills the table of entry points.
 *
 * The programs that load front ends export array and MEX functions under
 * the same names as our runtime's (mxGetPr, mexPrintf, ...); opened the
 * ordinary way, the layer and the engine in it would bind to those, and so
 * read our arrays with another library's code.
 *
 * Header-only, C and C++; a C file defines _GNU_SOURCE before its first
 * include. The caller loads once (pthread_once, a function's static) and
 * keeps the library for the rest of the process. */
#ifndef LUMBLOCKS_EMBED_LOADER_H
#define LUMBLOCKS_EMBED_LOADER_H

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "lumblocks_embed.h"

/* Opens FILE beside the loaded object that holds `anchor` (an address in
 * the front end's library) and fills *api. 0 on success; otherwise *api is
 * all null and why[0..size) says what failed, starting with `who`. */
static int lumblocks_embed_load(lumblocks_api *api, const void *anchor,
                                const char *file, const char *who, char *why,
                                size_t size) {
  Dl_info self;
  char path[4096];
  void *handle;
  const char *slash;
  int folder;
  memset(api, 0, sizeof *api);
  if (dladdr(anchor, &self) == 0 || self.dli_fname == NULL) {
    snprintf(why, size, "%s: cannot tell where its library was loaded from", who);
    return -1;
  }
  slash = strrchr(self.dli_fname, '/');
  folder = slash != NULL ? (int)(slash - self.dli_fname + 1) : 0;
  if (snprintf(path, sizeof path, "%.*s%s", folder, self.dli_fname, file) >=
      (int)sizeof path) {
    snprintf(why, size, "%s: the path of %s is too long", who, file);
    return -1;
  }
  handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (handle == NULL) {
    const char *error = dlerror();
    snprintf(why, size, "%s: cannot load %s: %s", who, path,
             error != NULL ? error : "unknown loader error");
    return -1;
  }
  /* Through a void pointer: ISO C has no cast from an object pointer to a
   * function pointer, and dlsym's result is one. */
#define LUMBLOCKS_ENTRY(field, symbol)                         \
  do {                                                         \
    void *entry = dlsym(handle, symbol);                       \
    memcpy(&api->field, &entry, sizeof entry);                 \
  } while (0)
  LUMBLOCKS_ENTRY(open, "lumblocks_open");
  LUMBLOCKS_ENTRY(inputs, "lumblocks_inputs");
  LUMBLOCKS_ENTRY(outputs, "lumblocks_outputs");
  LUMBLOCKS_ENTRY(step, "lumblocks_step");
  LUMBLOCKS_ENTRY(close, "lumblocks_close");
#undef LUMBLOCKS_ENTRY
  if (api->open == NULL || api->inputs == NULL || api->outputs == NULL ||
      api->step == NULL || api->close == NULL) {
    memset(api, 0, sizeof *api);
    snprintf(why, size, "%s: %s lacks the entry points of the embedding layer",
             who, path);
    return -1;
  }
  return 0;
}

#endif
