// The x86 register cache: 32-bit and 16-bit guest values (the low word of EE general
// registers, VU integer and special registers, IOP general registers) in the x86 general
// registers. EAX, ESP and EBP are never handed out: EAX is every code generator's scratch
// register and the memory-map code's result, ESP and EBP hold the stack.

#include "EeRecSeams.h"
#include "HostRegHomes.h"

#include <algorithm>

// Tracks which guest value an x86 register holds while a block is compiled, and emits the loads,
// moves and stores this calls for. hostGprAlloc first looks for an existing copy, then takes the
// caller's register or one from hostGprGetFree, and loads the value when Read is asked for. The
// Write bit marks a stale home, which hostGprFree settles with a store. Eviction passes over slots
// marked needed and uses the recorded ages to choose among the rest.
HostGprSlot hostGprSlots[8];
u16 hostGprAge;
u32 hostGprStart;
u32 hostGprSlotLimit = 8;
u32 hostGprScratchWord;

static bool IsReserved(int r) {
    return r == 0 || r == 4 || r == 5;
}

// VI 0-15 are 16-bit values.
static bool IsShortVi(int reg, int type) {
    return recGprTypeIsVi(type) && reg < 16;
}

// Bit 0x80 of the type picks the VU and is masked off for the switch. Types 4 and 5 are fixed at
// VI 22 and 23, so reg does not matter there. A null result means there is nothing to load or
// store.
void* hostGprHome(int reg, int type) {
    u8* const vu = hostVuBlock((type & HostGprVu1) ? 1 : 0);
    switch (type & 0x7F) {
    case HostGprEe:
        return hostEeGprHome(reg);
    case HostGprVi:
        return vu + VuHome::Vi + reg * VuHome::RegBytes;
    case HostGprVi22:
        return vu + VuHome::Vi + 22 * VuHome::RegBytes;
    case HostGprVi23:
        return vu + VuHome::Vi + 23 * VuHome::RegBytes;
    case HostGprVuQ:
        return vu + VuHome::Q;
    case HostGprVuP:
        return vu + VuHome::P;
    case HostGprIop:
        // HI and LO are homed by name: the register file does not promise they follow r31.
        if (reg == 32) return &iopRegs.hi;
        if (reg == 33) return &iopRegs.lo;
        return &iopRegs.gpr[reg];
    case HostGprScratch:
        return &hostGprScratchWord;
    default: // temporaries and type 3 have no home
        return nullptr;
    }
}

// Forgets the slots without emitting stores, so written values still held here are lost unless
// they were written back beforehand.
void hostGprResetSlots() {
    std::memset(hostGprSlots, 0, sizeof(hostGprSlots));
}

void hostGprReset() {
    hostGprResetSlots();
    hostGprAge = 0;
    hostGprStart = 0;
}

static bool HasHome(int type) {
    const int t = type & 0x7F;
    return t != HostGprTemp && t != HostGprNone;
}

// Stores a written value and releases the slot, but leaves reg, type and the register's contents
// in place. hostGprSync relies on that to revive the slot after the store.
void hostGprFree(int slot) {
    HostGprSlot& s = hostGprSlots[slot];
    if (!s.inUse) return;
    if ((s.mode & HostMode::Write) && HasHome(s.type)) {
        s.mode &= ~HostMode::Write;
        void* home = hostGprHome(s.reg, s.type);
        if (IsShortVi(s.reg, s.type))
            xMovRegToMem(ptr16[home], xRegister16(slot));
        else
            xMovRegToMem(ptr32[home], xRegister32(slot));
    }
    s.inUse = 0;
}

static int Limit(int mode) {
    const int n = static_cast<int>(hostGprSlotLimit);
    // Registers 0-3 have 8-bit halves; with EAX reserved, a Byte request can get 1, 2 or 3.
    return (mode & HostMode::Byte) ? std::min(n, 4) : n;
}

// Tries an empty register first, then the first temporary that is not needed, which costs no
// store, and last the value with the smallest age, written home if it was modified. Returns -1
// when the candidates are all needed.
int hostGprGetFree(int mode) {
    const int n = Limit(mode);
    const int empty = hostFindEmptyRotating(hostGprSlots, hostGprStart,
                                            [n](int r) { return !IsReserved(r) && r < n; });
    if (empty >= 0) return empty;
    int oldest = -1;
    for (int r = 1; r < n; ++r) {
        const HostGprSlot& e = hostGprSlots[r];
        if (IsReserved(r) || e.needed) continue;
        if (e.type == HostGprTemp) {
            hostGprFree(r);
            return r;
        }
        if (oldest < 0 || e.age < hostGprSlots[oldest].age) oldest = r;
    }
    if (oldest >= 0) hostGprFree(oldest);
    return oldest;
}

static int FindSlot(int reg, int type, int from, int to) {
    for (int r = from; r < to; ++r) {
        const HostGprSlot& e = hostGprSlots[r];
        if (!IsReserved(r) && e.inUse && e.reg == reg && e.type == type) return r;
    }
    return -1;
}

// The value from its home: VI 0-15 zero-extended from 16 bits, every other home 32 bits.
static void LoadFromHome(int slot, int reg, int type) {
    void* home = hostGprHome(reg, type);
    if (!home) return;
    if (IsShortVi(reg, type))
        xMovExtendMem16(xMOVZX, xRegister32(slot), ptr16[home]);
    else
        xMovMemToReg(xRegister32(slot), ptr32[home]);
}

