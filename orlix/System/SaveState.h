#pragma once

// The savestate byte stream. Every unit freezes its own variables through one copy
// routine that either appends bytes to a memory buffer (SaveStateWriter) or copies the
// buffer's bytes back over them (SaveStateReader). Both directions run the identical
// sequence of calls, so the order of the calls is the file format: there are no lengths or
// offsets except where a unit writes one itself, and a 32-byte tag between groups lets a
// reader notice that it has lost step.
//
// The stream treats its buffer as untrusted when reading: every read is checked against
// the bytes that remain, and every stored count is checked against the room it is read
// into, before anything is copied.
//
// Thread use: one thread at a time, with the emulated machine stopped for the whole run.

#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

typedef SafeArray<u8> VmStateBuffer;

static const u32 SaveStateVersion = 0x9A010000;

// Tags are at most 31 ASCII characters, stored as exactly 32 bytes padded with zeros.
static const int SaveStateTagSize = 32;

class StateFreezeBase {
    DeclareNoncopyableObject(StateFreezeBase);

public:
    virtual ~StateFreezeBase() = default;

    // Memory images, the BIOS check, the tagged sections and the plugin blocks, in that order.
    virtual void FreezeEverything();
    // EE RAM, scratchpad, EE hardware registers, IOP RAM, IOP hardware registers and the
    // four VU memories, untagged. Throws Exception::RuntimeError when the machine's memory
    // is not reserved.
    virtual void FreezeMemoryImages();
    // Tag "BIOS", the checksum and the 256-byte description; a mismatch on reading is
    // logged and loading goes on.
    virtual StateFreezeBase& BiosCheck();
    // "cpuRegs" to "deci2". After reading, the TLB is mapped again and the vsync rate
    // recomputed.
    virtual StateFreezeBase& FreezeSections();
    // One "Plugin:<kind>" tag and block per plugin kind, through the plugin manager.
    virtual void FreezePluginBlocks();

    // Writer: appends size bytes from data, growing the buffer to exactly position + size.
    // Reader: copies size bytes to data; a range past the buffer's end throws
    // Exception::SaveStateLoadError and copies nothing. A size of 0 does nothing.
    virtual void FreezeBytes(void* data, int size) = 0;
    virtual bool IsWriting() const = 0;
    bool IsReading() const { return !IsWriting(); }

    template <typename T> void Freeze(T& value) { FreezeBytes(&value, int(sizeof(value))); }

    // A 32-bit byte count, then that many bytes of a buffer of `capacity` bytes. A stored
    // count above the capacity throws Exception::SaveStateLoadError before any byte of the
    // buffer is touched.
    void FreezeCountedBytes(u32& count, void* buffer, u32 capacity);

    // The units' own blocks (defined beside the units).
    void FreezeEeCounters();  // Counters.cpp
    void FreezeVuMicroRegs(); // Memory.cpp
    void FreezeSio();         // Sio.cpp: "sio", the 320-byte block and the cards' checksums
    void FreezeSio2();        // Sio2.cpp: the 8628-byte block

    s32 Position() const { return m_position; }
    // Moves the position past a block that was written or read in place.
    void CommitBlock(int size) { m_position += size; }
    VmStateBuffer& GetBuffer() { return *m_memory; }
    // Bytes from the position to the buffer's end.
    s32 Remaining() const { return m_memory->GetSizeInBytes() - m_position; }
    u32 GetVersion() const { return m_version; }

    // Throws Exception::SaveStateLoadError naming this stream's buffer.
    [[noreturn]] void ThrowLoadError(const wxString& diag) const;

protected:
    explicit StateFreezeBase(VmStateBuffer& memory) : m_memory(&memory) {}

    VmStateBuffer* m_memory; // not owned
    char m_tagspace[SaveStateTagSize] = {};
    u32 m_version = SaveStateVersion;
    s32 m_position = 0;

private:
    friend void SaveStateCheckTag(StateFreezeBase& state, const char* name);
    void FreezeCpuRegs();
    void FreezeCycles();
};

class SaveStateWriter : public StateFreezeBase {
public:
    explicit SaveStateWriter(VmStateBuffer& memory) : StateFreezeBase(memory) {}
    void FreezeEverything() override;
    void FreezeBytes(void* data, int size) override;
    bool IsWriting() const override { return true; }
};

