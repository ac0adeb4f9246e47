// The VIF UNPACK command: the VIFcode's fields, the gathering of data that arrives in
// pieces, and the interpreter executor (eight loops over hand-written element routines).
// A routine expands one element into four 32-bit fields, applies MASK and MODE and stores
// the fields into one quadword of VU data memory; a loop walks the write cycle of CYCLE
// and wraps every destination inside the data memory.

#include "VifUnpack.h"
#include "VifUnpackRec.h"
#include "VifUnpackWhole.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

VifUnpackRoutine vifUnpackSseTable[VifUnpackSseCount] = {};
VifUnpackMaskTables vifUnpackMasks = {};

namespace {

const u32 PartialTotalBytes = VifPartialCapacity + VifPartialTail;

// ---- element expansion ----

template <typename T> __fi T Load(const u8* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// One field of an 8- or 16-bit format, extended by USN.
template <typename T, u32 Usn> __fi u32 Field(const u8* p) {
    typedef typename std::make_signed<T>::type S;
    const T raw = Load<T>(p);
    return Usn ? u32(raw) : u32(s32(S(raw)));
}

// Expands the element at `p` of `Format` (canonical: V3-n is read as V4-n, which takes
// the fourth value from the bytes behind the element).
template <u32 Format, u32 Usn> __fi void Expand(const u8* p, u32 out[4]) {
    switch (Format) {
    case 0:
        out[0] = out[1] = out[2] = out[3] = Load<u32>(p);
        break;
    case 1:
        out[0] = out[1] = out[2] = out[3] = Field<u16, Usn>(p);
        break;
    case 2:
        out[0] = out[1] = out[2] = out[3] = Field<u8, Usn>(p);
        break;
    case 4:
        out[0] = out[2] = Load<u32>(p);
        out[1] = out[3] = Load<u32>(p + 4);
        break;
    case 5:
        out[0] = out[2] = Field<u16, Usn>(p);
        out[1] = out[3] = Field<u16, Usn>(p + 2);
        break;
    case 6:
        out[0] = out[2] = Field<u8, Usn>(p);
        out[1] = out[3] = Field<u8, Usn>(p + 1);
        break;
    // Spelled out field by field: a loop here is left rolled and goes through the stack.
    case 12:
        out[0] = Load<u32>(p);
        out[1] = Load<u32>(p + 4);
        out[2] = Load<u32>(p + 8);
        out[3] = Load<u32>(p + 12);
        break;
    case 13:
        out[0] = Field<u16, Usn>(p);
        out[1] = Field<u16, Usn>(p + 2);
        out[2] = Field<u16, Usn>(p + 4);
        out[3] = Field<u16, Usn>(p + 6);
        break;
    case 14:
        out[0] = Field<u8, Usn>(p);
        out[1] = Field<u8, Usn>(p + 1);
        out[2] = Field<u8, Usn>(p + 2);
        out[3] = Field<u8, Usn>(p + 3);
        break;
    case 15: {
        const u32 v = Load<u16>(p);
        out[0] = (v & 0x1f) << 3;
        out[1] = (v >> 2) & 0xf8;
        out[2] = (v >> 7) & 0xf8;
        out[3] = (v >> 8) & 0x80;
        break;
    }
    default:
        break;
    }
}

// ---- the routines ----

// One field that takes data: MODE 0 the value, MODE 1 value + ROWf, MODE 2 the same sum
// kept in ROWf.
template <u32 Mode> __fi u32 DataField(u32* row, u32 f, u32 value) {
    if (Mode == 0) return value;
    if (Mode == 1) return value + row[f];
    row[f] += value;
    return row[f];
}

template <u32 Vif, u32 Mode, u32 Usn, u32 M, u32 Format>
void __fastcall Routine(u32* dest, const void* src) {
    u32 v[4];
    Expand<Format, Usn>(static_cast<const u8*>(src), v);
    VifUnitState& st = vifState[Vif];
    if (!M) {
        for (u32 f = 0; f < 4; ++f)
            dest[f] = DataField<Mode>(st.row, f, v[f]);
        return;
    }
    const u32 r = std::min<u32>(st.cl, 3);
    const u32 m = vifRegs(Vif).mask >> (8 * r);
    for (u32 f = 0; f < 4; ++f) {
        switch ((m >> (2 * f)) & 3) {
        case 0:
            dest[f] = DataField<Mode>(st.row, f, v[f]);
            break;
        case 1:
            dest[f] = st.row[f];
            break;
        case 2:
            dest[f] = st.col[r];
            break;
        default:
            break; // write-protected: the field keeps its value
        }
    }
}

// The formats that share a routine: V3-n is V4-n, the 32-bit formats and V4-5 ignore USN,
// V4-5 ignores MODE.
constexpr u32 CanonicalFormat(u32 format) {
    return (format >= 8 && format <= 10) ? format + 4 : format;
}
constexpr u32 CanonicalUsn(u32 format, u32 usn) {
    return (format == 0 || format == 4 || format == 8 || format == 12 || format == 15) ? 0 : usn;
}
constexpr u32 CanonicalMode(u32 format, u32 mode) {
    return format == 15 ? 0 : mode;
}

template <u32 Vif, u32 Mode, u32 Usn, u32 M, u32 Format> constexpr VifUnpackRoutine Entry() {
    // The formats without elements get no routine at all.
    if constexpr (vifUnpackElementSize[Format] == 0)
        return nullptr;
    else
        return &Routine<Vif, CanonicalMode(Format, Mode), CanonicalUsn(Format, Usn), M,
                        CanonicalFormat(Format)>;
}

} // namespace

// Built at compile time from the one element-size table, so the table and the routines
// cannot disagree on which formats exist.
#define VIF_UNPACK_ROW(vif, mode, usn, m)                                                          \
    Entry<vif, mode, usn, m, 0>(), Entry<vif, mode, usn, m, 1>(), Entry<vif, mode, usn, m, 2>(),   \
        Entry<vif, mode, usn, m, 3>(), Entry<vif, mode, usn, m, 4>(),                              \
        Entry<vif, mode, usn, m, 5>(), Entry<vif, mode, usn, m, 6>(),                              \
        Entry<vif, mode, usn, m, 7>(), Entry<vif, mode, usn, m, 8>(),                              \
        Entry<vif, mode, usn, m, 9>(), Entry<vif, mode, usn, m, 10>(),                             \
        Entry<vif, mode, usn, m, 11>(), Entry<vif, mode, usn, m, 12>(),                            \
        Entry<vif, mode, usn, m, 13>(), Entry<vif, mode, usn, m, 14>(),                            \
        Entry<vif, mode, usn, m, 15>()
#define VIF_UNPACK_MODE(vif, mode)                                                                 \
    VIF_UNPACK_ROW(vif, mode, 0, 0), VIF_UNPACK_ROW(vif, mode, 0, 1),                              \
        VIF_UNPACK_ROW(vif, mode, 1, 0), VIF_UNPACK_ROW(vif, mode, 1, 1)
#define VIF_UNPACK_VIF(vif)                                                                        \
    VIF_UNPACK_MODE(vif, 0), VIF_UNPACK_MODE(vif, 1), VIF_UNPACK_MODE(vif, 2)

const VifUnpackRoutine vifUnpackRoutineTable[VifUnpackRoutineCount] = {VIF_UNPACK_VIF(0),
                                                                       VIF_UNPACK_VIF(1)};

#undef VIF_UNPACK_VIF
#undef VIF_UNPACK_MODE
#undef VIF_UNPACK_ROW

// ---- shape, counts and span ----

namespace {

bool SpanFits(int vif, const VifUnpackShape& s) {
    const u32 memBytes = vif ? 0x4000 : 0x1000;
    const u32 start = vifState[vif].tagAddr & (memBytes - 16);
    return start + vifUnpackSpanBytes(s.num, s.cl, s.wl) <= memBytes;
}

} // namespace

bool vifUnpackSpanFits(int vif) {
    return SpanFits(vif, vifUnpackCurrentShape(vif));
}

// ---- mask tables ----

void vifUnpackBuildMaskTables(const VifUnitState& state, const VifRegisters& regs) {
    for (u32 i = 0; i < 16; ++i) {
        const u32 r = i / 4, f = i % 4;
        const u32 m = (regs.mask >> (2 * i)) & 3;
        vifUnpackMasks.dataMask[i] = m == 0 ? 0xffffffffu : 0;
        vifUnpackMasks.protectMask[i] = m == 3 ? 0xffffffffu : 0;
        vifUnpackMasks.fill[i] = m == 1 ? state.row[f] : m == 2 ? state.col[r] : 0;
    }
}

// ---- the loops ----

namespace {

template <u32 Vif, bool ModeNonZero, bool Filling>
void RunLoopOf(const u8* data, const VifUnpackShape& s) {
    VifUnitState& v = vifState[Vif];
    VifRegisters& regs = vifRegs(Vif);
    const u32 size = vifUnpackElementSize[s.format];
    // Formats without elements have no routine; such an unpack writes nothing.
    if (size == 0 || s.num == 0) {
        regs.num = 0;
        return;
    }

    VifUnpackRoutine rows[4];
    if (!ModeNonZero) {
        if (s.m) vifUnpackBuildMaskTables(v, regs);
        const VifUnpackRoutine fallback =
            vifUnpackRoutineTable[vifUnpackRoutineIndex(int(Vif), 0, s.usn, s.m, s.format)];
        for (u32 r = 0; r < 4; ++r) {
            const VifUnpackRoutine sse =
                vifUnpackSseTable[vifUnpackSseIndex(s.usn, s.m, s.format, r)];
            rows[r] = sse ? sse : fallback;
        }
    } else {
        const u32 mode = s.mode == 3 ? 1 : s.mode;
        rows[0] = rows[1] = rows[2] = rows[3] =
            vifUnpackRoutineTable[vifUnpackRoutineIndex(int(Vif), mode, s.usn, s.m, s.format)];
    }

    const u8* p = data;
    u32 num = s.num, addr = v.tagAddr, cl = v.cl;
    do {
        // The routines read cl for their MASK row.
        v.cl = cl;
        rows[std::min<u32>(cl, 3)](vifUnpackDestPtr(int(Vif), addr), p);
        --num;
        addr += 16;
        if (!Filling) {
            p += size;
            if (++cl >= s.wl) {
                addr += 16 * (s.cl - s.wl);
                cl = 0;
            }
        } else {
            if (cl < s.cl) p += size;
            if (++cl == s.wl) cl = 0;
        }
    } while (num != 0);
    regs.num = 0;
    v.tagAddr = addr;
    v.cl = cl;
}

template <u32 Vif, bool ModeNonZero, bool Filling> void RunLoop(const u8* data) {
    RunLoopOf<Vif, ModeNonZero, Filling>(data, vifUnpackCurrentShape(int(Vif)));
}

typedef void (*LoopOfShape)(const u8* data, const VifUnpackShape& s);
const LoopOfShape LoopsOfShape[2][4] = {
    {RunLoopOf<0, false, false>, RunLoopOf<0, false, true>, RunLoopOf<0, true, false>,
     RunLoopOf<0, true, true>},
    {RunLoopOf<1, false, false>, RunLoopOf<1, false, true>, RunLoopOf<1, true, false>,
     RunLoopOf<1, true, true>},
};

void RunLoopWithShape(int vif, const u8* data, const VifUnpackShape& s) {
    LoopsOfShape[vif & 1][(s.mode != 0) * 2 + s.filling](data, s);
}


} // namespace

const VifUnpackLoop vifUnpackRunLoops[2][4] = {
    {RunLoop<0, false, false>, RunLoop<0, false, true>, RunLoop<0, true, false>,
     RunLoop<0, true, true>},
    {RunLoop<1, false, false>, RunLoop<1, false, true>, RunLoop<1, true, false>,
     RunLoop<1, true, true>},
};

void vifUnpackRunLoop(int vif, const u8* data) {
    RunLoopWithShape(vif, data, vifUnpackCurrentShape(vif));
}

// ---- the command ----

namespace {

// Both passes are instantiated per VIF, so that its registers and state sit at fixed
// addresses in the command's hot path.
template <u32 Vif> __fi void UnpackBegin() {
    const int vif = int(Vif);
    VifUnitState& v = vifState[vif];
    VifRegisters& regs = vifRegs(u32(vif));
    const u32 code = regs.code;
    const u32 rawCl = regs.cycle & 0xff, rawWl = (regs.cycle >> 8) & 0xff;
    if (rawWl == 0 && rawCl != 0) {
        if (IsDevelLogEnabled()) DiagConsole.WriteLine("Vif%d CL %d, WL %d", vif, int(rawCl), 0);
        v.cmd = 0;
        return;
    }
    v.usn = u8((code >> 14) & 1);
    regs.num = vifCodeNum(code) ? vifCodeNum(code) : 256;
    v.tagCmd = v.cmd;
    const VifUnpackShape s = vifUnpackCurrentShape(vif);
    v.tagSize = vifUnpackDataWords(s.num, s.format, s.cl, s.wl);
    u32 a = code;
    if (vif && (code & 0x8000)) a += regs.tops;
    v.tagAddr = (a & (vif ? 0x3ffu : 0xffu)) * 16;
    v.cl = 0;
    // A new unpack starts with an empty buffer: bytes left by an unpack that a reset cut
    // short must not be taken for this one's data, nor push it past the buffer's end.
    vifPartial[vif].bytes = 0;
}

// Counts NUM and cl forward over the whole elements among `bytes` bytes that just
// arrived, as if their writes had been made.
void CountArrivedElements(int vif, u32 bytes) {
    VifUnitState& v = vifState[vif];
    VifRegisters& regs = vifRegs(u32(vif));
    const VifUnpackShape s = vifUnpackCurrentShape(vif);
    const u32 size = vifUnpackElementSize[s.format];
    // Only a restored state gets here with no element to take; it must not spin on NUM.
    if (size == 0 || (s.filling && s.cl == 0)) return;
    while (bytes >= size && regs.num > 0) {
        --regs.num;
        if (!s.filling) {
            bytes -= size;
            if (++v.cl >= s.wl) v.cl = 0;
        } else {
            if (v.cl < s.cl) bytes -= size;
            if (++v.cl == s.wl) v.cl = 0;
        }
    }
}

// The executors read up to 16 bytes past the data (V3's w, a filling write's next element,
// the wide vector loads). Unless the block holds that much behind the data, the unpack runs
// from the buffer with the block's next words behind the data, then zeros, so that split
// and whole feeding read the same and nothing reads past the block. Returns the buffer.
__noinline const u8* GatherIntoBuffer(VifPartialBuffer& partial, const u32* data, u32 n, u32 behind,
                                      u32 needed) {
    const u32 have = std::min(partial.bytes / 4 + n, VifPartialCapacity / 4);
    const u32 copy = have - partial.bytes / 4;
    std::memcpy(partial.data + partial.bytes, data, 4 * copy);
    const u32 end = std::max(have, needed) * 4 + VifPartialTail;
    std::memset(partial.data + have * 4, 0, std::min(end, PartialTotalBytes) - have * 4);
    if (have >= needed) std::memcpy(partial.data + have * 4, data + n, 4 * std::min(behind, 4u));
    return partial.data;
}

template <u32 Vif> __fi u32 UnpackData(const u32* data) {
    const int vif = int(Vif);
    VifUnitState& v = vifState[vif];
    VifRegisters& regs = vifRegs(u32(vif));
    VifPartialBuffer& partial = vifPartial[vif];
    const u32 n = std::min(v.tagSize, v.wordsLeft);

    if (n < v.tagSize) {
        // The buffer never takes more than the unpack's data: a new unpack empties it,
        // and a restored state is checked against it when it is loaded.
        const u32 room = (VifPartialCapacity - std::min(partial.bytes, VifPartialCapacity)) / 4;
        std::memcpy(partial.data + partial.bytes, data, 4 * std::min(n, room));
        partial.bytes += 4 * std::min(n, room);
        v.tagSize -= n;
        CountArrivedElements(vif, 4 * n);
        return n;
    }

    if (vifUnpackElementSize[v.tagCmd & 0xf] != 0) {
        // The unpack runs from its first element.
        const u32 codeNum = vifCodeNum(regs.code);
        regs.num = codeNum ? codeNum : 256;
        v.cl = 0;
        const VifUnpackShape s = vifUnpackCurrentShape(vif);
        const u32 needed = vifUnpackDataWords(s.num, s.format, s.cl, s.wl);
        const u32 behind = v.wordsLeft - n; // words of the block after the data

        // The common case, the whole data in this block with 16 bytes behind it, runs in
        // place. (The buffer holds at most 1024 words, and needed never exceeds that, so
        // with an empty buffer the data are complete exactly when n >= needed.)
        const u8* src = reinterpret_cast<const u8*>(data);
        if (partial.bytes != 0 || behind < 4 || n < needed)
            src = GatherIntoBuffer(partial, data, n, behind, needed);

        // The loop takes its shape afresh (nothing between changed it), so that this one
        // stays in registers on the block's path instead of being laid out for the call.
        const bool ran = SpanFits(vif, s) && nVifRunCachedBlock(vif, src, s.filling);
        if (!ran) RunLoopWithShape(vif, src, vifUnpackCurrentShape(vif));
    }

    v.tagSize = 0;
    v.cmd = 0;
    regs.num = 0;
    partial.bytes = 0;
    return n;
}

template <u32 Vif> u32 UnpackHandler(int pass, const u32* data) {
    if (pass == 0) {
        UnpackBegin<Vif>();
        return 1;
    }
    if (pass == 1) return UnpackData<Vif>(data);
    return 0;
}

} // namespace

void vifUnpackBegin(int vif) {
    if (vif)
        UnpackBegin<1>();
    else
        UnpackBegin<0>();
}
u32 vifUnpackData(int vif, const u32* data) {
    return vif ? UnpackData<1>(data) : UnpackData<0>(data);
}

u32 vif0UnpackWhole(const u32* code, u32 words) {
    return vifUnpackWhole<0>(code, words);
}
u32 vif1UnpackWhole(const u32* code, u32 words) {
    return vifUnpackWhole<1>(code, words);
}

u32 vif0UnpackHandler(int pass, const u32* data) {
    return UnpackHandler<0>(pass, data);
}
u32 vif1UnpackHandler(int pass, const u32* data) {
    return UnpackHandler<1>(pass, data);
}
