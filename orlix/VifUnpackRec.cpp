// The unpack recompiler and its block cache: one block of code per UNPACK shape, making all
// writes of the command with their offsets folded into displacements, masked and moded
// from registers that hold ROW and the broadcast COL values.

#include "VifUnpackRec.h"

#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"
#include "Vif.h"
#include "VuRegs.h"

#include "emitter/CpuDetect.h"
#include "emitter/LaneBlend.h"

#include "Utilities/Console.h"
#include "Utilities/ScopedAlloc.h"

#include <algorithm>

VifUnpackCache nVif[2];

// --------------------------------------------------------------------------------------
//  HashBucket
// --------------------------------------------------------------------------------------

HashBucket::HashBucket() {
    std::memset(m_buckets, 0, sizeof(m_buckets));
}

HashBucket::~HashBucket() {
    Clear();
}

void HashBucket::Add(const VifUnpackBlockEntry& entry) {
    Chain& chain = m_buckets[IndexOf(entry)];
    const u32 count = chain.count + 1;
    void* grown = pxAlignedRealloc(chain.entries, count * sizeof(VifUnpackBlockEntry),
                                   chain.count * sizeof(VifUnpackBlockEntry), 16);
    if (!grown)
        throw Exception::OutOfMemory(
            wxString::Format(L"HashBucket Chain (bucket size=%d)", (int)count));
    chain.entries = static_cast<VifUnpackBlockEntry*>(grown);
    chain.entries[chain.count] = entry;
    chain.count = count;
}

void HashBucket::Clear() {
    for (Chain& chain : m_buckets) {
        pxAlignedFree(chain.entries);
        chain.entries = nullptr;
        chain.count = 0;
    }
}

// --------------------------------------------------------------------------------------
//  The cache of each VIF
// --------------------------------------------------------------------------------------

namespace {
const uptr PreferredBase[2] = {0x36000000, 0x38000000};

uptr ReserveBytes(const VifUnpackCache& cache) {
    return cache.reserveBytes ? cache.reserveBytes : (uptr)cache.cacheSizeMB << 20;
}

bool HasCode(const VifUnpackCache& cache) {
    return cache.reserve && cache.reserve->IsOk();
}

// Empties the reserve and opens it again for writing; the pages hold nothing until the
// next compile touches them.
void ResetReserve(VifUnpackCache& cache) {
    if (!HasCode(cache)) return;
    cache.reserve->Reset();
    cache.reserve->Commit();
    cache.writePos = (u8*)cache.reserve->GetPtr();
}
} // namespace

void nVifReserveCache(int vif) {
    VifUnpackCache& cache = nVif[vif];
    cache.vif = (u32)vif;
    if (!cache.reserve)
        cache.reserve = new RecompilerCacheReserve(
            wxString::Format(L"VIF%u Unpack Recompiler Cache", (unsigned)vif));
    // A reserve that exists keeps its blocks and write position: moving the position back
    // would write new blocks over code the table still points to.
    if (HasCode(cache)) return;
    cache.reserve->Reserve(ReserveBytes(cache), PreferredBase[vif & 1], 0);
    if (HasCode(cache) && !cache.reserve->Commit()) cache.reserve->Release();
    cache.writePos = HasCode(cache) ? (u8*)cache.reserve->GetPtr() : nullptr;
}

void nVifClearBlockCache(int vif) {
    VifUnpackCache& cache = nVif[vif];
    cache.last = {};
    if (cache.blocks)
        cache.blocks->Clear();
    else
        cache.blocks = new HashBucket();
    ResetReserve(cache);
}

void nVifResetUnit(int vif) {
    nVif[vif].vif = (u32)vif;
    // The partial buffer belongs to the VIF unit's state; a unit reset empties it here too.
    vifPartial[vif].bytes = 0;
    std::memset(vifPartial[vif].data, 0, sizeof(vifPartial[vif].data));
    nVifClearBlockCache(vif);
}

void nVifCloseCache(int vif) {
    VifUnpackCache& cache = nVif[vif];
    if (HasCode(cache)) cache.reserve->Reset();
    cache.last = {};
    delete cache.blocks;
    cache.blocks = nullptr;
}

