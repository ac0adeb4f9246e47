#pragma once

// Host exceptions of the EE core: thrown by the emulator where the interpreter meets a
// situation it does not model as a guest exception (misaligned loads and stores). They
// abandon the instruction, leave the CPU's Execute and are reported by the core thread.
// Guest exceptions (traps, SYSCALL, interrupts ...) never unwind the host stack.

#include "R5900.h"

#include "Utilities/Exceptions.h"

class BaseR5900Exception : public Exception::Ps2Generic {
public:
    EeCoreRegs cpuState;  // the register file as it was when the exception was built

    ~BaseR5900Exception() override = default;

    u32 GetPc() const override { return cpuState.pc; }
    bool IsDelaySlot() const override { return cpuState.IsDelaySlot != 0; }
    [[noreturn]] void Rethrow() const override { throw *this; }
    BaseR5900Exception* Clone() const override { return new BaseR5900Exception(*this); }

    // "(EE pc:%8.8X) " with the current pc of eeRegs (not the copy), then the message.
    wxString FormatDiagnosticMessage() const;

protected:
    explicit BaseR5900Exception(const wxString& message);
};

namespace R5900Exception {

class BaseAddressError : public BaseR5900Exception {
public:
    bool OnWrite;  // the access was a store
    u32 Address;

    ~BaseAddressError() override = default;
    [[noreturn]] void Rethrow() const override { throw *this; }
    BaseAddressError* Clone() const override { return new BaseAddressError(*this); }

protected:
    // The message is the label followed by ", addr=0x%x [store|load]".
    BaseAddressError(const wxChar* label, u32 address, bool onWrite);
};

// Rethrown or cloned, an address error is a BaseAddressError with the same fields.
class AddressError : public BaseAddressError {
public:
    AddressError(u32 address, bool onWrite) : BaseAddressError(L"Address error", address, onWrite) {}
};

class TLBMiss : public BaseAddressError {
public:
    TLBMiss(u32 address, bool onWrite) : BaseAddressError(L"TLB Miss", address, onWrite) {}
    [[noreturn]] void Rethrow() const override { throw *this; }
    TLBMiss* Clone() const override { return new TLBMiss(*this); }
};

}  // namespace R5900Exception
