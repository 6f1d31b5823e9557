// SPDX-License-Identifier: BSD-3-Clause
// Runtime libraries a user may drop into the runtime folder, one source:
// FIXTURE_NO_ENTRY exports nothing the host looks for, FIXTURE_OLD_ABI was
// built for another interface version, FIXTURE_NO_NAME names a type
// without a name beside a good one, FIXTURE_CRASH gives "divf" and crashes
// in it, FIXTURE_HANG never answers which types it has.
#include <fbd_runtime.h>

#include <csignal>
#include <unistd.h>

namespace {

int nothing(const fbd_block_io *io)
{
    for (size_t k = 0; k < io->output_count; ++k)
        io->outputs[k].real = 0;
    return 0;
}

#ifdef FIXTURE_CRASH
int crash(const fbd_block_io *)
{
    std::raise(SIGSEGV);
    return 0;
}
const fbd_runtime_type types[] = {{"divf", &crash, 0, nullptr}, {"fixturetype", &nothing, 0, nullptr}};
#else
const fbd_runtime_type types[] = {{nullptr, &nothing, 0, nullptr}, {"fixturetype", &nothing, 0, nullptr}};
#endif

} // namespace

#ifdef FIXTURE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) int fixture_runtime_version()
{
    return nothing(nullptr);
}
#else
FBD_RUNTIME_EXPORT const fbd_runtime_type *fbd_runtime_types(int abi, size_t *count)
{
#    ifdef FIXTURE_HANG
    for (;;)
        ::pause();
#    endif
#    ifdef FIXTURE_OLD_ABI
    if (abi != FBD_RUNTIME_ABI + 1)
        return nullptr;
#    else
    if (abi != FBD_RUNTIME_ABI)
        return nullptr;
#    endif
    *count = 2;
    return types;
}
#endif