void nVifReleaseCache(int vif) {
    nVifCloseCache(vif);
    VifUnpackCache& cache = nVif[vif];
    delete cache.reserve;
    cache.reserve = nullptr;
    cache.writePos = nullptr;
}

// --------------------------------------------------------------------------------------
//  Keys, spans, lookup and run
// --------------------------------------------------------------------------------------

namespace {
// The key's three words, laid out as VifUnpackBlockEntry holds them (little-endian bytes:
// num, type, mode, cl; then mask; then wl and zero padding).
__fi void CurrentKeyWords(int vif, u32 (&words)[3]) {
    const VifRegisters& regs = vifRegs((u32)vif);
    const VifUnitState& state = vifState[vif];
    const u32 cmd = state.tagCmd & 0xff;
    const u32 type = ((state.usn ? 1u : 0u) << 5) | (cmd & 0x1f);
    words[0] = (regs.num & 0xff) | (type << 8) | ((regs.mode & 3) << 16) | (regs.cycle << 24);
    words[1] = (cmd & 0x10) ? regs.mask : 0;
    words[2] = (regs.cycle >> 8) & 0xff;
}
} // namespace

VifUnpackBlockKey nVifCurrentKey(int vif) {
    u32 words[3];
    CurrentKeyWords(vif, words);
    VifUnpackBlockKey key;
    std::memset(&key, 0, sizeof(key));
    std::memcpy(&key, words, sizeof(words));
    return key;
}

namespace {
// CL = WL = 0 writes as 1/1; WL = 0 with CL set never reaches an executor (the command is
// dropped), and is taken as 1/1 here so that no shape makes the compile loop skip forever.
void EffectiveCycle(const VifUnpackBlockKey& key, u32& cl, u32& wl) {
    cl = key.cl;
    wl = key.wl;
    if (wl == 0) cl = wl = 1;
}
u32 WriteCount(const VifUnpackBlockKey& key) {
    return key.num ? key.num : 256;
}
} // namespace

u32 nVifSpanBytes(const VifUnpackBlockKey& key) {
    u32 cl, wl;
    EffectiveCycle(key, cl, wl);
    const u32 n = WriteCount(key);
    if (cl <= wl) return 16 * n;
    return 16 * (n + ((n - 1) / wl) * (cl - wl));
}

namespace {
u8* CompileInto(VifUnpackCache& cache, const VifUnpackBlockKey& key) {
    u8* start = cache.writePos;
    if (!HostCpu.Features1.hasSSSE3) start = (u8*)(((uptr)start + 15) & ~(uptr)15);
    VifUnpackBlockEntry entry = key;
    entry.code = start;
    cache.blocks->Add(entry);
    CodeWritePtr = start;
    {
        VifUnpackRecEmitter emitter(key, cache);
        emitter.CompileBlock();
    }
    cache.writePos = CodeWritePtr;
    return start;
}

bool CacheFull(const VifUnpackCache& cache) {
    const u8* const base = (const u8*)cache.reserve->GetPtr();
    return cache.writePos > base + cache.reserve->GetReservedBytes() - cache.resetMargin;
}

// The generators of other units write at the same global position.
class ScopedCodeWritePtr {
public:
    ScopedCodeWritePtr() : m_saved(CodeWritePtr) {}
    ~ScopedCodeWritePtr() { CodeWritePtr = m_saved; }

private:
    u8* m_saved;
};
} // namespace

