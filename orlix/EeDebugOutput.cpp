// The guest's debug-output calls made through SYSCALL 124: printing a text, and the small
// packet protocol by which a program registers a buffer and sends text through it.
//
// Every guest address here comes from guest registers or guest memory, so each one is
// resolved through the memory map and every read stops at the end of directly mapped
// memory: a bad pointer gives no output, never a read of host memory outside the guest.

#include "R5900Exceptions.h"

#include "GuestCopy.h"
#include "MemoryTypes.h"
#include "R5900.h"
#include "System/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/StringHelpers.h"

#include <algorithm>
#include <cstring>
#include <string>

u32 eeDeci2Addr = 0;
u32 eeDeci2Handler = 0;
char eeDeci2Buffer[256];

void eeConsoleWriteText(const char* text, size_t length) {
    ScopedConsoleColor color(Color_Cyan);
    MainConsole.WriteText(ShiftJisToWxStringN(text, length));
}

namespace {

const u32 DebugCallNumber = 0x7C;
const u32 PrintCall = 16;
const u32 MaxPrintLength = 4096;

enum Deci2Type : u32 { Deci2TypeOpen = 1, Deci2TypeClose = 2, Deci2TypeSend = 3 };

// The host range of a DMA address and the bytes from there to the end of its area.
u8* DmaHostRange(u32 addr, u32& avail) {
    u8* const ram = EeMemArea(EeMemOffset::MainRam);
    u8* const scratch = EeMemArea(EeMemOffset::Scratch);
    u32 offset;
    u8* base = nullptr;
    if (addr & 0x80000000) {
        offset = addr & 0x3FF0;
        base = scratch;
        avail = EeMemSize::Scratch - offset;
    } else {
        const u32 a = addr & 0x1FFFFFF0;
        if (a < EeMemSize::MainRam) {
            offset = a;
            base = ram;
            avail = EeMemSize::MainRam - offset;
        } else if (a >= 0x10000000 && a < 0x10004000) {
            offset = a & 0x3FF0;
            base = scratch;
            avail = EeMemSize::Scratch - offset;
        } else {
            MainConsole.WriteError("*ORLIX*: DMA error: %8.8x", addr);
            return nullptr;
        }
    }
    return base ? base + offset : nullptr;
}

// Packet offsets of the send call.
const u32 PacketLength = 4;
const u32 PacketResult = 12;
const u32 PacketData = 16;
const u32 PacketHeader = 12;

void CopyPacketText(u32 dataAddr, u32 length) {
    if (length <= PacketHeader) return;
    const u32 textAddr = dataAddr + PacketHeader;
    u32 avail = 0;
    const u8* quadword = DmaHostRange(textAddr, avail);
    // The DMA translation yields the text's quadword; starting there would print the
    // bytes before the text whenever the data pointer is not 16-byte aligned.
    const u32 skew = textAddr & 0xF;
    if (quadword == nullptr || avail <= skew) return;
    const u32 count =
        std::min({length - PacketHeader, (u32)sizeof(eeDeci2Buffer) - 1, avail - skew});
    std::memcpy(eeDeci2Buffer, quadword + skew, count);
    eeDeci2Buffer[count] = 0;
    if (SysConsole.eeConsole.IsActive())
        eeConsoleWriteText(eeDeci2Buffer, strnlen(eeDeci2Buffer, count));
}

void Deci2Send() {
    if (eeDeci2Addr == 0) return;
    u32 length, data;
    if (!eeReadGuestPhys(eeDeci2Addr + PacketLength, &length, 4) ||
        !eeReadGuestPhys(eeDeci2Addr + PacketData, &data, 4))
        return;
    CopyPacketText(data, length);
    const u32 zero = 0;
    eeWriteGuestPhys(eeDeci2Addr + PacketResult, &zero, 4);
}

void Deci2Open(u32 p) {
    u32 words[3];
    if (!eeReadGuestVirt(p, words, sizeof(words))) {
        eeDeci2Handler = 0;
        if (IsDevelLogEnabled())
            DiagConsole.WriteWarning("Deci2Call.Open > NULL address ignored.");
        return;
    }
    eeDeci2Addr = words[1];
    eeDeci2Handler = words[2];
}

void PrintCallText(u32 a1) {
    if (!SysConsole.eeConsole.IsActive()) return;
    u32 textAddr;
    if (!eeReadGuestVirt(a1, &textAddr, 4)) return;
    const std::string text = eeReadGuestText(textAddr, MaxPrintLength);
    eeConsoleWriteText(text.data(), text.size());
}

} // namespace

void eeDeci2Call(u32 t, u32 p) {
    switch (t) {
    case Deci2TypeOpen:
        Deci2Open(p);
        break;
    case Deci2TypeClose:
        eeDeci2Addr = 0;
        eeDeci2Handler = 0;
        break;
    case Deci2TypeSend:
        Deci2Send();
        break;
    default:
        break;
    }
}

void eeSyscallDebugOutput() {
    const s32 call = (s32)eeRegs.GPR.n.v1._u32[0];
    const u32 magnitude = call < 0 ? 0u - (u32)call : (u32)call;
    if ((magnitude & 0xFF) != DebugCallNumber) return;
    const u32 a0 = eeRegs.GPR.n.a0._u32[0], a1 = eeRegs.GPR.n.a1._u32[0];
    if (a0 == PrintCall)
        PrintCallText(a1);
    else
        eeDeci2Call(a0, a1);
}

void eeDeci2Reset() {
    eeDeci2Addr = 0;
    eeDeci2Handler = 0;
    std::memset(eeDeci2Buffer, 0, sizeof(eeDeci2Buffer));
}