class SaveStateReader : public StateFreezeBase {
public:
    explicit SaveStateReader(VmStateBuffer& memory) : StateFreezeBase(memory) {}
    void FreezeBytes(void* data, int size) override;
    bool IsWriting() const override { return false; }
};

// Passes the tag through the stream; on reading, a stored tag that differs from the
// name in any of its 32 bytes throws Exception::SaveStateLoadError,
// "Savestate data corruption detected while reading tag: <name>".
void SaveStateCheckTag(StateFreezeBase& state, const char* name);

// --------------------------------------------------------------------------------------
//  Sections of units outside this build
// --------------------------------------------------------------------------------------

// Blocks of the stream that belong to units built elsewhere (the GIF, VIF, IPU, SIF and
// scratchpad DMA of the data paths; the IOP, its counters, SIO, SIO2, CD-ROM and CDVD).
// Each unit registers one freeze function for its block; the stream calls it at the
// block's place. The stream knows every block's layout (its tags and the byte sizes the
// format fixes), so that:
//   - a registered function that writes or reads a different number of bytes is caught at
//     once instead of shifting every later block;
//   - a block whose unit is not registered keeps the format: it is written as its tags and
//     zero bytes (counts 0) and skipped on reading, with its tags and counts still checked.
enum StateSectionId {
    StateSection_IopNextEventCycle, // "Cycles": the IOP's next event cycle (4)
    StateSection_GifPath,     // GS registers (8192), PATH3 mask (1), region (4), "GIFpath", 144
    StateSection_VifDma,      // "VIFdma", cycles (4), VIF0 state (120), count, <= 4096
    StateSection_Vif1,        // VIF1 state (120), count, <= 4096
    StateSection_SifDma,      // SIF0 and SIF1 transfer records (2 x 560)
    StateSection_Ipu,         // "IPU", 288 + 48 + 32 + 2 + 4 + 3028 + 32
    StateSection_IpuDma,      // IPU DMA word (4) and record (20)
    StateSection_GifDma,      // "GIFdma", 4 + 4 + 1 + 4, count, pending FIFO bytes
    StateSection_SprDma,      // two flags (1 + 1) and a word (4)
    StateSection_IopSifRegs,  // the IOP's SIF register area (256)
    StateSection_IopCounters, // "iopCounters", 320, two words (8)
    StateSection_Sio,         // "sio", 320, memory-card checksums (128)
    StateSection_Sio2,        // 8628
    StateSection_Cdrom,       // 39348
    StateSection_Cdvd,        // "cdvd", 65756
    StateSection_Count
};

typedef void (*StateSectionFreezer)(StateFreezeBase& state);

// The whole of a block's layout; `counted` blocks end in a 32-bit count and that many
// bytes (at most `countCapacity`, or as many as the buffer holds when it is 0).
struct StateSectionLayout {
    const char* name;
    u32 fixedBytes; // every tag (32) and fixed field of the block
    bool counted;
    u32 countCapacity;
};
const StateSectionLayout& SaveStateSectionLayout(StateSectionId id);

// Filled by SaveStateRegisterSection: SaveStateConnectUnits for the units of the data paths
// and the IOP, the CDVD drive for its own block.
struct SaveStateSeams {
    StateSectionFreezer sections[StateSection_Count];
};
extern SaveStateSeams saveStateSeams;

// One call per unit: its block is frozen by `freeze` from now on (null: written as zeros).
void SaveStateRegisterSection(StateSectionId id, StateSectionFreezer freeze);

// Registers the blocks of the units that are part of this build (scratchpad DMA, GS, IPU, IOP).
// Called once at set-up, beside SysConnectCoreUnits.
void SaveStateConnectUnits();

// The whole-machine read of SysCoreThread::LoadStateFromBuffer.
void SaveStateReadMachine(VmStateBuffer& buffer);

// The byte counts of the memory images, in stream order.
namespace StateMemorySize {
static const u32 EeHwRegs = 0x10000;
static const u32 IopHwRegs = 0x10000;
static const u32 Vu0Micro = 0x1000;
static const u32 Vu0Data = 0x1000;
static const u32 Vu1Micro = 0x4000;
static const u32 Vu1Data = 0x4000;
} // namespace StateMemorySize
