// The savestate byte stream: its two directions, the tags, and the whole-machine layout
// (memory images, BIOS check, tagged sections, plugin blocks).

#include "SaveState.h"

#include "BiosTools.h"
#include "COP0.h"
#include "CdRom.h"
#include "Cdvd.h"
#include "Counters.h"
#include "Dmac.h"
#include "FPU.h"
#include "HwRegs.h"
#include "IopCore.h"
#include "IopMem.h"
#include "GsFreeze.h"
#include "Gif.h"
#include "IopState.h"
#include "IopCounters.h"
#include "Vif.h"
#include "IpuState.h"
#include "Memory.h"
#include "Plugins.h"
#include "R5900.h"
#include "R5900Exceptions.h"
#include "SifState.h"
#include "SprState.h"
#include "SysCpuProviders.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <climits>
#include <cstring>
#include <vector>

// The sizes the format fixes for the blocks frozen here.
static_assert(sizeof(EeCoreRegs) == 984, "cpuRegs: EeCoreRegs");
static_assert(sizeof(IopCoreRegs) == 792, "cpuRegs: IopCoreRegs");
static_assert(sizeof(EeFpuRegs) == 264, "cpuRegs: EeFpuRegs");
static_assert(sizeof(EeTlbEntry) == 48 && sizeof(eeTlb) == 2304, "cpuRegs: the TLB");
static_assert(sizeof(EeHwRegBlock) == StateMemorySize::EeHwRegs, "memory images: EE registers");
static_assert(sizeof(eeDeci2Buffer) == 256, "deci2: the output buffer");
static_assert(sizeof(eeLastPerfCycle) == 8, "Cycles: two performance words");
static_assert(sizeof(iopOwedEeCycles) == 4 && sizeof(iopLastSyncEeCycle) == 4 &&
                  sizeof(eeNextEventCycle) == 4 && sizeof(eeLastCountCycle) == 4,
              "Cycles: 32-bit words");

static const int BiosDescriptionBytes = 256;
// Room reserved before a whole-machine save and before the memory images, so that the
// 32 MB of EE memory is not copied again and again while the buffer grows.
static const int WholeStateReserve = 0x800000;
static const int MemoryImagesReserve = 0x2224000;

SaveStateSeams saveStateSeams = {};

void SaveStateRegisterSection(StateSectionId id, StateSectionFreezer freeze) {
    if (unsigned(id) < unsigned(StateSection_Count)) saveStateSeams.sections[id] = freeze;
}

// --------------------------------------------------------------------------------------
//  The two directions
// --------------------------------------------------------------------------------------

void StateFreezeBase::ThrowLoadError(const wxString& diag) const {
    throw Exception::SaveStateLoadError(m_memory->Name).SetDiagMsg(diag);
}

void SaveStateWriter::FreezeBytes(void* data, int size) {
    if (size <= 0) return;
    if (size > INT_MAX - m_position)
        ThrowOutOfMemory(m_memory->Name, L"Called from 'SaveStateWriter::FreezeBytes'");
    m_memory->MakeRoomFor(m_position + size);
    std::memcpy(m_memory->GetPtr(u32(m_position)), data, size_t(size));
    m_position += size;
}

void SaveStateReader::FreezeBytes(void* data, int size) {
    if (size <= 0) return;
    // Compared against what remains, so that a huge size cannot wrap the sum.
    if (size > Remaining()) ThrowLoadError(L"Savestate data ends before the block being read.");
    std::memcpy(data, m_memory->GetPtr(u32(m_position)), size_t(size));
    m_position += size;
}

void SaveStateCheckTag(StateFreezeBase& state, const char* name) {
    char* tag = state.m_tagspace;
    std::memset(tag, 0, SaveStateTagSize);
    std::strncpy(tag, name, SaveStateTagSize - 1);
    state.FreezeBytes(tag, SaveStateTagSize);
    // All 32 bytes are compared with the zero-padded name: a stored tag without its zero
    // must not lead the comparison past the scratch area.
    char expected[SaveStateTagSize] = {};
    std::strncpy(expected, name, SaveStateTagSize - 1);
    if (std::memcmp(tag, expected, SaveStateTagSize) != 0)
        state.ThrowLoadError(L"Savestate data corruption detected while reading tag: " +
                             wxString::FromUTF8(name));
}

void StateFreezeBase::FreezeCountedBytes(u32& count, void* buffer, u32 capacity) {
    Freeze(count);
    // The count comes from the file: a count the buffer cannot hold is refused before a
    // byte is copied into it.
    if (IsReading() && count > capacity)
        ThrowLoadError(wxString::Format(L"Savestate block holds %u bytes where at most %u fit.",
                                        count, capacity));
    FreezeBytes(buffer, int(count));
}

// --------------------------------------------------------------------------------------
//  Whole machine
// --------------------------------------------------------------------------------------

