#pragma once

// The unpack recompiler: every distinct shape of UNPACK (NUM, format, USN, M, MODE, CL, WL
// and MASK when M is set) becomes one block of x86 code that makes all writes of the
// command in one call. Blocks live in a per-VIF code reserve and a hash table keyed by the
// shape; the destination and the source are the block's two arguments (fastcall, ECX and
// EDX), ROW and COL are read, and in MODE 2 written, when it runs.
//
// Core thread only: lookups, compiles and runs happen inside the VIF command loop, the
// resets on the core thread or while it is stopped.

#include "VifUnpackSSE.h"

class RecompilerCacheReserve;

// 12 key bytes compared as three words, then the block's code address.
struct alignas(16) VifUnpackBlockEntry {
    u8 num;  // NUM & 0xff (0 stands for 256)
    u8 type; // USN << 5 | M << 4 | format
    u8 mode; // 0-3
    u8 cl;
    u32 mask; // MASK when M is set, else 0
    u8 wl;
    u8 pad[3];
    u8* code;

    u32 Word(int i) const {
        u32 w;
        std::memcpy(&w, reinterpret_cast<const u8*>(this) + 4 * i, 4);
        return w;
    }
    bool SameKey(const VifUnpackBlockEntry& o) const {
        return Word(0) == o.Word(0) && Word(1) == o.Word(1) && Word(2) == o.Word(2);
    }
    bool IsFilling() const { return cl < wl; }
};
static_assert(sizeof(VifUnpackBlockEntry) == 16 && offsetof(VifUnpackBlockEntry, wl) == 8 &&
                  offsetof(VifUnpackBlockEntry, code) == 12,
              "a 12-byte key and the code address");
typedef VifUnpackBlockEntry VifUnpackBlockKey;

typedef void(__fastcall* VifUnpackBlockFn)(u32* dest, const void* src);

// The compiled blocks: 16384 buckets by NUM and unpack type; a bucket's array grows by one
// entry per block and is only emptied with the whole table.
class HashBucket {
public:
    static const u32 Buckets = 0x4000;

    HashBucket();
    ~HashBucket();

    static u32 IndexOf(const VifUnpackBlockKey& key) { return key.Word(0) & (Buckets - 1); }
    VifUnpackBlockEntry* Find(const VifUnpackBlockKey& key) {
        Chain& chain = m_buckets[IndexOf(key)];
        for (u32 i = 0; i < chain.count; ++i)
            if (chain.entries[i].SameKey(key)) return &chain.entries[i];
        return nullptr;
    }
    // Appends the entry; Exception::OutOfMemory ("HashBucket Chain (bucket size=%d)") when
    // the array cannot grow, the bucket then keeps its previous array and count.
    void Add(const VifUnpackBlockEntry& entry);
    u32 Count(u32 bucket) const { return m_buckets[bucket].count; }
    void Clear();

    DeclareNoncopyableObject(HashBucket);

private:
    struct Chain {
        u32 count;
        VifUnpackBlockEntry* entries;
    };
    Chain m_buckets[Buckets];
};

// A VIF's block cache. The partial-data buffer of a split unpack lives with the VIF unit's
// state (vifPartial), which the savestate and the VIF reset already cover.
struct VifUnpackCache {
    u32 cacheSizeMB = 8;
    // Bytes below the reserve's end at which a compile empties the cache.
    u32 resetMargin = 0x40000;
    // Bytes to reserve; 0 takes cacheSizeMB. Tests shrink it to force resets.
    u32 reserveBytes = 0;
    RecompilerCacheReserve* reserve = nullptr; // owned
    u8* writePos = nullptr;
    HashBucket* blocks = nullptr; // owned
    u32 vif = 0;
    bool unmappedLogged = false;
    // The last block run: a stream repeats one shape many times over, so its key is
    // compared first, before the bucket. Emptied with the table (code 0 = nothing held).
    // The whole-command path also keeps the raw VIFcode bits and registers it came from
    // (vifCode 0, never an UNPACK's, when a lookup of another kind replaced the block),
    // so that a repeated command skips its decode.
    struct LastBlock {
        u32 key[3];
        u32 spanBytes;
        u8* code;
        u32 vifCode; // the VIFcode & VifUnpackShapeBits
        u32 cycle, mode, mask;
        u32 dataWords;
    } last = {};
};
extern VifUnpackCache nVif[2];