u8* nVifGetBlock(int vif, const VifUnpackBlockKey& key) {
    VifUnpackCache& cache = nVif[vif];
    if (!HasCode(cache)) {
        if (!cache.unmappedLogged)
            MainConsole.WriteLine("VIF%d: no unpack code cache could be mapped; every unpack runs "
                                  "through the interpreter loops.",
                                  vif);
        cache.unmappedLogged = true;
        return nullptr;
    }
    if (!cache.blocks) nVifClearBlockCache(vif);
    if (VifUnpackBlockEntry* found = cache.blocks->Find(key)) return found->code;

    const u32 bucket = HashBucket::IndexOf(key);
    if (cache.blocks->Count(bucket) > 3 && IsDevelLogEnabled())
        DiagConsole.WriteWarning("recVifUnpk: Bucket 0x%04x has %d micro-programs", bucket,
                                 (int)cache.blocks->Count(bucket));

    ScopedCodeWritePtr keepPosition;
    CompileInto(cache, key);
    if (CacheFull(cache)) {
        if (IsDevelLogEnabled())
            DiagConsole.WriteLine("nVif Recompiler Cache Reset! [0x%08X > 0x%08X]",
                                  (u32)(uptr)cache.writePos, (u32)(uptr)cache.reserve->GetPtrEnd());
        nVifClearBlockCache(vif);
        // The reset took the block just compiled with it; the unpack still needs one, and
        // an empty cache has room for it.
        CompileInto(cache, key);
    }
    return cache.blocks->Find(key)->code;
}

bool nVifMakeLastBlock(int vif, u32 word0, u32 word1, u32 word2) {
    VifUnpackCache& cache = nVif[vif];
    const u32 words[3] = {word0, word1, word2};
    VifUnpackBlockKey key;
    std::memset(&key, 0, sizeof(key));
    std::memcpy(&key, words, sizeof(words));
    HashBucket* const blocks = cache.blocks;
    const VifUnpackBlockEntry* const found = blocks ? blocks->Find(key) : nullptr;
    // A miss compiles, which may empty the cache (and `last` with it) first.
    u8* const code = found ? found->code : nVifGetBlock(vif, key);
    if (!code) return false;
    VifUnpackCache::LastBlock& last = cache.last;
    std::memcpy(last.key, words, sizeof(words));
    last.spanBytes = nVifSpanBytes(key);
    last.code = code;
    last.vifCode = 0;
    return true;
}

namespace {
// Per VIF, so that its registers and cache sit at fixed addresses on the warm path.
template <u32 Vif> bool RunCachedBlockOf(const u8* data) {
    const int vif = int(Vif);
    u32 words[3];
    CurrentKeyWords(vif, words);
    const VifUnpackCache::LastBlock* const block =
        nVifBlockOfWords(vif, words[0], words[1], words[2]);
    if (!block) return false;
    const u32 memBytes = vif ? 0x4000 : 0x1000;
    const u32 dest = vifState[vif].tagAddr & (memBytes - 16);
    // Blocks never wrap: a span that runs past the end goes to the loop, which masks
    // every write (the block compiled for it stays in the cache).
    if (dest + block->spanBytes > memBytes) return false;
    ((VifUnpackBlockFn)(void*)block->code)(vifUnpackDestPtr(vif, dest), data);
    return true;
}
} // namespace

bool nVifRunCachedBlock(int vif, const u8* data, bool filling) {
    (void)filling; // the key's CL and WL say it already; the loop choice is the caller's
    return vif ? RunCachedBlockOf<1>(data) : RunCachedBlockOf<0>(data);
}

// --------------------------------------------------------------------------------------
//  VifUnpackRecEmitter
// --------------------------------------------------------------------------------------

namespace {
// The lanes (x = 8, y = 4, z = 2, w = 1) whose two mask bits in the row byte equal value.
int LanesOf(u32 rowByte, u32 value) {
    int lanes = 0;
    for (int field = 0; field < 4; ++field)
        if (((rowByte >> (2 * field)) & 3) == value) lanes |= 8 >> field;
    return lanes;
}
bool MaskHasValue(u32 mask, u32 value) {
    for (int i = 0; i < 16; ++i)
        if (((mask >> (2 * i)) & 3) == value) return true;
    return false;
}
// All ones in the lanes of each lane set (x = 8 ... w = 1), for the blocks' PAND.
struct LaneMaskTable {
    alignas(16) u32 lanes[16][4];
    constexpr LaneMaskTable() : lanes() {
        for (int set = 0; set < 16; ++set)
            for (int field = 0; field < 4; ++field)
                lanes[set][field] = (set & (8 >> field)) ? 0xffffffffu : 0;
    }
    const u32* operator[](int set) const { return lanes[set]; }
};
constexpr LaneMaskTable LaneMasks;

bool RowHasValue(u32 mask, int row, u32 value) {
    return LanesOf((mask >> (8 * row)) & 0xff, value) != 0;
}
} // namespace