void StateFreezeBase::FreezeEverything() {
    FreezeMemoryImages();
    BiosCheck();
    FreezeSections();
    FreezePluginBlocks();
}

void SaveStateWriter::FreezeEverything() {
    m_memory->ChunkSize = 0x40000;
    if (m_memory->GetSizeInBytes() - m_position < WholeStateReserve)
        m_memory->ExactAlloc(m_position + WholeStateReserve);
    StateFreezeBase::FreezeEverything();
}

namespace {

// One memory image: a host block of a fixed size, or (for a unit outside this build) none,
// which keeps its place in the stream as zero bytes.
void FreezeImage(StateFreezeBase& state, u8* data, u32 size) {
    if (data) {
        state.FreezeBytes(data, int(size));
        return;
    }
    if (state.IsReading()) {
        if (int(size) > state.Remaining())
            state.ThrowLoadError(L"Savestate data ends inside the memory images.");
        state.CommitBlock(int(size));
        return;
    }
    state.GetBuffer().MakeRoomFor(state.Position() + int(size));
    std::memset(state.GetBuffer().GetPtr(u32(state.Position())), 0, size);
    state.CommitBlock(int(size));
}

} // namespace

void StateFreezeBase::FreezeMemoryImages() {
    if (IsReading()) {
        SysResetExecutionCaches();
    } else if (m_memory->GetSizeInBytes() - m_position < MemoryImagesReserve) {
        m_memory->ExactAlloc(m_position + MemoryImagesReserve);
    }
    if (!GuestMemory.eeMem || !GuestMemory.iopMem || !vuRegs[0].MicroMem || !vuRegs[1].MicroMem)
        throw Exception::RuntimeError().SetDiagMsg(
            L"Savestate: the virtual machine's memory is not reserved.");

    // Main RAM and the scratchpad lie one after the other in the EE block.
    FreezeBytes(GuestMemory.eeMem, int(EeMemSize::MainRam));
    FreezeBytes(GuestMemory.eeMem + EeMemOffset::Scratch, int(EeMemSize::Scratch));
    FreezeBytes(&eeHwRegs, int(sizeof(eeHwRegs)));
    FreezeBytes(GuestMemory.iopMem, int(IopMainRamSize));
    FreezeImage(*this, IopHwRegBlock, StateMemorySize::IopHwRegs);
    FreezeBytes(vuRegs[0].MicroMem, int(StateMemorySize::Vu0Micro));
    FreezeBytes(vuRegs[0].DataMem, int(StateMemorySize::Vu0Data));
    FreezeBytes(vuRegs[1].MicroMem, int(StateMemorySize::Vu1Micro));
    FreezeBytes(vuRegs[1].DataMem, int(StateMemorySize::Vu1Data));
}

// The stored description up to its first zero byte (at most 256 bytes), as text.
static wxString StoredDescription(const char* bytes) {
    const size_t length = strnlen(bytes, BiosDescriptionBytes);
    wxString text = wxString::FromUTF8(bytes, length);
    // A damaged description is still shown, byte for byte.
    if (text.empty() && length) text = wxString::From8BitData(bytes, length);
    return text;
}

StateFreezeBase& StateFreezeBase::BiosCheck() {
    SaveStateCheckTag(*this, "BIOS");
    u32 checksum = BiosChecksum;
    char description[BiosDescriptionBytes] = {};
    const wxScopedCharBuffer utf8 = BiosDescription.ToUTF8();
    std::memcpy(description, utf8.data(), std::min<size_t>(utf8.length(), BiosDescriptionBytes));
    Freeze(checksum);
    FreezeBytes(description, BiosDescriptionBytes);

    if (IsReading() && checksum != BiosChecksum) {
        MainConsole.WriteLine(wxString());
        MainConsole.WriteError(
            wxString(L"Warning: BIOS Version Mismatch, savestate may be unstable!"));
        MainConsole.WriteError(wxString::Format(
            L"Current BIOS:   %s (crc=0x%08x)\nSavestate BIOS: %s (crc=0x%08x)\n", BiosDescription,
            BiosChecksum, StoredDescription(description), checksum));
    }
    return *this;
}

// --------------------------------------------------------------------------------------
//  Sections
// --------------------------------------------------------------------------------------

