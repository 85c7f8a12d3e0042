/* The library the simulator links: the computational function of every
 * lumblocks block and the interpreter function lumblocks_sizes. It knows no
 * module and holds no engine: it turns Xcos's block records and Scilab's
 * values into the plain arrays of the embedding layer (lumblocks_embed.h),
 * which it opens on first use beside itself (liblumblocks_adapter.so) with
 * its own symbols first, and turns the layer's errors into Xcos's.
 *
 * The block's object parameters name the module (the first, as character
 * codes) and carry its dialog parameters (the rest, real matrices); the
 * ports Xcos sized must be the matrices the embedding layer gives. Its
 * integer parameters are the front end's: the options on the outputs
 * (descending order, canonical signs, where the vector of singular values
 * goes: lumblocks_options), then which dimensions the dialog left to Xcos
 * (given as -1): their count, then for each [parameter element input
 * rows-or-columns], counted from 1; each is taken from the size Xcos gave
 * that input port when it compiled the diagram. A block saved without
 * them (an empty list) has no option and inherits nothing.
 *
 *   flag 4 (initialisation): open the block (sizes, sample times, start)
 *          and check the ports; the block goes in the work pointer;
 *   flag 1 (outputs): one output call, from the input ports into the
 *          output ports;
 *   flag 5 (ending): close the block.
 *
 * Any error (the module's error status, a missing module, ports that do not
 * match) stops the simulation through Coserror with a message naming the
 * block; the block's own text is kept unchanged.
 *
 * lumblocks_sizes(name, options, p1, ...) is what the interface functions
 * call, options [] or the three options as above: [message, input widths,
 * output widths, input matrices, output matrices] (the matrices as rows of
 * [rows cols]), message "" when the module accepts the parameters. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "scicos.h"
#include "scicos_block4.h"
#include "api_scilab.h"
#include "c_gateway_prototype.h"
#include "addfunction.h"
#include "charEncoding.h"
#include "Scierror.h"
#include "sciprint.h"

#include "lumblocks_embed_loader.h"

static pthread_once_t once = PTHREAD_ONCE_INIT;
static lumblocks_api embed;
static char loadError[4352] = "";

void lumblocks_bridge(scicos_block *block, scicos_flag flag);

static void load(void) {
  lumblocks_embed_load(&embed, (const void *)&lumblocks_bridge, "liblumblocks_adapter.so",
                       "lumblocks", loadError, sizeof loadError);
  /* The layer stays loaded for the rest of the session. */
}

static int ready(void) {
  pthread_once(&once, load);
  return embed.open != NULL;
}

/* What a module prints goes to the interpreter's console. */
static void console(void *context, const char *text, size_t length) {
  (void)context;
  sciprint("%.*s", (int)length, text);
}

/* Opened as the simulator and the dialogs need it: no guard checks, each
 * module bound to our array library, found on LUM_MODULE_PATH or in the
 * toolbox's modules/, next to the lib/ folder that holds this library. */
static lumblocks_options options(const char *label, int sizes_only) {
  lumblocks_options o;
  memset(&o, 0, sizeof o);
  o.label = label;
  o.sizes_only = sizes_only;
  o.own_symbols_first = 1;
  o.module_folder = "../modules";
  o.print = console;
  return o;
}

/* The message of a failed open or step: the block's own text for its
 * refusals when `bare`, the layer's message (naming the block) otherwise. */
static const char *said(const lumblocks_error *e, int bare) {
  return bare && (e->kind == LUMBLOCKS_PARAMETER || e->kind == LUMBLOCKS_BLOCK) ? e->text
                                                                                 : e->message;
}

/* ---- the computational function -------------------------------------- */

/* The module name of object parameter 1 (malloc'ed), or NULL with *why. */
static char *moduleName(const scicos_block *blk, const char **why) {
  size_t length;
  char *name;
  if (blk->nopar < 1) {
    *why = "lumblocks: the block names no module (object parameter 1)";
    return NULL;
  }
  if (blk->opartyp[0] != SCSINT8_N && blk->opartyp[0] != SCSUINT8_N) {
    *why = "lumblocks: object parameter 1 must hold the module name as int8 character codes";
    return NULL;
  }
  length = (size_t)blk->oparsz[0] * (size_t)blk->oparsz[blk->nopar];
  name = malloc(length + 1);
  if (name == NULL) {
    *why = "lumblocks: out of memory";
    return NULL;
  }
  memcpy(name, blk->oparptr[0], length);
  name[length] = '\0';
  return name;
}

