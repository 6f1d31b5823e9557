// SPDX-License-Identifier: BSD-3-Clause
// What negf computes when a diagram runs: O1 = -(I1 + … + In) × Gain. The
// host reads Gain from the block through Qt's property system and hands it
// over as the type's first parameter; inputs and outputs are the block's
// ports in order, REAL (float) each.
#include <fbd_runtime.h>

#include <cmath>

namespace {

int negate(const fbd_block_io *io)
{
    float sum = 0;
    for (size_t k = 0; k < io->input_count; ++k)
        sum += io->inputs[k].real;
    const float gain = io->parameter_count > 0 ? float(io->parameters[0].number) : 1.0f;
    io->outputs[0].real = -sum * gain;
    // Not finite: the host names an input; the first one is as good as any
    // for a sum.
    return std::isfinite(io->outputs[0].real) ? 0 : 1;
}

const char *const parameters[] = {"Gain", nullptr};
const fbd_runtime_type types[] = {{"negf", &negate, 0, parameters}};

} // namespace

// The one entry point the host looks up; null for a host of another
// interface version.
FBD_RUNTIME_EXPORT const fbd_runtime_type *fbd_runtime_types(int abi, size_t *count)
{
    if (abi != FBD_RUNTIME_ABI)
        return nullptr;
    *count = sizeof(types) / sizeof(types[0]);
    return types;
}
