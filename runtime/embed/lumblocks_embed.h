/* The embedding layer: the engine as a small C interface, for a front end
 * that runs blocks inside a program of its own (Octave's interpreter,
 * Xcos's simulator, any later one).
 *
 *   lumblocks_error e;
 *   lumblocks_block *b = lumblocks_open("lumprod", params, 1, &options, &e);
 *   const lumblocks_port *in, *out;
 *   size_t nin = lumblocks_inputs(b, &in), nout = lumblocks_outputs(b, &out);
 *   lumblocks_step(b, inputs, outputs, &e);   -- once per step, any number
 *   lumblocks_close(b, &e);
 *
 * The ports' widths are the module's; their matrices come from the
 * blocks' descriptions (runtime/catalog). A lumfactor block may be asked
 * for its singular values in descending order, with canonical signs and as
 * a vector (lumblocks_options).
 *
 * Only plain C types cross it: such programs export array and MEX
 * functions under the same names as our runtime's, so a front end must not
 * share a header that declares either. It opens the library that holds
 * this layer with lumblocks_embed_load (lumblocks_embed_loader.h), its own
 * symbols first, and reaches these functions through the table that fills.
 *
 * A module is loaded once per process and kept: later opens of the same
 * module file reuse it. An open block is stepped as often as its front end
 * wants, and may be kept open between the front end's calls; blocks share
 * nothing, so different blocks may run on different threads at once, but
 * the calls on one block must not overlap. */
#ifndef LUMBLOCKS_EMBED_H
#define LUMBLOCKS_EMBED_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The classes a dialog parameter can have, those of sfhost's literals. */
enum lumblocks_class {
  LUMBLOCKS_DOUBLE, LUMBLOCKS_SINGLE,
  LUMBLOCKS_INT8, LUMBLOCKS_UINT8, LUMBLOCKS_INT16, LUMBLOCKS_UINT16,
  LUMBLOCKS_INT32, LUMBLOCKS_UINT32, LUMBLOCKS_INT64, LUMBLOCKS_UINT64,
  LUMBLOCKS_LOGICAL, LUMBLOCKS_CHAR, LUMBLOCKS_CELL
};

/* One dialog parameter, a rows x cols array in column-major order.
 *   numeric: re (and im when complex) hold rows*cols elements of the class
 *            (sparse: nnz doubles, with ir and jc as in a CSC matrix);
 *   logical: re holds rows*cols bytes, 0 or 1;
 *   char:    re holds rows*cols bytes of UTF-8 text, row i being the bytes
 *            i, i + rows, ...;
 *   cell:    cells holds rows*cols parameters. */
typedef struct lumblocks_value {
  int cls;
  int complex;
  int sparse;
  size_t rows, cols;
  const void *re;
  const void *im;
  size_t nnz;
  const size_t *ir;
  const size_t *jc;
  const struct lumblocks_value *cells;
} lumblocks_value;

/* What went wrong, for a front end to map onto its own errors. */
enum lumblocks_error_kind {
  LUMBLOCKS_OK,
  LUMBLOCKS_MODULE_NOT_FOUND,  /* no module file of that name on the path */
  LUMBLOCKS_MODULE_LOAD,       /* the file cannot be loaded or registered */
  LUMBLOCKS_PARAMETER,         /* the block refused its parameters, or a
                                  parameter could not be converted */
  LUMBLOCKS_PARAMETER_COUNT,   /* expected and given counts differ */
  LUMBLOCKS_BLOCK,             /* the block reported an error while running */
  LUMBLOCKS_MISSING_CALLBACK,
  LUMBLOCKS_GUARD,             /* a write outside a buffer or to an input */
  LUMBLOCKS_ALLOCATION,        /* the buffers of the block cannot be had */
  LUMBLOCKS_PROTOCOL,          /* any other fault of the block or the call */
  LUMBLOCKS_OPTION             /* an option on the outputs that the block
                                  does not offer */
};

typedef struct lumblocks_error {
  int kind;             /* enum lumblocks_error_kind */
  char message[2048];   /* one line, naming the block */
  char text[2048];      /* for LUMBLOCKS_PARAMETER and LUMBLOCKS_BLOCK, the
                           block's own text alone; else the message */
} lumblocks_error;

/* A port: its width in doubles as the module declared it, and the matrix
 * its elements form, from the block's description (blocks/NAME/NAME.toml)
 * evaluated on the dimension values the module took; width x 1 for a
 * module without a description. rows * cols is the width but where
 * dimension values that are not whole made the module declare more
 * elements (lumprod [2.5 2 2]: 2 x 2, width 5): a front end takes the port
 * as a matrix only where rows * cols == width. */