/* The options on the outputs, the first of the integer parameters (see
 * above); 0 on success, else the message in `why`. */
enum { OPTIONS = 3 };
static int outputOptions(const scicos_block *blk, const char *who, lumblocks_options *o,
                         char *why, size_t size) {
  if (blk->nipar == 0) return 0;
  if (blk->nipar < OPTIONS + 1 || blk->ipar[0] < 0 || blk->ipar[0] > 1 || blk->ipar[1] < 0 ||
      blk->ipar[1] > 1 || blk->ipar[2] < LUMBLOCKS_VECTOR_NONE ||
      blk->ipar[2] > LUMBLOCKS_VECTOR_INSTEAD) {
    snprintf(why, size, "%s: its integer parameters do not begin with its options", who);
    return -1;
  }
  o->descending = blk->ipar[0];
  o->canonical_signs = blk->ipar[1];
  o->vector = blk->ipar[2];
  return 0;
}

/* The dialog parameters with every inherited dimension (integer
 * parameters, see above) replaced by the size of the input port it is
 * taken from: `copies` holds a copy of each parameter that changes. 0 on
 * success, else the message in `why`. */
static int inherit(const scicos_block *blk, const char *who, lumblocks_value *params,
                   double **copies, char *why, size_t size) {
  const int *ipar = blk->ipar + OPTIONS;
  int count, k;
  if (blk->nipar == 0) return 0;
  count = ipar[0];
  if (count < 0 || blk->nipar != OPTIONS + 1 + 4 * count) {
    snprintf(why, size, "%s: its integer parameters are not a list of inherited dimensions", who);
    return -1;
  }
  for (k = 0; k < count; ++k) {
    const int *at = ipar + 1 + 4 * k;
    const int param = at[0] - 1, element = at[1] - 1, port = at[2] - 1, dim = at[3];
    lumblocks_value *v;
    if (param < 0 || param >= blk->nopar - 1 || port < 0 || port >= blk->nin || (dim != 1 && dim != 2) ||
        element < 0 || (size_t)element >= params[param].rows * params[param].cols) {
      snprintf(why, size, "%s: inherited dimension %d names no parameter element or input port", who,
               k + 1);
      return -1;
    }
    v = &params[param];
    if (copies[param] == NULL) {
      const size_t n = v->rows * v->cols;
      copies[param] = malloc(n * sizeof(double));
      if (copies[param] == NULL) {
        snprintf(why, size, "%s: out of memory", who);
        return -1;
      }
      memcpy(copies[param], v->re, n * sizeof(double));
      v->re = copies[param];
    }
    copies[param][element] = (double)blk->insz[dim == 1 ? port : blk->nin + port];
  }
  return 0;
}

/* The ports Xcos sized against the matrices the module declared; 0 when
 * they match, else the message in `why`. */
static int checkSide(const char *who, const char *what, int count, const int *sz,
                     const lumblocks_port *declared, size_t ndeclared, char *why,
                     size_t size) {
  int p;
  if ((size_t)count != ndeclared) {
    snprintf(why, size, "%s: the block has %d %s port(s), the module declares %zu", who, count,
             what, ndeclared);
    return -1;
  }
  for (p = 0; p < count; ++p) {
    const int rows = sz[p], cols = sz[count + p], type = sz[2 * count + p];
    if (type != SCSREAL_N) {
      snprintf(why, size, "%s: %s port %d must carry real doubles", who, what, p + 1);
      return -1;
    }
    if ((long long)rows * cols != (long long)declared[p].width) {
      snprintf(why, size, "%s: %s port %d is %dx%d, the module declares %zu element(s)", who,
               what, p + 1, rows, cols, declared[p].width);
      return -1;
    }
    /* The same elements as another matrix (Xcos's size propagation may
     * find a transposed one). A port given as a column, as the layer gives
     * every port of a module without a description, takes any matrix of
     * its width. */
    if (declared[p].cols > 1 && declared[p].rows * declared[p].cols == declared[p].width &&
        ((size_t)rows != declared[p].rows || (size_t)cols != declared[p].cols)) {
      snprintf(why, size, "%s: %s port %d is %dx%d, the module declares %zux%zu", who, what, p + 1,
               rows, cols, declared[p].rows, declared[p].cols);
      return -1;
    }
  }
  return 0;
}

