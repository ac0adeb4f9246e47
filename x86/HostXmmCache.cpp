// The XMM register cache: VU vector registers and accumulators, FPU registers and
// accumulator, 128-bit EE general registers and temporaries in the eight XMM registers.

#include "EeRecSeams.h"
#include "HostRegHomes.h"

#include "Utilities/Console.h"

HostXmmSlot hostXmmSlots[8];
s32 hostXmmSingle[8];
u16 hostXmmAge;
u32 hostXmmStart;
u32 hostXmmSlotLimit = 8;
VuUnitRegs* superVuCurrentRegs = &vuRegs[0];

static const u8 VuPartialBits = HostMode::VuXY | HostMode::VuXYZ;

static u16 NextAge() {
    return ++hostXmmAge;
}

static u8 StoredMode(int mode) {
    return static_cast<u8>(mode & ~HostMode::Half);
}

static u8 GprUsage(int reg) {
    return recCurrentInstInfo->gprUsage[reg];
}

void* hostXmmHome(const HostXmmSlot& slot) {
    switch (slot.type) {
    case HostXmmVf:
        return hostVuBlock(slot.vu) + VuHome::Vf + slot.reg * VuHome::RegBytes;
    case HostXmmVuAcc:
        return hostVuBlock(slot.vu) + VuHome::Acc;
    case HostXmmFpr:
        return &fpuRegs.fpr[slot.reg];
    case HostXmmFpuAcc:
        return &fpuRegs.ACC;
    case HostXmmGpr:
        return hostEeGprHome(slot.reg);
    default:
        return nullptr;
    }
}

void hostXmmResetSlots() {
    std::memset(hostXmmSlots, 0, sizeof(hostXmmSlots));
}

void hostXmmReset() {
    hostXmmResetSlots();
    std::memset(hostXmmSingle, 0, sizeof(hostXmmSingle));
    hostXmmAge = 0;
    hostXmmStart = 0;
    hostAttachMemoryMapCopies();
}

// --------------------------------------------------------------------------------------
//  Write-back
// --------------------------------------------------------------------------------------

static int FirstEmptySlotOtherThan(int slot) {
    for (int t = 0; t < 8; ++t)
        if (t != slot && !hostXmmSlots[t].inUse) return t;
    return -1;
}

// Stores x, y and z of a VU value; the home's w keeps its value.
static void StoreVuXyz(u8* home, int xmm) {
    const int t = FirstEmptySlotOtherThan(xmm);
    if (t >= 0) {
        xSseOpRegReg(0x12, hostXmm(t), hostXmm(xmm));  // MOVHLPS: z, w into t (t stays empty)
        xSseStoreOpMem(0x12, ptr[home], hostXmm(xmm)); // MOVLPS: x, y
        hostEmitMovssStore(home + 8, t);
    } else {
        xSseStoreOpMem(0x12, ptr[home], hostXmm(xmm));
        xShufpsRegReg(hostXmm(xmm), hostXmm(xmm), 0xC6); // swap x and z
        hostEmitMovssStore(home + 8, xmm);
        xShufpsRegReg(hostXmm(xmm), hostXmm(xmm), 0xC6); // and back
    }
}

static void WriteBack(int slot) {
    const HostXmmSlot& s = hostXmmSlots[slot];
    u8* home = static_cast<u8*>(hostXmmHome(s));
    switch (s.type) {
    case HostXmmFpr:
    case HostXmmFpuAcc:
        hostEmitMovssStore(home, slot);
        break;
    case HostXmmGpr:
        hostEmitXmmStore128(home, slot);
        break;
    case HostXmmVf:
    case HostXmmVuAcc:
        if (s.mode & HostMode::VuXYZ)
            StoreVuXyz(home, slot);
        else if (s.mode & HostMode::VuXY)
            xSseStoreOpMem(0x12, ptr[home], hostXmm(slot));
        else
            hostEmitXmmStore128(home, slot);
        break;
    default: // temporaries have no home
        break;
    }
}

