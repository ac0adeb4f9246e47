#include "IopServices.h"

#include "IopMem.h"

// The disc entry is the disc reader's, not built yet.
IopServices iopServices = {
    iopMemLoad8, iopMemLoad16, iopMemLoad32, iopMemStore8, iopMemStore16, iopMemStore32, nullptr,
};