namespace {

const StateSectionLayout SectionLayouts[StateSection_Count] = {
    {"IOP next event cycle", 4, false, 0},
    {"GIF paths", 8192 + 1 + 4 + 32 + 144, false, 0},
    {"VIF0 DMA", 32 + 4 + 120, true, 4096},
    {"VIF1", 120, true, 4096},
    {"SIF DMA", 2 * 560, false, 0},
    {"IPU", 32 + 288 + 48 + 32 + 2 + 4 + 3028 + 32, false, 0},
    {"IPU DMA", 4 + 20, false, 0},
    {"GIF DMA", 32 + 4 + 4 + 1 + 4, true, 0},
    {"SPR DMA", 32 + 1 + 1 + 4, false, 0},
    {"IOP SIF registers", 256, false, 0},
    {"IOP counters", 32 + 320 + 8, false, 0},
    {"SIO", 32 + 320 + 128, false, 0},
    {"SIO2", 8628, false, 0},
    {"CD-ROM", 39348, false, 0},
    {"CDVD", 32 + 65756, false, 0},
};

// The tags inside each block, in order, with the bytes before each (for the blocks of
// units outside this build, which are written as zeros around their tags).
struct TagPlace {
    StateSectionId id;
    u32 offset;
    const char* tag;
};
const TagPlace SectionTags[] = {
    {StateSection_GifPath, 8192 + 1 + 4, "GIFpath"},
    {StateSection_VifDma, 0, "VIFdma"},
    {StateSection_Ipu, 0, "IPU"},
    {StateSection_GifDma, 0, "GIFdma"},
    {StateSection_SprDma, 0, "SPRdma"},
    {StateSection_IopCounters, 0, "iopCounters"},
    {StateSection_Sio, 0, "sio"},
    {StateSection_Cdvd, 0, "cdvd"},
};

const TagPlace* TagOf(StateSectionId id) {
    for (const TagPlace& place : SectionTags)
        if (place.id == id) return &place;
    return nullptr;
}

// Zero bytes written, or bytes skipped (checked against what remains).
void PassBytes(StateFreezeBase& state, u32 size) {
    if (size == 0) return;
    if (state.IsReading()) {
        if (size > u32(state.Remaining()))
            state.ThrowLoadError(L"Savestate data ends inside a section.");
        state.CommitBlock(int(size));
        return;
    }
    std::vector<u8> zeros(size);
    state.FreezeBytes(zeros.data(), int(size));
}

// The block of a unit outside this build: its tag checked, its bytes skipped, its count
// checked against the room the unit's buffer would have.
void FreezeAbsentSection(StateFreezeBase& state, StateSectionId id) {
    const StateSectionLayout& layout = SectionLayouts[id];
    u32 fixed = layout.fixedBytes;
    if (const TagPlace* place = TagOf(id)) {
        PassBytes(state, place->offset);
        SaveStateCheckTag(state, place->tag);
        fixed -= place->offset + SaveStateTagSize;
    }
    PassBytes(state, fixed);
    if (!layout.counted) return;
    u32 count = 0;
    state.Freeze(count);
    if (layout.countCapacity && count > layout.countCapacity)
        state.ThrowLoadError(wxString::Format(
            L"Savestate block holds %u bytes where at most %u fit.", count, layout.countCapacity));
    PassBytes(state, count);
}

void FreezeUnitSection(StateFreezeBase& state, StateSectionId id) {
    const StateSectionFreezer freeze = saveStateSeams.sections[id];
    if (!freeze) {
        FreezeAbsentSection(state, id);
        return;
    }
    const StateSectionLayout& layout = SectionLayouts[id];
    const s32 start = state.Position();
    freeze(state);
    const u32 used = u32(state.Position() - start);
    const bool fits = layout.counted ? used >= layout.fixedBytes + 4 &&
                                           (!layout.countCapacity ||
                                            used <= layout.fixedBytes + 4 + layout.countCapacity)
                                     : used == layout.fixedBytes;
    if (fits) return;
    // A unit whose block is not the size the format fixes would shift every later block.
    const wxString diag =
        wxString::Format(L"Savestate section '%s' took %u bytes; its layout holds %u.",
                         wxString::FromUTF8(layout.name), used, layout.fixedBytes);
    if (state.IsReading()) state.ThrowLoadError(diag);
    throw Exception::RuntimeError().SetDiagMsg(diag);
}

} // namespace

const StateSectionLayout& SaveStateSectionLayout(StateSectionId id) {
    return SectionLayouts[id];
}

void SaveStateReadMachine(VmStateBuffer& buffer) {
    SaveStateReader reader(buffer);
    reader.FreezeEverything();
}

