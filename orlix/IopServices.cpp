/*
 * Binds IOP memory accessors and the disc opener by position.
 */
#include "IopServices.h"

#include "CdvdAccess.h"
#include "IopMem.h"

IopServices iopServices = {
    iopMemLoad8,   iopMemLoad16,  iopMemLoad32,     iopMemStore8,
    iopMemStore16, iopMemStore32, cdvdOpenDiscFile,
};
