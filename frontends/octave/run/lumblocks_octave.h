/* The interface between the interpreter function __lumblocks_run__ (the
 * .oct file, which knows Octave's types) and the driver library
 * liblumblocks_octave.so (which holds the engine and knows our array and
 * MEX libraries). Only plain C types cross it: the interpreter exports
 * array functions under the same names as ours, so the two sides must not
 * share a header that declares either. */
#ifndef LUMBLOCKS_OCTAVE_H
#define LUMBLOCKS_OCTAVE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The classes a dialog parameter can have, those of sfhost's literals. */
enum lumo_class {
  LUMO_DOUBLE, LUMO_SINGLE,
  LUMO_INT8, LUMO_UINT8, LUMO_INT16, LUMO_UINT16,
  LUMO_INT32, LUMO_UINT32, LUMO_INT64, LUMO_UINT64,
  LUMO_LOGICAL, LUMO_CHAR, LUMO_CELL
};

/* One dialog parameter, a rows x cols array in column-major order.
 *   numeric: re (and im when complex) hold rows*cols elements of the class
 *            (sparse: nnz doubles, with ir and jc as in a CSC matrix);
 *   logical: re holds rows*cols bytes, 0 or 1;
 *   char:    re holds rows*cols bytes of UTF-8 text, row i being the bytes
 *            i, i + rows, ...;
 *   cell:    cells holds rows*cols parameters. */
typedef struct lumo_value {
  int cls;
  int complex;
  int sparse;
  size_t rows, cols;
  const void* re;
  const void* im;
  size_t nnz;
  const size_t* ir;
  const size_t* jc;
  const struct lumo_value* cells;
} lumo_value;

typedef struct lumo_error {
  char identifier[64];   /* "lumblocks:parameter", ... */
  char message[2048];    /* one line, naming the block */
} lumo_error;

typedef struct lumo_run lumo_run;

/* What a module prints (mexPrintf) goes to print(text, length). */
typedef void (*lumo_print)(const char* text, size_t length);

/* Loads module `name` from the search path, makes a block instance with
 * the parameters, runs sizes, sample times and start. NULL on failure,
 * with *error filled in. */
lumo_run* lumo_start(const char* name, const lumo_value* params,
                     size_t count, lumo_print print, lumo_error* error);
/* The declared port widths, valid until lumo_finish. */
size_t lumo_inputs(const lumo_run* run, const size_t** widths);
size_t lumo_outputs(const lumo_run* run, const size_t** widths);
/* One output call: inputs[p] holds the width of port p, outputs[p] takes
 * the width of output port p. 0 on success. */
int lumo_step(lumo_run* run, const double* const* inputs,
              double* const* outputs, lumo_error* error);
/* Terminates the block and frees everything; 0 on success. */
int lumo_finish(lumo_run* run, lumo_error* error);

#ifdef __cplusplus
}
#endif

#endif