static void initialise(scicos_block *blk) {
  const char *why = NULL;
  char message[4608];
  char *name = moduleName(blk, &why);
  char *label;
  lumblocks_value *params;
  double **copies;
  lumblocks_options o;
  lumblocks_error e;
  lumblocks_block *opened;
  const lumblocks_port *in, *out;
  size_t nin, nout;
  int i;
  if (name == NULL) {
    Coserror("%s", why);
    return;
  }
  /* The block's name in messages: the module's, with the diagram's label. */
  label = malloc(strlen(name) + (blk->label != NULL ? strlen(blk->label) : 0) + 4);
  params = calloc((size_t)blk->nopar, sizeof *params);
  copies = calloc((size_t)blk->nopar, sizeof *copies);
  if (label == NULL || params == NULL || copies == NULL) {
    Coserror("%s: out of memory", name);
    goto done;
  }
  if (blk->label != NULL && blk->label[0] != '\0')
    sprintf(label, "%s '%s'", name, blk->label);
  else
    strcpy(label, name);
  for (i = 1; i < blk->nopar; ++i) {
    if (blk->opartyp[i] != SCSREAL_N) {
      Coserror("%s: object parameter %d (a dialog parameter) must be a real matrix", name, i + 1);
      goto done;
    }
    params[i - 1].cls = LUMBLOCKS_DOUBLE;
    params[i - 1].rows = (size_t)blk->oparsz[i];
    params[i - 1].cols = (size_t)blk->oparsz[blk->nopar + i];
    params[i - 1].re = blk->oparptr[i];
  }
  o = options(label, 0);
  if (outputOptions(blk, label, &o, message, sizeof message) != 0 ||
      inherit(blk, label, params, copies, message, sizeof message) != 0) {
    Coserror("%s", message);
    goto done;
  }
  opened = embed.open(name, params, (size_t)(blk->nopar - 1), &o, &e);
  if (opened == NULL) {
    Coserror("%s", e.message);
    goto done;
  }
  nin = embed.inputs(opened, &in);
  nout = embed.outputs(opened, &out);
  if (checkSide(label, "input", blk->nin, blk->insz, in, nin, message, sizeof message) != 0 ||
      checkSide(label, "output", blk->nout, blk->outsz, out, nout, message, sizeof message) != 0) {
    embed.close(opened, &e);
    Coserror("%s", message);
    goto done;
  }
  *blk->work = opened;
done:
  if (copies != NULL)
    for (i = 0; i < blk->nopar; ++i) free(copies[i]);
  free(copies);
  free(params);
  free(label);
  free(name);
}

/* The computational function (type 4) of every lumblocks block. */
void lumblocks_bridge(scicos_block *blk, scicos_flag flag) {
  lumblocks_error e;
  if (!ready()) {
    if (flag == Initialization) Coserror("%s", loadError);
    return;
  }
  switch (flag) {
    case Initialization:
      initialise(blk);
      break;
    case OutputUpdate:
      if (*blk->work != NULL &&
          embed.step((lumblocks_block *)*blk->work, (const double *const *)blk->inptr,
                     (double *const *)blk->outptr, &e) != 0)
        Coserror("%s", e.message);
      break;
    case Ending:
      if (*blk->work != NULL) {
        lumblocks_block *opened = (lumblocks_block *)*blk->work;
        *blk->work = NULL;
        if (embed.close(opened, &e) != 0) Coserror("%s", e.message);
      }
      break;
    default:
      break;
  }
}

/* ---- lumblocks_sizes --------------------------------------------------- */

static scilabVar widthRow(scilabEnv env, const lumblocks_port *ports, size_t n) {
  scilabVar v = scilab_createDoubleMatrix2d(env, 1, (int)n, 0);
  double *values = NULL;
  size_t i;
  scilab_getDoubleArray(env, v, &values);
  for (i = 0; i < n; ++i) values[i] = (double)ports[i].width;
  return v;
}

/* One row [rows cols] per port. */
static scilabVar matrices(scilabEnv env, const lumblocks_port *ports, size_t n) {
  scilabVar v = scilab_createDoubleMatrix2d(env, (int)n, 2, 0);
  double *values = NULL;
  size_t i;
  scilab_getDoubleArray(env, v, &values);
  for (i = 0; i < n; ++i) {
    values[i] = (double)ports[i].rows;
    values[n + i] = (double)ports[i].cols;
  }
  return v;
}

