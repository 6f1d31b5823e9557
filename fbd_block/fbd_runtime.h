/* SPDX-License-Identifier: BSD-3-Clause */
#ifndef FBD_RUNTIME_H
#define FBD_RUNTIME_H

/*
 * What a block type does when a diagram runs. A block plug-in only
 * describes its block; what the block computes lives in a small runtime
 * library beside it, in the host tree's runtime folder, which the host
 * loads when a diagram first runs. The interface is plain C, so one
 * runtime library serves hosts of either Qt major.
 *
 * A runtime library exports one function:
 *
 *     FBD_RUNTIME_EXPORT const fbd_runtime_type *fbd_runtime_types(int abi, size_t *count);
 *
 * returning its types (and their number in *count), or null when it was
 * built for another `abi` than the host's FBD_RUNTIME_ABI. Build it with
 * the kit: fbd_add_block_runtime(<name> SOURCES <file>...).
 */

#include <stddef.h>
#include <stdint.h>

#define FBD_RUNTIME_ABI 1

#ifdef __cplusplus
#    define FBD_RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))
extern "C" {
#else
#    define FBD_RUNTIME_EXPORT __attribute__((visibility("default")))
#endif

/* A port's value: the member of its data type (PortBool: boolean, 0 or 1;
 * PortInt: integer; PortReal: real, IEEE 754 single precision). */
typedef union fbd_value {
    int32_t boolean;
    int64_t integer;
    float real;
    double lreal;
} fbd_value;

/* A property of the block, read through Qt's property system when the
 * diagram starts and whenever it changes. */
typedef struct fbd_parameter {
    int64_t integer; /* the value as a whole number (0 if it is none) */
    double number;   /* as a number */
} fbd_parameter;

/* One evaluation of one block: its inputs and outputs in the order of the
 * block's ports at that moment (a count property may change how many
 * there are between two cycles), its parameters in the order the type
 * names them, and its state. */
typedef struct fbd_block_io {
    const fbd_value *inputs;
    size_t input_count;
    fbd_value *outputs;
    size_t output_count;
    const fbd_parameter *parameters;
    size_t parameter_count;
    /* state_size bytes, zeroed when the diagram starts, kept from cycle
     * to cycle (an edge, a timer, a counter). */
    void *state;
} fbd_block_io;

/* Computes the outputs. Returns 0, or the number (from 1) of the input
 * from which an output is no longer a finite value of its type (a division
 * by zero, an overflow): the host marks the block and says so once when it
 * begins and once when it ends. The output holds what the arithmetic gave. */
typedef int (*fbd_evaluate_fn)(const fbd_block_io *io);

typedef struct fbd_runtime_type {
    const char *type_name; /* the block's blockName(), "divf" */
    fbd_evaluate_fn evaluate;
    size_t state_size;             /* bytes; 0 for none */
    const char *const *parameters; /* property names, ending with a null; or null */
} fbd_runtime_type;

typedef const fbd_runtime_type *(*fbd_runtime_types_fn)(int abi, size_t *count);

#ifdef __cplusplus
}
#endif

#endif /* FBD_RUNTIME_H */
