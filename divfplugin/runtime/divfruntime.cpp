// SPDX-License-Identifier: BSD-3-Clause
// What the division block computes when a diagram runs: O1 = I1 / I2 / …
// / In, left to right, in REAL (IEEE 754 single precision) as IEC 61131-3
// defines it, for however many inputs the block has in that cycle.
#include <fbd_runtime.h>

#include <cmath>

namespace {

int divide(const fbd_block_io *io)
{
    if (io->input_count == 0 || io->output_count == 0)
        return 0;
    float quotient = io->inputs[0].real;
    for (size_t k = 1; k < io->input_count; ++k)
        quotient /= io->inputs[k].real;
    io->outputs[0].real = quotient;
    if (std::isfinite(quotient))
        return 0;
    // Once a quotient is infinite or NaN it stays so: the input where it
    // first became so is the one to name.
    float partial = io->inputs[0].real;
    if (!std::isfinite(partial))
        return 1;
    for (size_t k = 1; k < io->input_count; ++k) {
        partial /= io->inputs[k].real;
        if (!std::isfinite(partial))
            return int(k + 1);
    }
    return int(io->input_count);
}

const fbd_runtime_type types[] = {{"divf", &divide, 0, nullptr}};

} // namespace

FBD_RUNTIME_EXPORT const fbd_runtime_type *fbd_runtime_types(int abi, size_t *count)
{
    if (abi != FBD_RUNTIME_ABI)
        return nullptr;
    *count = sizeof(types) / sizeof(types[0]);
    return types;
}
