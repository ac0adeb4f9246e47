#pragma once

// Host exceptions of the EE core: thrown by the emulator where the interpreter meets a
// situation it does not model as a guest exception (misaligned loads and stores). They
// abandon the instruction, leave the CPU's Execute and are reported by the core thread.
// Guest exceptions (traps, SYSCALL, interrupts ...) never unwind the host stack.

#include "R5900.h"

#include "Utilities/Exceptions.h"

class BaseR5900Exception : public Exception::Ps2Generic {
public:
    EeCoreRegs cpuState; // the register file as it was when the exception was built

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
    bool OnWrite; // the access was a store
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
    AddressError(u32 address, bool onWrite)
        : BaseAddressError(L"Address error", address, onWrite) {}
};

class TLBMiss : public BaseAddressError {
public:
    TLBMiss(u32 address, bool onWrite) : BaseAddressError(L"TLB Miss", address, onWrite) {}
    [[noreturn]] void Rethrow() const override { throw *this; }
    TLBMiss* Clone() const override { return new TLBMiss(*this); }
};

} // namespace R5900Exception

// --------------------------------------------------------------------------------------
//  Guest exceptions
// --------------------------------------------------------------------------------------
// These change COP0 and pc and return; the emulated program goes on at the vector.

// Guest exception codes (the value written to Cause).
namespace EeExcCode {
static const u32 TlbLoad = 0x08;
static const u32 TlbStore = 0x0C;
static const u32 Syscall = 0x20;
static const u32 Break = 0x24;
static const u32 Overflow = 0x30;
static const u32 Trap = 0x34;
} // namespace EeExcCode

// The guest exception entry: Cause, EPC, Status and pc for the code.
void eeEnterException(u32 code);
// A TLB miss at address (code 0x08 or 0x0C); delaySlot is the caller's `branch`.
void cpuTlbMiss(u32 address, u32 code, u32 delaySlot);

// SYSCALL's debug-output calls ("deci2" savestate section).
extern u32 eeDeci2Addr;
extern u32 eeDeci2Handler;
extern char eeDeci2Buffer[256];

// Served by SYSCALL before its exception is entered (GPR 3 = 124 or -124).
void eeSyscallDebugOutput();
// The debug call of type t with its parameter block at guest address p.
void eeDeci2Call(u32 t, u32 p);
// Writes the guest's console text (Shift-JIS) to the program log in the console colour,
// as it stands: no line end is added.
void eeConsoleWriteText(const char* text, size_t length);
// Clears the debug-output state (both words 0, the buffer cleared).
void eeDeci2Reset();