int hostGprCheck(int reg, int type, int mode) {
    const int slot = FindSlot(reg, type, 1, 8);
    if (slot < 0) return -1;
    HostGprSlot& s = hostGprSlots[slot];
    if ((mode & HostMode::Read) && !(s.mode & HostMode::Read)) {
        LoadFromHome(slot, reg, type);
        s.mode |= HostMode::Read;
    }
    s.mode |= static_cast<u8>(mode & ~(0x40 | HostMode::Byte));
    s.age = ++hostGprAge;
    s.needed = 1;
    return slot;
}

// An EE register's low word leaves the MMX and XMM caches when it goes into an x86 register.
static void LoadEeLowWord(int slot, int reg) {
    // The home is brought up to date before the move, because the x86 slot holds just 32 bits: the
    // upper bits must be in memory when the MMX and XMM copies are dropped below.
    eeStoreConstGpr(reg);
    hostMmxSyncReg(reg, 1);
    hostXmmSyncGpr(reg, 1);
    eeMoveGprLowToHostReg(reg, slot);
    const int mm = hostMmxCheck(reg, 0);
    if (mm >= 0) hostMmxFree(mm);
    hostXmmSyncGpr(reg, 0);
}

int hostGprAlloc(int slot, int type, int reg, int mode) {
    const int n = Limit(mode);
    int stored = mode & ~(0x40 | HostMode::Byte);
    int source = -1;

    if (type != HostGprTemp) {
        if (n == 4) {
            // A copy in a register without 8-bit halves: it becomes the source when read.
            const int copy = FindSlot(reg, type, 4, 8);
            // Example: VI 5, read and written in ESI, is now asked for with Read and Byte. source
            // becomes 6, stored keeps Write, and slot 6 is released without a store. The value is
            // then moved to one of registers 1-3, whose slot inherits the duty to write it home.
            if (copy >= 0 && (mode & (HostMode::Read | HostMode::Write))) {
                if (hostGprSlots[copy].mode & HostMode::Read) source = copy;
                stored |= hostGprSlots[copy].mode & HostMode::Write;
                hostGprSlots[copy].inUse = 0;
            }
        }
        const int copy = FindSlot(reg, type, 1, n);
        if (copy >= 0) {
            HostGprSlot& c = hostGprSlots[copy];
            if (slot < 0 || slot == copy) {
                if ((mode & HostMode::Read) && !(c.mode & HostMode::Read)) {
                    if (source >= 0)
                        xMovRegReg(xRegister32(copy), xRegister32(source));
                    else if (type == HostGprEe)
                        LoadEeLowWord(copy, reg);
                    else
                        LoadFromHome(copy, reg, type);
                    c.mode |= HostMode::Read;
                }
                c.mode |= static_cast<u8>(stored);
                c.needed = 1;
                return copy;
            }
            // The caller wants another register: the old copy becomes the source, and its Write
            // bit passes to the new slot, which now owes the store to the home.
            if (c.mode & HostMode::Read) source = copy;
            stored |= c.mode & HostMode::Write;
            c.inUse = 0;
        }
    }

    if (slot < 0) {
        slot = hostGprGetFree(mode);
        if (slot < 0) hostAllocationFailed("x86");
    } else {
        // Freeing emits nothing but a store, so the source register still holds its value for the
        // move below.
        hostGprFree(slot);
    }
    HostGprSlot& s = hostGprSlots[slot];
    s.type = static_cast<u8>(type);
    s.reg = static_cast<u8>(reg);
    s.mode = static_cast<u8>(stored);
    s.needed = 1;
    s.inUse = 1;

    // Without Read nothing is loaded, and the register holds leftovers until the caller's code
    // writes it.
    if (!(mode & HostMode::Read)) return slot;
    if (source >= 0 && source != slot) {
        xMovRegReg(xRegister32(slot), xRegister32(source));
    } else if (source >= 0) {
        // Already in place.
    } else if (type == HostGprEe) {
        if (reg == 0)
            xAluRegReg(xXOR, xRegister32(slot), xRegister32(slot));
        else
            LoadEeLowWord(slot, reg);
    } else if (recGprTypeIsVi(type) && reg == 0) {
        xAluRegReg(xXOR, xRegister32(slot), xRegister32(slot)); // VI 0 is constant zero
    } else {
        LoadFromHome(slot, reg, type);
    }
    return slot;
}

// Mode 0 writes back and releases, 1 writes back and keeps, 2 drops the value without a store.
void hostGprSync(int type, int reg, int mode) {
    const int slot = FindSlot(reg, type, 1, 8);
    if (slot < 0) return;
    HostGprSlot& s = hostGprSlots[slot];
    if (mode == 0) {
        hostGprFree(slot);
    } else if (mode == 1) {
        if (s.mode & HostMode::Write) {
            hostGprFree(slot);
            // hostGprFree released the slot after storing, but the register still holds the value,
            // so the slot is put back in use.
            s.inUse = 1;
        }
        s.mode |= HostMode::Read;
    } else if (mode == 2) {
        s.inUse = 0;
    }
}

void hostGprFreeAll() {
    for (int r = 0; r < 8; ++r)
        hostGprFree(r);
}

void hostGprClearNeeded() {
    hostClearNeededSlots(hostGprSlots);
}

void hostGprMarkNeeded(int reg, int type) {
    const int slot = FindSlot(reg, type, 1, 8);
    if (slot < 0) return;
    hostGprSlots[slot].age = ++hostGprAge;
    hostGprSlots[slot].needed = 1;
}