VifUnpackRecEmitter::VifUnpackRecEmitter(const VifUnpackBlockKey& key, VifUnpackCache& cache)
    : m_filling(key.cl < key.wl), doMode(key.mode & 3), m_cache(cache), m_key(key), m_vCL(0) {
    usn = (key.type >> 5) & 1;
    doMask = (key.type >> 4) & 1;
    // V4-5 writes as under MODE 0 whatever MODE holds.
    if ((key.type & 15) == 15) doMode = 0;
}

void VifUnpackRecEmitter::Merge(const xRegisterSSE& to, const xRegisterSSE& from, int lanes) {
    if (lanes == 0) return;
    if (mVUblendClobbersSource(lanes)) {
        xMovapsRegReg(xMOVAPS, workReg, from);
        mVUblendByMask(to, workReg, lanes);
    } else {
        mVUblendByMask(to, from, lanes);
    }
}

// MODE 0, 1 and 3 keep ROW as it is: the ROW and COL fields of a row come from one fill
// register made when the block starts, merged over the value (plus ROW). MODE 2 adds the
// value with its masked lanes zeroed to ROW, which keeps the running ROW a chain of one add
// per write; ROW's other lanes are then what a field of mask value 1 writes (such a field
// never changes in ROW), so the write is ROW with COL and the protected fields merged in.
void VifUnpackRecEmitter::EmitMaskedStore(const xRegisterSSE& reg) {
    const int row = std::min(m_vCL, 3);
    const u32 rowByte = doMask ? (m_key.mask >> (8 * row)) & 0xff : 0;
    const int dataLanes = LanesOf(rowByte, 0);
    const int colLanes = LanesOf(rowByte, 2);
    const int protectLanes = LanesOf(rowByte, 3);
    if (doMode == 2) {
        if (dataLanes != 0) {
            if (dataLanes != 15) xSimdOpRegMem(xOp::PAND, reg, ptr[LaneMasks[dataLanes]]);
            xSimdOpRegReg(xOp::PADDD, RowReg, reg);
        }
        if (protectLanes) {
            xMovpsLoad(xMOVAPS, TempReg, Dest());
            Merge(TempReg, RowReg, 15 & ~(colLanes | protectLanes));
            Merge(TempReg, ColReg(row), colLanes);
            xMovpsStore(xMOVAPS, Dest(), TempReg);
        } else if (colLanes) {
            xMovapsRegReg(xMOVAPS, reg, RowReg);
            Merge(reg, ColReg(row), colLanes);
            xMovpsStore(xMOVAPS, Dest(), reg);
        } else {
            xMovpsStore(xMOVAPS, Dest(), RowReg);
        }
        return;
    }
    // A lane that the mask fills or protects is overwritten whatever the sum left there.
    if (doMode && dataLanes != 0) xSimdOpRegReg(xOp::PADDD, reg, RowReg);
    if (doMask) {
        if (protectLanes) xMovpsLoad(xMOVAPS, TempReg, Dest());
        Merge(reg, ColReg(row), LanesOf(rowByte, 1) | colLanes);
        Merge(reg, TempReg, protectLanes);
    }
    xMovpsStore(xMOVAPS, Dest(), reg);
}

void VifUnpackRecEmitter::EmitRowWriteBack() {
    xMovpsStore(xMOVAPS, ptr[vifState[m_cache.vif].row], RowReg);
    if (IsDevelLogEnabled()) DiagConsole.WriteLine("nVif: writing back row reg! [doMode = 2]");
}