// Writes a written slot back and keeps it, clean and loaded.
static void FlushSlot(int slot) {
    HostXmmSlot& s = hostXmmSlots[slot];
    if (!s.inUse) return;
    if (s.mode & HostMode::Write) WriteBack(slot);
    s.mode = static_cast<u8>((s.mode & ~(HostMode::Write | VuPartialBits)) | HostMode::Read);
}

void hostXmmFree(int slot) {
    HostXmmSlot& s = hostXmmSlots[slot];
    if (!s.inUse) return;
    if (s.mode & HostMode::Write) WriteBack(slot);
    s.mode = static_cast<u8>(s.mode & ~(HostMode::Write | VuPartialBits));
    s.inUse = 0;
}

// --------------------------------------------------------------------------------------
//  Choosing a slot
// --------------------------------------------------------------------------------------

static int TakeSlot(int slot) {
    hostXmmFree(slot);
    return slot;
}

int _getFreeXMMreg() {
    const int n = static_cast<int>(hostXmmSlotLimit);
    const int empty =
        hostFindEmptyRotating(hostXmmSlots, hostXmmStart, [n](int s) { return s < n; });
    if (empty >= 0) return empty;
    // Evictable general registers: dead ones first, then those not meant for XMM.
    for (int s = 0; s < n; ++s) {
        const HostXmmSlot& e = hostXmmSlots[s];
        if (!e.needed && e.type == HostXmmGpr && !(GprUsage(e.reg) & RecUsage::LiveMask))
            return TakeSlot(s);
    }
    for (int s = 0; s < n; ++s) {
        const HostXmmSlot& e = hostXmmSlots[s];
        if (!e.needed && e.type == HostXmmGpr && !(GprUsage(e.reg) & RecUsage::InXmm))
            return TakeSlot(s);
    }
    // A temporary, else the oldest slot. Every slot that is not needed can be taken: one
    // stamped 0xFFFF when the age counter wrapped is as old as any, not locked.
    int oldest = -1;
    for (int s = 0; s < n; ++s) {
        const HostXmmSlot& e = hostXmmSlots[s];
        if (e.needed) continue;
        if (e.type == HostXmmTemp) return TakeSlot(s);
        if (oldest < 0 || e.age < hostXmmSlots[oldest].age) oldest = s;
    }
    if (oldest >= 0) return TakeSlot(oldest);

    MainConsole.WriteError("*ORLIX*: XMM Reg Allocation Error in _getFreeXMMreg()!");
    return -1;
}

static int GetFreeOrThrow() {
    const int slot = _getFreeXMMreg();
    if (slot < 0) hostAllocationFailed("XMM");
    return slot;
}

bool hostXmmHasFree() {
    for (u32 s = 0; s < hostXmmSlotLimit; ++s) {
        const HostXmmSlot& e = hostXmmSlots[s];
        if (!e.inUse) return true;
        if (e.needed || e.type != HostXmmGpr) continue;
        const u8 usage = GprUsage(e.reg);
        if (!(usage & RecUsage::LiveMask) || !(usage & RecUsage::Keep)) return true;
    }
    return false;
}

static int FindSlot(int type, int reg) {
    for (int s = 0; s < 8; ++s) {
        const HostXmmSlot& e = hostXmmSlots[s];
        if (e.inUse && e.type == type && e.reg == reg) return s;
    }
    return -1;
}

static int FindVuSlot(int type, int reg, int vu) {
    for (int s = 0; s < 8; ++s) {
        const HostXmmSlot& e = hostXmmSlots[s];
        if (e.inUse && e.type == type && e.reg == reg && e.vu == vu) return s;
    }
    return -1;
}

static void Stamp(int slot) {
    hostXmmSlots[slot].age = NextAge();
}

