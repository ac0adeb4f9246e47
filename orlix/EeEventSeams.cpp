/*
 * Holds the EE core's exit hook and boot state, and forwards guest exceptions to eeEnterException.
 */
#include "EeEventSeams.h"

#include "R5900.h"
#include "R5900Exceptions.h"

EeEventSeams eeSeams = {};

bool eeFastBootPending = false;
u32 ElfEntry = ElfEntryUnknown;

void eeRaiseGuestException(u32 code) {
    eeEnterException(code);
}