static int sizesGateway(scilabEnv env, int nin, scilabVar *in, int nopt, scilabOpt opt, int nout,
                        scilabVar *out) {
  const char *fname = "lumblocks_sizes";
  wchar_t *wname = NULL;
  wchar_t *wmessage;
  char *name;
  lumblocks_value *params;
  lumblocks_options o;
  lumblocks_error e;
  lumblocks_block *opened;
  const lumblocks_port *ins = NULL, *outs = NULL;
  size_t nins = 0, nouts = 0;
  int i;
  (void)nopt;
  (void)opt;
  if (!ready()) {
    Scierror(999, "%s\n", loadError);
    return 1;
  }
  if (nin < 2 || nout > 5) {
    Scierror(77, "%s: expects (name, options, parameters...) and at most 5 results\n", fname);
    return 1;
  }
  if (!scilab_isString(env, in[0]) || !scilab_isScalar(env, in[0]) ||
      scilab_getString(env, in[0], &wname) != 0) {
    Scierror(999, "%s: argument 1 must be the module name, a string\n", fname);
    return 1;
  }
  o = options(NULL, 1);
  if (!scilab_isDouble(env, in[1]) || scilab_isComplex(env, in[1]) ||
      (scilab_getSize(env, in[1]) != 0 && scilab_getSize(env, in[1]) != OPTIONS)) {
    Scierror(999, "%s: argument 2 must be the options, [] or [descending signs vector]\n", fname);
    return 1;
  }
  if (scilab_getSize(env, in[1]) == OPTIONS) {
    static const double top[OPTIONS] = {1, 1, LUMBLOCKS_VECTOR_INSTEAD};
    int *chosen[OPTIONS];
    double *values = NULL;
    chosen[0] = &o.descending;
    chosen[1] = &o.canonical_signs;
    chosen[2] = &o.vector;
    scilab_getDoubleArray(env, in[1], &values);
    for (i = 0; i < OPTIONS; ++i) {
      if (!(values[i] == 0 || values[i] == 1 || values[i] == top[i])) {
        Scierror(999, "%s: option %d must be a whole number from 0 to %g\n", fname, i + 1, top[i]);
        return 1;
      }
      *chosen[i] = (int)values[i];
    }
  }
  params = calloc((size_t)nin, sizeof *params);
  if (params == NULL) {
    Scierror(999, "%s: out of memory\n", fname);
    return 1;
  }
  for (i = 2; i < nin; ++i) {
    int rows = 0, cols = 0;
    double *values = NULL;
    if (!scilab_isDouble(env, in[i]) || scilab_isComplex(env, in[i])) {
      free(params);
      Scierror(999, "%s: argument %d must be a real matrix\n", fname, i + 1);
      return 1;
    }
    scilab_getDim2d(env, in[i], &rows, &cols);
    scilab_getDoubleArray(env, in[i], &values);
    params[i - 2].cls = LUMBLOCKS_DOUBLE;
    params[i - 2].rows = (size_t)rows;
    params[i - 2].cols = (size_t)cols;
    params[i - 2].re = values;
  }
  name = wide_string_to_UTF8(wname);
  opened = name != NULL ? embed.open(name, params, (size_t)(nin - 2), &o, &e) : NULL;
  free(params);
  if (name == NULL) {
    Scierror(999, "%s: argument 1 is not a name in UTF-8\n", fname);
    return 1;
  }
  free(name);
  if (opened != NULL) {
    nins = embed.inputs(opened, &ins);
    nouts = embed.outputs(opened, &outs);
  }
  /* The block's own text when it refused its parameters, the layer's
   * (naming the module) for everything else. */
  wmessage = to_wide_string(opened != NULL ? "" : said(&e, 1));
  out[0] = scilab_createString(env, wmessage != NULL ? wmessage : L"lumblocks: unreadable message");
  free(wmessage);
  if (nout > 1) out[1] = widthRow(env, ins, nins);
  if (nout > 2) out[2] = widthRow(env, outs, nouts);
  if (nout > 3) out[3] = matrices(env, ins, nins);
  if (nout > 4) out[4] = matrices(env, outs, nouts);
  embed.close(opened, &e);
  return 0;
}

/* The gateway entry that addinter calls for each function it registers. */
int liblumblocks_xcos(wchar_t *name) {
  if (wcscmp(name, L"lumblocks_sizes") == 0)
    addCFunction(L"lumblocks_sizes", &sizesGateway, L"lumblocks");
  return 1;
}