void SaveStateConnectUnits() {
    SaveStateRegisterSection(StateSection_SifDma, FreezeSifDma);
    SaveStateRegisterSection(StateSection_SprDma, FreezeSprDma);
    SaveStateRegisterSection(StateSection_IopNextEventCycle, iopFreezeNextEventCycle);
    SaveStateRegisterSection(StateSection_IopSifRegs, iopFreezeSifArea);
    SaveStateRegisterSection(StateSection_IopCounters, iopFreezeCounters);
    SaveStateRegisterSection(StateSection_Sio, [](StateFreezeBase& state) { state.FreezeSio(); });
    SaveStateRegisterSection(StateSection_Sio2, [](StateFreezeBase& state) { state.FreezeSio2(); });
    SaveStateRegisterSection(StateSection_Cdrom, cdromFreeze);
    SaveStateRegisterSection(StateSection_GifPath, gsFreezeGifPath);
    SaveStateRegisterSection(StateSection_VifDma, vifFreezeDma);
    SaveStateRegisterSection(StateSection_Vif1, vifFreezeVif1);
    SaveStateRegisterSection(StateSection_GifDma, gifFreezeDma);
    SaveStateRegisterSection(StateSection_Ipu, [](StateFreezeBase& state) {
        SaveStateCheckTag(state, "IPU");
        ipuFreezeState(state);
    });
    SaveStateRegisterSection(StateSection_IpuDma, ipuFreezeDmaState);
    SaveStateRegisterSection(StateSection_Cdvd, cdvdFreeze);
}

void StateFreezeBase::FreezeCpuRegs() {
    SaveStateCheckTag(*this, "cpuRegs");
    Freeze(eeRegs);
    Freeze(iopRegs);
    Freeze(fpuRegs);
    Freeze(eeTlb);
    if (IsReading()) {
        // The derived fields are rebuilt from the four written words at once, as a TLB
        // write builds them: a read that fails further on must not leave stored ones (a
        // page count of up to 4G) for the next load's unmap to walk.
        for (EeTlbEntry& e : eeTlb)
            e = eeTlbMakeEntry(e.PageMask, e.EntryHi, e.EntryLo0, e.EntryLo1);
    }
}

void StateFreezeBase::FreezeCycles() {
    SaveStateCheckTag(*this, "Cycles");
    Freeze(iopOwedEeCycles);
    Freeze(iopLastSyncEeCycle);
    Freeze(eeNextEventCycle);
    FreezeUnitSection(*this, StateSection_IopNextEventCycle);
    Freeze(eeLastCountCycle);
    Freeze(eeLastPerfCycle);
}

StateFreezeBase& StateFreezeBase::FreezeSections() {
    if (IsReading()) {
        SysResetExecutionCaches();
        // The pages of the machine's current TLB are taken out before its entries are
        // overwritten, so that none of them stays mapped beside the loaded ones.
        for (u32 i = 0; i < EeTlbEntries; ++i)
            eeTlbUnmapEntry(i);
    }

    FreezeCpuRegs();
    FreezeCycles();

    SaveStateCheckTag(*this, "EE-Subsystems");
    FreezeEeCounters();
    FreezeUnitSection(*this, StateSection_GifPath);
    FreezeVuMicroRegs();
    FreezeUnitSection(*this, StateSection_VifDma);
    FreezeUnitSection(*this, StateSection_Vif1);

    SaveStateCheckTag(*this, "SIFdma");
    FreezeUnitSection(*this, StateSection_SifDma);
    FreezeUnitSection(*this, StateSection_Ipu);

    SaveStateCheckTag(*this, "IPUdma");
    FreezeUnitSection(*this, StateSection_IpuDma);
    FreezeUnitSection(*this, StateSection_GifDma);

    // The scratchpad DMA unit writes its section tag "SPRdma" itself.
    FreezeUnitSection(*this, StateSection_SprDma);

    SaveStateCheckTag(*this, "IOP-Subsystems");
    FreezeUnitSection(*this, StateSection_IopSifRegs);
    FreezeUnitSection(*this, StateSection_IopCounters);
    FreezeUnitSection(*this, StateSection_Sio);

    SaveStateCheckTag(*this, "sio2");
    FreezeUnitSection(*this, StateSection_Sio2);

    SaveStateCheckTag(*this, "cdrom");
    FreezeUnitSection(*this, StateSection_Cdrom);
    FreezeUnitSection(*this, StateSection_Cdvd);

    SaveStateCheckTag(*this, "deci2");
    Freeze(eeDeci2Addr);
    Freeze(eeDeci2Handler);
    Freeze(eeDeci2Buffer);

    if (IsReading()) {
        for (u32 i = 0; i < EeTlbEntries; ++i)
            eeTlbMapEntry(i);
        UpdateVSyncRate();
        // The held-back DMA starts are not stored: they follow from the loaded registers.
        dmacRebuildPendingMask();
    }
    return *this;
}

// --------------------------------------------------------------------------------------
//  Plugin blocks
// --------------------------------------------------------------------------------------

void StateFreezeBase::FreezePluginBlocks() {
    SysCorePlugins& plugins = GetCorePlugins();
    for (int pid = 0; pid < PluginId_Count; ++pid) {
        const std::string tag = std::string("Plugin:") + PluginKinds[pid].shortname;
        SaveStateCheckTag(*this, tag.c_str());
        plugins.FreezeSection(PluginsEnum_t(pid), *this);
    }
}
