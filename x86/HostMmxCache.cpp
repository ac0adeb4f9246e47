// The MMX register cache: 64-bit EE values (general registers, HI, LO) and 32-bit ones
// (FPU registers and accumulator, COP0 registers) in the eight MMX registers.

#include "EeRecSeams.h"
#include "HostRegHomes.h"

// Keeps guest values in the MMX registers while a block is compiled, under one number space for
// general, FPU and COP0 registers. hostMmxAlloc returns an existing slot or takes one from
// hostMmxGetFree, and takes over the XMM copy of a general register if there is one. Modified
// slots are written home when they are freed or flushed. Paths that emit MMX code set hostMmxUsed,
// which tells eeLeaveMmx to emit the exit from MMX state.
HostMmxSlot hostMmxSlots[8];
u16 hostMmxAge;
u32 hostMmxStart;
u16 hostMmxUsed;

static u16 NextAge() {
    return ++hostMmxAge;
}

// FPU and COP0 registers and the FPU accumulator move as 32-bit words.
static bool IsDwordHome(int number) {
    return number == HostMmxFpuAcc || (number >= HostMmxFprBase && number < HostMmxTemp);
}

void* hostMmxHome(int number) {
    if (number < 32) return hostEeGprHome(number);
    if (number == HostMmxHi) return &eeRegs.HI;
    if (number == HostMmxLo) return &eeRegs.LO;
    if (number == HostMmxFpuAcc) return &fpuRegs.ACC;
    if (number >= HostMmxFprBase && number < HostMmxCop0Base)
        return &fpuRegs.fpr[number - HostMmxFprBase];
    // Masking with 31 turns 96-126 into COP0 indices 0-30.
    if (number >= HostMmxCop0Base && number < HostMmxTemp) return &eeRegs.CP0.r[number & 31];
    return nullptr;
}

void hostMmxResetSlots() {
    std::memset(hostMmxSlots, 0, sizeof(hostMmxSlots));
}

void hostMmxReset() {
    hostMmxResetSlots();
    hostMmxAge = 0;
    hostMmxStart = 0;
}

static u8 GprUsage(int number) {
    return recCurrentInstInfo->gprUsage[number];
}

static void WriteBack(int slot) {
    const HostMmxSlot& s = hostMmxSlots[slot];
    if (s.reg == HostMmxTemp) return;
    hostEmitMmStore(hostMmxHome(s.reg), slot, IsDwordHome(s.reg));
    hostMmxUsed = 1;
}

void hostMmxFree(int slot) {
    HostMmxSlot& s = hostMmxSlots[slot];
    if (!s.inUse) return;
    if (s.mode & HostMode::Write) WriteBack(slot);
    s.mode &= ~HostMode::Write;
    s.inUse = 0;
}

static int TakeSlot(int slot) {
    hostMmxFree(slot);
    return slot;
}

// Tries in turn an empty slot, a general register that the current instruction info does not flag
// as both read and kept, another general register, and then a temporary or else the slot with the
// smallest age. Needed slots are passed over, and -1 means that all eight are needed.
int hostMmxGetFree() {
    const int empty = hostFindEmptyRotating(hostMmxSlots, hostMmxStart, [](int) { return true; });
    if (empty >= 0) return empty;
    for (int s = 0; s < 8; ++s) {
        const HostMmxSlot& e = hostMmxSlots[s];
        if (e.needed || !recMmxIsGprNumber(e.reg)) continue;
        const u8 usage = GprUsage(e.reg);
        if (!(usage & RecUsage::Read) || !(usage & RecUsage::Keep)) return TakeSlot(s);
    }
    for (int s = 0; s < 8; ++s)
        if (!hostMmxSlots[s].needed && recMmxIsGprNumber(hostMmxSlots[s].reg)) return TakeSlot(s);
    int oldest = -1;
    for (int s = 0; s < 8; ++s) {
        const HostMmxSlot& e = hostMmxSlots[s];
        if (e.needed) continue;
        if (e.reg == HostMmxTemp) return TakeSlot(s);
        if (oldest < 0 || e.age < hostMmxSlots[oldest].age) oldest = s;
    }
    return oldest >= 0 ? TakeSlot(oldest) : -1;
}

// Covers just the first two choices of hostMmxGetFree, so false does not mean that an allocation
// would fail.
bool hostMmxHasFree() {
    for (const HostMmxSlot& e : hostMmxSlots) {
        if (!e.inUse) return true;
        if (e.needed || !recMmxIsGprNumber(e.reg)) continue;
        const u8 usage = GprUsage(e.reg);
        if (!(usage & RecUsage::Read) || !(usage & RecUsage::Keep)) return true;
    }
    return false;
}

static int FindSlot(int number) {
    for (int s = 0; s < 8; ++s)
        if (hostMmxSlots[s].inUse && hostMmxSlots[s].reg == number) return s;
    return -1;
}

// The value from its home: zero for register 0, a pending constant stored first, MOVD for
// a 32-bit access or home, MOVQ otherwise.
static void LoadFromHome(int slot, int number, int mode) {
    if (number == 0) {
        hostEmitPxorMm(slot);
    } else {
        if (recMmxIsGprNumber(number)) eeStoreConstGpr(number);
        hostEmitMmLoad(slot, hostMmxHome(number), (mode & HostMode::Half) || IsDwordHome(number));
    }
    hostMmxUsed = 1;
}

