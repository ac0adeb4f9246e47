/*
 * Builds the EE core's host exceptions: the base copies eeRegs and stores the message, and address
 * errors compose that message from label, address and access kind.
 */
#include "R5900Exceptions.h"

BaseR5900Exception::BaseR5900Exception(const wxString& message) : cpuState(eeRegs) {
    m_message = message;
}

wxString BaseR5900Exception::FormatDiagnosticMessage() const {
    return wxString::Format(L"(EE pc:%8.8X) ", eeRegs.pc) + Message();
}

R5900Exception::BaseAddressError::BaseAddressError(const wxChar* label, u32 address, bool onWrite)
    : BaseR5900Exception(wxString(label) + wxString::Format(L", addr=0x%x [%s]", address,
                                                            onWrite ? L"store" : L"load")),
      OnWrite(onWrite), Address(address) {}