// The whole value from its home: MOVSS for the 32-bit FPU homes, the aligned 128-bit load
// for the others.
static void LoadWhole(int slot) {
    const HostXmmSlot& s = hostXmmSlots[slot];
    if (s.type == HostXmmFpr || s.type == HostXmmFpuAcc)
        hostEmitMovssLoad(slot, hostXmmHome(s));
    else
        hostEmitXmmLoad128(slot, hostXmmHome(s));
}

int hostXmmCheck(int reg, int type, int mode) {
    const int slot = FindSlot(type, reg);
    if (slot < 0) return -1;
    HostXmmSlot& s = hostXmmSlots[slot];
    if (!(s.mode & HostMode::Read)) {
        if (mode & HostMode::Read) {
            LoadWhole(slot);
            s.mode |= HostMode::Read;
        } else if (mode & HostMode::Half) {
            // The low 64 bits only; the slot does not count as loaded.
            if (hostXmmSingle[slot])
                xSseOpRegMem(0x12, hostXmm(slot), ptr[hostXmmHome(s)]); // MOVLPS: high half stays
            else
                xSimdOpRegMem(xOp::MOVQ_LOAD, hostXmm(slot), ptr[hostXmmHome(s)]);
        }
    }
    Stamp(slot);
    s.mode |= StoredMode(mode);
    s.needed = 1;
    return slot;
}

static void Occupy(int slot, int type, int reg, int mode, s32 single, int vu) {
    HostXmmSlot& s = hostXmmSlots[slot];
    s.inUse = 1;
    s.type = static_cast<u8>(type);
    s.reg = static_cast<u8>(reg);
    s.mode = StoredMode(mode);
    s.needed = 1;
    s.vu = static_cast<u8>(vu);
    s.age = NextAge();
    hostXmmSingle[slot] = single;
}

int hostXmmAllocTemp(int slot, s32 single) {
    if (slot < 0)
        slot = GetFreeOrThrow();
    else
        hostXmmFree(slot);
    HostXmmSlot& s = hostXmmSlots[slot];
    s.age = NextAge();
    hostXmmSingle[slot] = single;
    s.inUse = 1;
    s.type = HostXmmTemp;
    s.needed = 1;
    return slot;
}

// FPU register or accumulator (32-bit homes).
static int AllocFpuValue(int slot, int type, int reg, int mode) {
    const int found = FindSlot(type, reg);
    if (found >= 0) {
        HostXmmSlot& s = hostXmmSlots[found];
        if ((mode & HostMode::Read) && !(s.mode & HostMode::Read)) LoadWhole(found);
        Stamp(found);
        s.mode |= StoredMode(mode);
        hostXmmSingle[found] = 1;
        s.needed = 1;
        return found;
    }
    // A requested slot that still holds a written value is written back first, so that it
    // is not lost (freeing an empty slot does nothing).
    slot = slot < 0 ? GetFreeOrThrow() : TakeSlot(slot);
    Occupy(slot, type, reg, mode, 1, 0);
    if (mode & HostMode::Read) LoadWhole(slot);
    return slot;
}

int hostXmmAllocFpr(int slot, int reg, int mode) {
    return AllocFpuValue(slot, HostXmmFpr, reg, mode);
}

int hostXmmAllocFpuAcc(int mode) {
    return AllocFpuValue(-1, HostXmmFpuAcc, 0, mode);
}