void nVifReserveCache(int vif);
// An empty table, an empty reserve, the write position at its start.
void nVifClearBlockCache(int vif);
void nVifResetUnit(int vif);
// Resets the reserve and deletes the table; the reserve object stays.
void nVifCloseCache(int vif);
// Resets the reserve and deletes the table and the reserve.
void nVifReleaseCache(int vif);

// The current unpack's key from the VIF's registers and state.
VifUnpackBlockKey nVifCurrentKey(int vif);
// Looks the current unpack up (compiling it on a miss) and runs its block when its span
// fits VU data memory. False when the span would wrap or no code cache could be mapped:
// the caller then runs the interpreter loop.
bool nVifRunCachedBlock(int vif, const u8* data, bool filling);
// The block of key, compiled when missing (null without a code cache).
u8* nVifGetBlock(int vif, const VifUnpackBlockKey& key);

// Makes the block of the key words the cache's last block (a table lookup, compiling on a
// miss). False without a code cache; `last` then keeps what it held.
bool nVifMakeLastBlock(int vif, u32 word0, u32 word1, u32 word2);

// The last block when it is the one of the key words (laid out as VifUnpackBlockEntry
// holds them), else after a lookup; null without a code cache. Inline: the whole-command
// path of the unpack reaches a repeated shape with three compares.
static __fi const VifUnpackCache::LastBlock* nVifBlockOfWords(int vif, u32 word0, u32 word1,
                                                              u32 word2) {
    const VifUnpackCache::LastBlock& last = nVif[vif].last;
    if (last.code && word0 == last.key[0] && word1 == last.key[1] && word2 == last.key[2])
        return &last;
    return nVifMakeLastBlock(vif, word0, word1, word2) ? &last : nullptr;
}

// Bytes written by the unpack of key: what must fit VU memory for its block to run.
u32 nVifSpanBytes(const VifUnpackBlockKey& key);

// The compiler of one block; lives on the stack for one compile.
class VifUnpackRecEmitter : public VifUnpackSSE_Base {
public:
    VifUnpackRecEmitter(const VifUnpackBlockKey& key, VifUnpackCache& cache);

    bool IsPlainStore() const override { return doMode == 0 && !doMask; }
    void EmitMaskedStore(const xRegisterSSE& reg) override;
    void EmitRowWriteBack();
    // Writes the block at CodeWritePtr.
    void CompileBlock();

    // The vector registers of masked and mode blocks.
    static constexpr xRegisterSSE RowReg{3};
    static constexpr xRegisterSSE TempReg{2};
    static xRegisterSSE ColReg(int r) { return xRegisterSSE(4 + r); }

private:
    // Moves the lanes of from into to (x = 8 ... w = 1), through the work register where
    // the host's sequence would use the source as scratch.
    void Merge(const xRegisterSSE& to, const xRegisterSSE& from, int lanes);
    void LoadRowAndColumns();
    void MergeRowIntoColumns();
    void FoldDisplacement(s32& disp, const xRegister32& reg);

    bool m_filling;
    int doMode;
    VifUnpackCache& m_cache;
    VifUnpackBlockKey m_key;
    int m_vCL;
};

// Generates the MODE 0 routines once per process, when the machine is connected. A failure
// is logged once instead of thrown: the loops then use their C++ MODE 0 routines. (The
// block caches are the CPU provider pack's; without one every unpack runs through the
// loops.)
void vifUnpackGenerateSseRoutines();