void VifUnpackRecEmitter::LoadRowAndColumns() {
    VifUnitState& state = vifState[m_cache.vif];
    const u32 mask = m_key.mask;
    u32 cl, wl;
    EffectiveCycle(m_key, cl, wl);
    const bool masks = doMask || m_filling;
    if ((MaskHasValue(mask, 1) && masks) || doMode) xMovpsLoad(xMOVAPS, RowReg, ptr[state.row]);
    if (!(MaskHasValue(mask, 2) && masks)) {
        MergeRowIntoColumns();
        return;
    }
    xMovpsLoad(xMOVAPS, ColReg(0), ptr[state.col]);
    static const u8 broadcast[4] = {0x00, 0x55, 0xaa, 0xff};
    for (int r = 1; r < 4; ++r)
        if (wl >= (u32)r + 1 && RowHasValue(mask, r, 2))
            xSimdOpRegRegImm(xOp::PSHUFD, ColReg(r), ColReg(0), broadcast[r]);
    if (RowHasValue(mask, 0, 2)) xSimdOpRegRegImm(xOp::PSHUFD, ColReg(0), ColReg(0), 0x00);
    MergeRowIntoColumns();
}

// Outside MODE 2 ROW stays as it is, so each row's ROW fields join its COL register: one
// merge per masked write then fills both.
void VifUnpackRecEmitter::MergeRowIntoColumns() {
    if (doMode == 2 || !doMask) return;
    u32 cl, wl;
    EffectiveCycle(m_key, cl, wl);
    for (int r = 0; r < 4 && (u32)r < wl; ++r)
        Merge(ColReg(r), RowReg, LanesOf((m_key.mask >> (8 * r)) & 0xff, 1));
}

// Keeps every operand within a signed 8-bit displacement: the pointer moves in steps of 240.
void VifUnpackRecEmitter::FoldDisplacement(s32& disp, const xRegister32& reg) {
    s32 adjust = 0;
    while (disp >= 128) {
        disp -= 240;
        adjust += 240;
    }
    if (adjust) xAluRegImm(xADD, reg, adjust);
}

void VifUnpackRecEmitter::CompileBlock() {
    const int format = m_key.type & 15;
    const s32 size = vifUnpackElementSize[format];
    u32 cl, wl;
    EffectiveCycle(m_key, cl, wl);
    m_filling = cl < wl;
    const int taken = (int)(m_filling ? cl : wl); // writes per cycle that take an element
    const int cycle = (int)(m_filling ? wl : cl);
    int n = (int)WriteCount(m_key);

    LoadRowAndColumns();
    while (n > 0) {
        FoldDisplacement(srcDisp, edx);
        FoldDisplacement(dstDisp, ecx);
        if (m_vCL < taken) {
            xUnpack(format);
            EmitStore();
            dstDisp += 16;
            srcDisp += size;
        } else if (m_filling) {
            // A filling write repeats the next element without taking it.
            xUnpack(format);
            EmitStore();
            dstDisp += 16;
        } else {
            dstDisp += 16 * (cycle - taken);
            m_vCL = 0;
            continue;
        }
        if (IsPlainStore()) {
            destReg = xRegisterSSE((destReg.Id + 1) & 7);
            workReg = xRegisterSSE((workReg.Id + 1) & 7);
        }
        --n;
        if (++m_vCL == cycle) m_vCL = 0;
    }
    if (doMode == 2) EmitRowWriteBack();
    xRet();
}

// --------------------------------------------------------------------------------------
//  Installation
// --------------------------------------------------------------------------------------

namespace {
bool s_sseFailureLogged = false;

} // namespace

void vifUnpackGenerateSseRoutines() {
    try {
        const VifUnpackMaskTableRefs masks = {vifUnpackMasks.dataMask, vifUnpackMasks.protectMask,
                                              vifUnpackMasks.fill};
        vifUnpackSSEGenerateAll(masks, vifUnpackSseTable);
    } catch (const Exception::BaseException& error) {
        if (!s_sseFailureLogged)
            MainConsole.WriteLine("VIF: the SSE unpack routines could not be generated (%s); the "
                                  "interpreter loops use their C++ routines.",
                                  (const char*)error.FormatDiagnosticMessage().ToUTF8());
        s_sseFailureLogged = true;
    }
}
