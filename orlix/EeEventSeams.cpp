#include "EeEventSeams.h"

#include "R5900.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

// Units built later fill their entries here (or at their start-up).
EeEventSeams eeSeams = {};

bool eeFastBootPending = false;
u32 ElfEntry = ElfEntryUnknown;

void eeRaiseGuestException(u32 code) {
    if (likely(eeSeams.EnterException != nullptr)) {
        eeSeams.EnterException(code);
        return;
    }
    throw Exception::RuntimeError().SetBothMessages(wxString::Format(
        L"EE exception 0x%x cannot be delivered: no exception entry is built.", code));
}