typedef struct lumblocks_port {
  size_t width;
  size_t rows, cols;
  int direct_feedthrough;
} lumblocks_port;

/* What a module prints (mexPrintf) goes to print(context, text, length),
 * whole lines as the module flushes them. */
typedef void (*lumblocks_print)(void *context, const char *text,
                                size_t length);

/* Where the singular values go as a k x 1 vector (lumblocks_options'
 * vector). */
enum lumblocks_vector {
  LUMBLOCKS_VECTOR_NONE,     /* nowhere */
  LUMBLOCKS_VECTOR_BESIDE,   /* one more output port, after the module's */
  LUMBLOCKS_VECTOR_INSTEAD   /* in the place of S, the diagonal matrix */
};

typedef struct lumblocks_options {
  /* The block's name in messages; NULL: the module's name. */
  const char *label;
  /* 1: the guards of every buffer and the inputs are checked after each
   * callback, as sfhost run does; 0: only the error status is read. */
  int checking;
  /* 1: only the size request (mdlInitializeSizes): the ports can be read,
   * the block cannot be stepped. */
  int sizes_only;
  /* 1: each module binds to our array and MEX libraries before the
   * program's own functions of the same names. */
  int own_symbols_first;
  /* Where modules are found after LUM_MODULE_PATH: a folder relative to
   * the one that holds the embedding library ("modules", "../modules");
   * NULL: none. */
  const char *module_folder;
  /* How the user sets the search path, for the message of a failed
   * lookup; NULL: the environment variable. */
  const char *path_hint;
  lumblocks_print print;  /* NULL: messages are dropped */
  void *print_context;
  /* What the runtime makes of the outputs after each step, for a block
   * whose description offers it (lumfactor's [options], through the
   * order/sign routine of core/svd/order.h); all 0: the module's outputs
   * as it wrote them. Asked of another block: LUMBLOCKS_OPTION. */
  int descending;       /* 1: the singular values in descending order (ties
                           in the module's order, NaN last), the columns
                           of U and V moved with them */
  int canonical_signs;  /* 1: each pair of columns U(:,j), V(:,j) negated
                           together where needed, so that the entry of
                           largest magnitude in U(:,j) is positive */
  int vector;           /* enum lumblocks_vector */
  /* 1: messages number the ports from 0, as sfhost does; 0: from 1, as
   * Octave and Xcos count them. */
  int ports_from_zero;
} lumblocks_options;

typedef struct lumblocks_block lumblocks_block;

/* Loads module `name`, makes a block instance with the parameters and runs
 * mdlInitializeSizes, then (unless sizes_only) the sample times and
 * mdlStart. NULL on failure, with *error filled in. */
lumblocks_block *lumblocks_open(const char *name,
                                const lumblocks_value *params, size_t count,
                                const lumblocks_options *options,
                                lumblocks_error *error);
/* The ports, valid until lumblocks_close: the outputs as the options make
 * them (the vector of singular values after the module's outputs or in
 * the place of S). */
size_t lumblocks_inputs(const lumblocks_block *block,
                        const lumblocks_port **ports);
size_t lumblocks_outputs(const lumblocks_block *block,
                         const lumblocks_port **ports);
/* One output call: inputs[p] holds the width of input port p, outputs[p]
 * takes the width of output port p (as lumblocks_outputs gives them, the
 * options applied). 0 on success. */
int lumblocks_step(lumblocks_block *block, const double *const *inputs,
                   double *const *outputs, lumblocks_error *error);
/* Terminates the block (when it was started) and frees it; 0 on success.
 * NULL is closed without error. */
int lumblocks_close(lumblocks_block *block, lumblocks_error *error);

/* The entry points as a front end holds them after loading. */
typedef struct lumblocks_api {
  lumblocks_block *(*open)(const char *, const lumblocks_value *, size_t,
                           const lumblocks_options *, lumblocks_error *);
  size_t (*inputs)(const lumblocks_block *, const lumblocks_port **);
  size_t (*outputs)(const lumblocks_block *, const lumblocks_port **);
  int (*step)(lumblocks_block *, const double *const *, double *const *,
              lumblocks_error *);
  int (*close)(lumblocks_block *, lumblocks_error *);
} lumblocks_api;

#ifdef __cplusplus
}
#endif

#endif