int hostXmmAllocGpr(int reg, int mode) {
    if ((mode & HostMode::Write) && reg < 32) eeConstRegs.isConst &= ~(1u << reg);

    const int found = FindSlot(HostXmmGpr, reg);
    if (found >= 0) {
        hostMmxCheck(reg, mode);
        HostXmmSlot& s = hostXmmSlots[found];
        hostXmmSingle[found] = 0;
        if ((mode & HostMode::Read) && !(s.mode & HostMode::Read)) {
            if (reg == 0) {
                hostEmitPxorXmm(found);
            } else {
                eeStoreConstGpr(reg);
                hostEmitXmmLoad128(found, hostEeGprHome(reg));
            }
        }
        Stamp(found);
        s.mode |= StoredMode(mode);
        s.needed = 1;
        return found;
    }

    const int slot = GetFreeOrThrow();
    Occupy(slot, HostXmmGpr, reg, mode, 0, 0);
    if (!(mode & HostMode::Read)) {
        const int mm = hostMmxCheck(reg, 0);
        if (mm >= 0) hostMmxFree(mm);
        return slot;
    }
    if (reg == 0) {
        hostEmitPxorXmm(slot);
        return slot;
    }
    eeStoreConstGpr(reg);
    const int mm = hostMmxCheck(reg, 0);
    if (mm < 0) {
        hostEmitXmmLoad128(slot, hostEeGprHome(reg));
        return slot;
    }
    // Low 64 bits from the MMX copy, high 64 bits from memory.
    hostMmxUsed = 1;
    xSimdOpRegReg({0xF3, 0, 0xD6}, hostXmm(slot), hostMm(mm)); // MOVQ2DQ
    xSimdOpRegReg(xOp::PUNPCKLQDQ, hostXmm(slot), hostXmm(slot));
    xSimdOpRegMem(xOp::PUNPCKHQDQ, hostXmm(slot), ptr[hostEeGprHome(reg)]);
    // A written MMX value that this slot does not write back itself goes home now.
    if ((hostMmxSlots[mm].mode & HostMode::Write) && !(mode & HostMode::Write))
        hostEmitMmStore(hostEeGprHome(reg), mm, false);
    hostMmxSlots[mm].inUse = 0;
    return slot;
}

// VF registers and the VU accumulator, for the VU being compiled.
static int AllocVuValue(int slot, int type, int reg, int mode) {
    const int vu = hostCurrentVu();
    // A value written under an x/y or x/y/z mask is whole only with the other lanes from its
    // home: without them it could later count as loaded with garbage in z and w.
    if (mode & VuPartialBits) mode |= HostMode::Read;

    const int found = FindVuSlot(type, reg, vu);
    int source = -1;
    if (found >= 0) {
        HostXmmSlot& s = hostXmmSlots[found];
        if (slot < 0 || slot == found) {
            if ((mode & HostMode::Read) && !(s.mode & HostMode::Read)) {
                hostEmitXmmLoad128(found, hostXmmHome(s));
                s.mode |= HostMode::Read;
            }
            s.mode |= StoredMode(mode);
            Stamp(found);
            hostXmmSingle[found] = 1;
            s.needed = 1;
            return found;
        }
        if (s.mode & HostMode::Read) source = found;
        mode |= s.mode & HostMode::Write;
        s.inUse = 0;
    }

    slot = slot < 0 ? GetFreeOrThrow() : TakeSlot(slot);
    Occupy(slot, type, type == HostXmmVuAcc ? 0 : reg, mode, 1, vu);
    if (mode & HostMode::Read) {
        if (source < 0)
            hostEmitXmmLoad128(slot, hostXmmHome(hostXmmSlots[slot]));
        else
            xMovapsRegReg(xMOVAPS, hostXmm(slot), hostXmm(source));
    }
    return slot;
}

int hostXmmAllocVuAcc(int slot, int mode) {
    return AllocVuValue(slot, HostXmmVuAcc, 0, mode);
}

int hostXmmAllocVf(int slot, int reg, int mode) {
    return AllocVuValue(slot, HostXmmVf, reg, mode);
}

int hostXmmAllocFprRouted(int reg) {
    if (recCurrentInstInfo->fpuUsage[reg] & RecUsage::InXmm)
        return hostXmmAllocFpr(-1, reg, HostMode::Write);
    return hostXmmCheck(reg, HostXmmFpr, HostMode::Write);
}

int hostXmmAllocGprRouted(int reg, int mode) {
    if (GprUsage(reg) & RecUsage::InXmm) return hostXmmAllocGpr(reg, mode);
    return hostXmmCheck(reg, HostXmmGpr, mode);
}