// Looks up without allocating. Mode 0 loads nothing, but it still refreshes the age and marks the
// slot as needed.
int hostMmxCheck(int number, int mode) {
    const int slot = FindSlot(number);
    if (slot < 0) return -1;
    HostMmxSlot& s = hostMmxSlots[slot];
    if ((mode & HostMode::Read) && !(s.mode & HostMode::Read)) LoadFromHome(slot, number, mode);
    s.mode |= static_cast<u8>(mode);
    s.age = NextAge();
    s.needed = 1;
    return slot;
}

int hostMmxAlloc(int number, int mode) {
    if (number != HostMmxTemp) {
        const int found = FindSlot(number);
        if (found >= 0) {
            HostMmxSlot& s = hostMmxSlots[found];
            if (recMmxIsGprNumber(number)) hostXmmCheck(number, HostXmmGpr, 0);
            s.needed = 1;
            if ((mode & HostMode::Read) && !(s.mode & HostMode::Read)) {
                LoadFromHome(found, number, mode);
                s.mode |= HostMode::Read;
            }
            s.age = NextAge();
            s.mode |= static_cast<u8>(mode);
            return found;
        }
    }

    const int slot = hostMmxGetFree();
    if (slot < 0) hostAllocationFailed("MMX");
    HostMmxSlot& s = hostMmxSlots[slot];
    s.mode = static_cast<u8>(mode & ~HostMode::Half);
    s.age = NextAge();
    s.inUse = 1;
    s.reg = static_cast<u8>(number);
    s.needed = 1;
    hostMmxUsed = 1;
    if (number == HostMmxTemp) return slot;
    if (number == 0) {
        hostEmitPxorMm(slot);
        return slot;
    }
    if (recMmxIsGprNumber(number)) {
        const int x = hostXmmCheck(number, HostXmmGpr, 0);
        if (x >= 0) {
            // The XMM copy moves here: its high half goes home, its low half (when read)
            // into the MMX register.
            xSseStoreOpMem(0x16, ptr[static_cast<u8*>(hostEeGprHome(number)) + 8], hostXmm(x));
            if (mode & HostMode::Read) xSimdOpRegReg({0xF2, 0, 0xD6}, hostMm(slot), hostXmm(x));
            // Just the high half went home, so if the XMM copy was modified, the MMX slot now owes
            // the store of the low half.
            if (hostXmmSlots[x].mode & HostMode::Write) s.mode |= HostMode::Write;
            hostXmmSlots[x].inUse = 0;
            return slot;
        }
        // The loads below read memory, so a pending constant must reach the home first.
        if (mode & (HostMode::Read | HostMode::Half)) eeStoreConstGpr(number);
    }
    // Half forces a 32-bit load even without Read; a 32-bit home is otherwise loaded just when
    // Read is set, and other homes then take 64 bits.
    if ((mode & HostMode::Half) || (IsDwordHome(number) && (mode & HostMode::Read)))
        hostEmitMmLoad(slot, hostMmxHome(number), true);
    else if (mode & HostMode::Read)
        hostEmitMmLoad(slot, hostMmxHome(number), false);
    return slot;
}

static void FlushSlot(int slot) {
    HostMmxSlot& s = hostMmxSlots[slot];
    if (!s.inUse) return;
    if (s.mode & HostMode::Write) WriteBack(slot);
    // After the store, register and home agree, so the slot counts as loaded and no longer as
    // written.
    s.mode = static_cast<u8>((s.mode & ~HostMode::Write) | HostMode::Read);
}

void hostMmxSyncReg(int number, int mode) {
    const int slot = FindSlot(number);
    if (slot < 0) return;
    if (mode == 0)
        hostMmxFree(slot);
    else if (mode == 1)
        FlushSlot(slot);
    else if (mode == 2)
        hostMmxSlots[slot].inUse = 0;
}

void hostMmxFlushAll() {
    for (int s = 0; s < 8; ++s)
        FlushSlot(s);
}

void hostMmxFreeAll() {
    for (int s = 0; s < 8; ++s)
        hostMmxFree(s);
}

void hostMmxClearNeeded() {
    hostClearNeededSlots(hostMmxSlots);
}

// Protects a cached value from eviction until the marks are cleared; a number that is not cached
// is left alone, without a load.
void hostMmxMarkNeeded(int number) {
    const int slot = FindSlot(number);
    if (slot < 0) return;
    hostMmxSlots[slot].age = NextAge();
    hostMmxSlots[slot].needed = 1;
}

int hostMmxCountDirty() {
    return hostCountDirtySlots(hostMmxSlots);
}

// Writes the low word and then its sign to the low 64 bits of the home: 0x80000001 is followed by
// 0xFFFFFFFF, 0x7FFFFFFF by 0. Other cached copies and a pending constant of gpr are not looked at
// here, so the caller has to deal with them.
int hostMmxStoreSignExtended(int gpr, int slot) {
    u8* home = static_cast<u8*>(hostEeGprHome(gpr));
    hostEmitMmStore(home, slot, true);
    // The shift by 31 overwrites the register with copies of the sign bits, so the slot is
    // released below without a write-back, and the returned -1 stands for no slot.
    xMmxShiftImm(xPSRA.D, hostMm(slot), 31);
    hostEmitMmStore(home + 4, slot, true);
    hostMmxUsed = 1;
    hostMmxSlots[slot].inUse = 0;
    return -1;
}