// --------------------------------------------------------------------------------------
//  Sync, flush and needed marks
// --------------------------------------------------------------------------------------

static void SyncSlot(int slot, int mode, bool dropWritesBack) {
    if (slot < 0) return;
    switch (mode) {
    case 0:
        hostXmmFree(slot);
        break;
    case 1:
        FlushSlot(slot);
        break;
    case 2:
        if (dropWritesBack)
            hostXmmFree(slot);
        else
            hostXmmSlots[slot].inUse = 0;
        break;
    default:
        break;
    }
}

void hostXmmSyncFpr(int reg, int mode) {
    SyncSlot(FindSlot(HostXmmFpr, reg), mode, false);
}

void hostXmmSyncGpr(int reg, int mode) {
    SyncSlot(FindSlot(HostXmmGpr, reg), mode, true);
}

void hostXmmSyncVf0(int reg, int mode) {
    if (mode < 0) return;
    SyncSlot(FindVuSlot(HostXmmVf, reg, 0), mode, true);
}

void hostXmmFreeAll() {
    for (int s = 0; s < 8; ++s)
        hostXmmFree(s);
}

void hostXmmFlushAll() {
    for (int s = 0; s < 8; ++s)
        FlushSlot(s);
}

void hostXmmClearNeeded() {
    hostClearNeededSlots(hostXmmSlots);
}

static void MarkNeeded(int slot) {
    if (slot < 0) return;
    Stamp(slot);
    hostXmmSlots[slot].needed = 1;
}

void hostXmmMarkNeededFpr(int reg) {
    MarkNeeded(FindSlot(HostXmmFpr, reg));
}

void hostXmmMarkNeededFpuAcc() {
    MarkNeeded(FindSlot(HostXmmFpuAcc, 0));
}

void hostXmmMarkNeededVuAcc() {
    for (int s = 0; s < 8; ++s) {
        if (hostXmmSlots[s].inUse && hostXmmSlots[s].type == HostXmmVuAcc) {
            MarkNeeded(s);
            return;
        }
    }
}

void hostXmmMarkNeededGpr(int reg) {
    MarkNeeded(FindSlot(HostXmmGpr, reg));
}

void hostXmmMarkNeededVf(int reg) {
    for (int s = 0; s < 8; ++s)
        if (hostXmmSlots[s].inUse && hostXmmSlots[s].type == HostXmmVf &&
            hostXmmSlots[s].reg == reg)
            MarkNeeded(s);
}

int hostXmmCountDirty() {
    return hostCountDirtySlots(hostXmmSlots);
}

void hostXmmStoreSignExtended(const xIndirectOperand& dest, int slot) {
    const xIndirectOperand low = dest.WithWidthOf(xOperandWidth(xWidth32));
    hostXmmSingle[slot] = 0;
    // Needed while a temporary is chosen, so that the search cannot pick the source.
    const u8 wasNeeded = hostXmmSlots[slot].needed;
    hostXmmSlots[slot].needed = 1;
    if (hostXmmHasFree()) {
        const int t = hostXmmAllocTemp(-1, 0);
        if (t != slot) xMovapsRegReg(xMOVAPS, hostXmm(t), hostXmm(slot));
        xXmmShiftImm(xPSRA.D, hostXmm(slot), 31);
        xSimdOpRegMem(xOp::MOVD_STORE, hostXmm(t), low);
        xSimdOpRegMem(xOp::MOVD_STORE, hostXmm(slot), low + 4);
        // t now holds the guest value; the source keeps only the sign.
        hostXmmSlots[t] = hostXmmSlots[slot];
        hostXmmSingle[t] = 0;
        hostXmmSlots[slot].inUse = 0;
        return;
    }
    hostXmmSlots[slot].needed = wasNeeded;
    xSimdOpRegMem(xOp::MOVD_STORE, hostXmm(slot), low);
    xSimdOpRegMem(xOp::MOVD_STORE, hostXmm(slot), low + 4);
    xShiftMemImm(xSAR, low + 4, 31);
}
