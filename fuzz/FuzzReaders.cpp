#include "FuzzReaders.h"

#include "CdvdAccess.h"
#include "EeEventSeams.h"
#include "EeReset.h"
#include "Gif.h"
#include "Gs.h"
#include "IsoFS.h"
#include "IsoFile.h"
#include "Ipu.h"
#include "Mtgs.h"
#include "R5900.h"
#include "Sio.h"
#include "Vif.h"
#include "VuExec.h"
#include "System/BiosTools.h"
#include "System/Config.h"
#include "System/ElfImage.h"
#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "System/SaveState.h"
#include "System/States.h"
#include "System/SysCoreSeams.h"
#include "System/SysExecEvent.h"
#include "System/SysHostMemory.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/IniInterface.h"
#include "Utilities/StreamWrappers.h"

#include <wx/dir.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sstream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace FuzzReaders {
namespace {

// ---- shared set-up -----------------------------------------------------------------------

// Logging every rejected line of millions of inputs would only cost time (and, with the
// buffering writer that stands before one is installed, memory without bound).
void QuietConsole() {
    static const ConsoleWriterTable quiet = {
        [](const wxString&) {}, [](const wxString&) {}, [](ConsoleColor) {},
        [](const wxString&) {}, [] {},                  [](const wxString&) {}, 0};
    static const bool installed = (InstallConsoleWriter(quiet), true);
    (void)installed;
}

// A folder of this process's own for the inputs that readers take by file name.
const std::string& ScratchFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/orlix-fuzz-XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::string(made);
    }();
    return folder;
}

wxString Wide(const std::string& path) {
    return wxString::FromUTF8(path.c_str());
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, text.data(), text.size());
}

// The input as a scratch file of the given name; its path comes back.
std::string InputFile(const char* name, const u8* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    WriteFile(path, data, size);
    return path;
}

// A BIOS image as the loader expects one: a RESET file (a few nops), the ROM directory and
// a ROMVER record, the rest of `size` zero.
std::vector<u8> BiosImage(u32 size) {
    std::vector<u8> rom(size, 0);
    struct Entry {
        const char* name;
        u32 size;
    } const entries[] = {{"RESET", 16}, {"ROMDIR", 4 * 16}, {"ROMVER", 14}};
    u32 pos = 16;
    for (const Entry& e : entries) {
        std::memcpy(&rom[pos], e.name, std::strlen(e.name));
        std::memcpy(&rom[pos + 12], &e.size, 4);
        pos += 16;
    }
    std::memcpy(&rom[pos + 16], "0100XC20261226", 14);
    return rom;
}

// The machine that savestates are thawed into and patches applied to: guest memory
// reserved and reset once with a BIOS of the project's own.
void Machine() {
    static const bool ready = [] {
        QuietConsole();
        const std::vector<u8> bios = BiosImage(0x400000);
        const std::string path = ScratchFolder() + "/FUZZBIOS.BIN";
        WriteFile(path, bios.data(), bios.size());
        EmuConfig.BiosPath = wxFileName(Wide(path));
        static SysHostMemory memory;
        memory.ReserveAll();
        memory.ResetAll();
        // The units of this build, as the program connects them: their savestate blocks are
        // read by the units themselves, and what was read can be run.
        SysConnectCoreUnits();
        eeCpuFullReset();
        return true;
    }();
    (void)ready;
}

template <typename Body> void ExpectingClearErrors(Body body) {
    wxLogNull quiet;
    try {
        body();
    } catch (Exception::BaseException&) {
        // A clear error is what a damaged file must end in.
    }
}

// ---- emulator settings --------------------------------------------------------------------

void FeedSettings(const u8* data, size_t size) {
    QuietConsole();
    ExpectingClearErrors([&] {
        wxMemoryInputStream in(data, size);
        wxFileConfig config(in);
        IniReader reader(config);
        EmuCoreConfig loaded;
        loaded.LoadSave(reader);
        loaded.ApplyCpuSanityCheck();
    });
}

void SeedSettings(const std::string& folder) {
    wxString text;
    {
        wxFileConfig config(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0);
        IniWriter writer(config);
        EmuCoreConfig defaults;
        defaults.LoadSave(writer);
        wxStringOutputStream out(&text);
        config.Save(out);
    }
    WriteText(folder + "/defaults.ini", std::string(text.ToUTF8().data()));
}

// ---- BIOS image -----------------------------------------------------------------------------

void FeedBios(const u8* data, size_t size) {
    QuietConsole();
    ExpectingClearErrors([&] {
        InputStreamWrapper stream(L"fuzz.bin", new wxMemoryInputStream(data, size));
        u32 version = 0;
        wxString description, zone;
        ParseBiosRomDirectory(stream, version, description, zone);
    });
    // The file check of the BIOS selector, on the same bytes as a file.
    wxString description;
    IsBiosFile(Wide(InputFile("bios.bin", data, size)), description);
}

void SeedBios(const std::string& folder) {
    // The directory lies at the start; the rest of a real image adds nothing to parse.
    const std::vector<u8> image = BiosImage(0x200);
    WriteFile(folder + "/romdir.bin", image.data(), image.size());
}

// ---- ELF image and the disc's boot line ---------------------------------------------------

void FeedElf(const u8* data, size_t size) {
    QuietConsole();
    ExpectingClearErrors([&] {
        // As the boot does: the image read whole (its header dumped), then its CRC.
        ElfImage elf(Wide(InputFile("fuzz.elf", data, size)), s64(size));
        volatile u32 crc = elf.ComputeCrc();
        (void)crc;
        ElfProgramHeader ph;
        for (u32 i = 0; elf.GetProgramHeader(i, ph); ++i) {
            if (const u8* segment = elf.GetSegmentData(ph)) {
                volatile u8 sum = 0;
                for (u32 b = 0; b < ph.p_filesz; b += 4096)
                    sum = sum + segment[b];
            }
        }
        ElfSectionHeader sh;
        for (u32 i = 0; elf.GetSectionHeader(i, sh); ++i) {
        }
    });
}

void SeedElf(const std::string& folder) {
    // A MIPS executable with one loadable segment of 8 bytes of code and one null section.
    std::vector<u8> image(52 + 32 + 8 + 40, 0);
    ElfHeader h = {};
    const u8 ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(h.e_ident, ident, sizeof(ident));
    h.e_type = 2;
    h.e_machine = 8;
    h.e_version = 1;
    h.e_entry = 0x00100000;
    h.e_phoff = 52;
    h.e_shoff = 52 + 32 + 8;
    h.e_ehsize = 52;
    h.e_phentsize = 32;
    h.e_phnum = 1;
    h.e_shentsize = 40;
    h.e_shnum = 1;
    ElfProgramHeader ph = {1, 52 + 32, 0x00100000, 0x00100000, 8, 8, 5, 4};
    std::memcpy(&image[0], &h, sizeof(h));
    std::memcpy(&image[52], &ph, sizeof(ph));
    WriteFile(folder + "/tiny.elf", image.data(), image.size());
}

void SeedSystemCnf(const std::string& folder) {
    WriteText(folder + "/ps2.cnf",
              "BOOT2 = cdrom0:\\SLUS_200.01;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n");
    WriteText(folder + "/ps1.cnf", "BOOT = cdrom:\\SLUS_000.01;1\nTCB = 4\nEVENT = 10\n");
}

// ---- patches and cheats -------------------------------------------------------------------

void ApplyLoadedLists() {
    ApplyCheatList(PatchPlacement_GameStart);
    ApplyCheatList(PatchPlacement_Vsync);
}

void FeedCheats(const u8* data, size_t size) {
    Machine();
    ExpectingClearErrors([&] {
        const std::string folder = ScratchFolder() + "/cheats";
        mkdir(folder.c_str(), 0700);
        WriteFile(folder + "/1a2b3c4d.pnach", data, size);
        LoadCheatFile(L"1a2b3c4d", wxDirName(Wide(folder)));
        patchResetExtendedState();
        ApplyLoadedLists();
    });
}

const char PnachSeed[] = "// a comment\n"
                         "gametitle=First Game [SLUS-20001]\n"
                         "comment=Infinite health\n"
                         "patch=1,EE,0012A0B4,word,0000000A\n"
                         "patch=0,EE,00100000,byte,FF\n"
                         "patch=1,EE,00100010,short,1234\n"
                         "patch=1,EE,00100020,double,1122334455667788\n"
                         "patch=1,EE,20100000,extended,00000001\n"
                         "patch=1,EE,D0100000,extended,00000001\n"
                         "patch=1,EE,40100000,extended,00040001\n"
                         "patch=1,EE,00000002,extended,00000000\n"
                         "patch=1,EE,60100000,extended,00000001\n"
                         "patch=1,EE,00010001,extended,00000004\n"
                         "patch=1,IOP,00001000,word,00000001\n";

void SeedCheats(const std::string& folder) {
    WriteText(folder + "/codes.pnach", PnachSeed);
}

// ---- game database ------------------------------------------------------------------------

void FeedGameDatabase(const u8* data, size_t size) {
    Machine();
    ExpectingClearErrors([&] {
        GameIndexDatabase db;
        db.LoadFromFile(Wide(InputFile("GameIndex.dbf", data, size)));
        // What the boot does with a recognised disc: its record, then its patches.
        GameDatabaseRecord game;
        if (db.LookupRecord(game, L"SLUS-20001")) {
            LoadGameDbPatches(&game, L"1a2b3c4d");
            patchResetExtendedState();
            ApplyPatchList(PatchPlacement_GameStart);
            ApplyPatchList(PatchPlacement_Vsync);
        }
    });
}

void SeedGameDatabase(const std::string& folder) {
    WriteText(folder + "/GameIndex.dbf",
              "-- Game database\r\n"
              "\r\n"
              "Serial = SLUS-20001\r\n"
              "Name   = First Game\r\n"
              "Region = NTSC-U\r\n"
              "Compat = 5\r\n"
              "eeClampMode = 0x10\r\n"
              "[patches = 1a2b3c4d]\r\n"
              "  comment=Skips the intro\r\n"
              "patch=1,EE,0012A0B4,word,0000000A\r\n"
              "[/patches]\r\n"
              "[patches]\r\n"
              "patch=0,EE,00100000,word,00000001\r\n"
              "[/patches]\r\n"
              "---------------------------------------------\r\n"
              "Serial = SLES-50001\r\n"
              "Name=Caf\xC3\xA9\r\n");
}

// ---- savestate stream -----------------------------------------------------------------------

// A loaded machine runs a few steps of what it holds, so that a loaded field that nothing
// checked is used: each DMA channel's pending work, a PATH3 quadword, a block for each
// VIF (long enough to run past any buffer a stored length could overrun) and an IPU step.
void RunLoadedMachine() {
    for (u32 bit = 0; bit < EeEventCount; ++bit)
        eeRunDmaEvent(bit);
    static const u8 quadword[16] = {};
    MtgsThread& gs = GetMtgs();
    gs.ReservePacket(RingCmd_GifPath3, 1);
    if (gifPathTransfer(GifPath3, quadword, 1) != 0) gs.CommitPacket();
    // 64 KB: more than the VU memories and the VIFs' buffers together.
    static const std::vector<u32> block(0x4000, 0);
    vif0TransferWords(block.data(), u32(block.size()), false);
    vif1TransferWords(block.data(), u32(block.size()), false);
    ipuResumeCommand();
    // The SIO and SIO2 go on from their loaded positions, states and counts: bytes in by
    // the FIFO and by DMA (more than both buffers hold), replies out by both.
    for (u32 i = 0; i < 600; ++i) {
        sio2SerialWrite(u8(i * 37), (i & 1) != 0);
        sio2FifoRead();
    }
    sio2DmaOutStart(0, 0x00010900, 0x41000200);
}

// Each input starts from an empty GS ring (no ring thread drains it here) and with both
// VUs stopped: a program an earlier input left running would be run by the next load's
// finish of running programs up to its bound of millions of pairs, which under the
// sanitizers outlasts the time-out without being a fault of the input being read.
void MachineAtRest() {
    GetMtgs().ResetRing();
    vu0ResetRegs();
    vu1ResetRegs();
}

// The machine's structures as an archive's "Internal Structures" member holds them, read
// into the machine with everything a read redoes afterwards, then the plugin blocks; a
// state that loads is run.
void FeedStateStream(const u8* data, size_t size) {
    Machine();
    MachineAtRest();
    ExpectingClearErrors([&] {
        VmStateBuffer buffer(int(size), L"FuzzState");
        if (size) std::memcpy(buffer.GetPtr(), data, size);
        SaveStateReader reader(buffer);
        reader.BiosCheck().FreezeSections();
        reader.FreezePluginBlocks();
        RunLoadedMachine();
    });
}

void SeedStateStream(const std::string& folder) {
    Machine();
    VmStateBuffer buffer(L"FuzzSeed");
    SaveStateWriter writer(buffer);
    writer.BiosCheck().FreezeSections();
    writer.FreezePluginBlocks();
    WriteFile(folder + "/machine.state", buffer.GetPtr(), size_t(writer.Position()));
}

// ---- savestate archive ----------------------------------------------------------------------

// Errors of the load step reach the executor, as in the program.
void RunNow(SysExecEvent* ev) {
    std::unique_ptr<SysExecEvent> owned(ev);
    try {
        ev->InvokeEvent();
    } catch (Exception::BaseException&) {
    }
}

// Set by the resume that ends a load step which read the whole archive.
bool archiveLoaded = false;

void ArchiveSeams() {
    saveStateAppSeams = {};
    saveStateAppSeams.HasActiveMachine = [] { return true; };
    saveStateAppSeams.ResumeCore = [] { archiveLoaded = true; };
    saveStateAppSeams.PostEvent = RunNow;
    saveStateAppSeams.PostIdleEvent = RunNow;
}

void FeedStateArchive(const u8* data, size_t size) {
    Machine();
    ArchiveSeams();
    MachineAtRest();
    archiveLoaded = false;
    ExpectingClearErrors([&] {
        // The load lists the archive's members and reads those it knows.
        LoadStateFromArchive(Wide(InputFile("fuzz.jzq", data, size)));
        if (archiveLoaded) RunLoadedMachine();
    });
}

void SeedStateArchive(const std::string& folder) {
    Machine();
    ArchiveSeams();
    auto list = std::make_shared<StateMemberList>();
    StatesDownload(*list);
    // Main and IOP memory are stored as their first pages only: each input would otherwise
    // inflate 34 MB, a hundred times the rest of the load. They load as incomplete members.
    for (StateMemberRecord& record : list->records)
        if (record.name == L"eeMemory.bin" || record.name == L"iopMemory.bin")
            record.size = std::min<u32>(record.size, 0x1000);
    StatesZipToDisk(list, Wide(folder + "/machine.jzq"));
    States_WaitForPendingSaves();
}

// ---- disc image -----------------------------------------------------------------------------

// 2048-byte sectors of an opened image, as the disc source hands them on: the user data at
// byte 24 of the block buffer; a sector past the image fails.
class ImageSectorReader : public SectorReader {
public:
    explicit ImageSectorReader(isoFile& iso) : m_iso(iso) {}
    s32 GetBlockCount() const override { return s32(m_iso.blocks); }
    bool ReadSector(u8* buffer, u32 sector) override {
        if (sector >= m_iso.blocks) return false;
        u8 block[IsoSectorBufferSize] = {};
        m_iso.ReadBlockChecked(block, sector);
        std::memcpy(buffer, block + 24, IsoSectorSize);
        return true;
    }

private:
    isoFile& m_iso;
};

// Bounds of one input's walk: a crafted tree may loop back on itself or list files of
// gigabytes, and neither is a fault of the reader.
const u32 MaxWalkBlocks = 64;
const u32 MaxWalkDirectories = 32;
const u32 MaxWalkEntries = 300;
const u32 MaxWalkFileBytes = 64 * 1024;

bool IsSelfOrParent(const IsoDirectoryEntry& e) {
    return e.name.length() == 1 && (e.name[0] == wxChar(0) || e.name[0] == wxChar(1));
}

void ReadWhole(SectorReader& reader, const IsoDirectoryEntry& entry) {
    ExpectingClearErrors([&] {
        IsoFSFile file(reader, entry);
        u8 chunk[4096];
        u32 total = 0;
        while (total < MaxWalkFileBytes && !file.IsEof()) {
            const s32 n = file.Read(chunk, s32(sizeof(chunk)));
            if (n <= 0) break;
            total += u32(n);
        }
        // The line reader of the boot file, from the start again.
        file.Seek(0);
        file.ReadLine();
    });
}

void WalkTree(SectorReader& reader) {
    IsoFSDirectory root(reader);
    std::vector<IsoDirectoryEntry> pending;
    u32 entries = 0, directories = 1;
    auto visit = [&](const IsoFSDirectory& dir) {
        for (const IsoDirectoryEntry& e : dir.Entries()) {
            if (++entries > MaxWalkEntries) return;
            if (IsSelfOrParent(e)) continue;
            if (e.IsDir())
                pending.push_back(e);
            else
                ReadWhole(reader, e);
        }
    };
    visit(root);
    // Lookups by path, as the boot does.
    ExpectingClearErrors([&] { root.FindFile(L"cdrom0:\\SYSTEM.CNF;1"); });
    ExpectingClearErrors([&] { root.FindFile(L"SUB/INNER.TXT;1"); });
    while (!pending.empty() && entries <= MaxWalkEntries && directories < MaxWalkDirectories) {
        const IsoDirectoryEntry e = pending.back();
        pending.pop_back();
        ++directories;
        ExpectingClearErrors([&] {
            IsoFSDirectory dir(reader, e);
            visit(dir);
        });
    }
}

void FeedDiscImage(const u8* data, size_t size) {
    QuietConsole();
    const std::string path = InputFile("fuzz.iso", data, size);
    // Detection alone, as the image selector does, then the full open.
    ExpectingClearErrors([&] {
        isoFile probe;
        probe.TryOpen(Wide(path));
    });
    ExpectingClearErrors([&] {
        isoFile iso;
        iso.Open(Wide(path));
        u8 block[IsoSectorBufferSize];
        for (u32 s = 0; s < iso.blocks && s < MaxWalkBlocks; ++s)
            iso.ReadBlockChecked(block, s);
        if (iso.blocks > 0) iso.ReadBlockChecked(block, iso.blocks - 1);
        ImageSectorReader reader(iso);
        WalkTree(reader);
    });
    // The same file as the machine's disc: detection, the TOC, the layers and the boot file.
    ExpectingClearErrors([&] {
        cdvdSetIsoFilename(Wide(path));
        cdvdSelectSource(CdvdSource_Iso);
        if (cdvdOpenMedia()) {
            u8 toc[2048];
            CdvdActiveSource->getTOC(toc);
            s32 dualType;
            u32 layer1Start;
            CdvdActiveSource->getDualInfo(&dualType, &layer1Start);
            wxString elf;
            GetElfName(elf);
        }
    });
    cdvdCloseMedia();
}

// The seed disc: a volume descriptor and its terminator, a root directory holding two
// files and a subdirectory with one more, in 2048-byte sectors.
const u32 DiscRoot = 18, DiscSub = 19, DiscCnf = 20, DiscData = 21, DiscInner = 23,
          DiscSectors = 24;

void PutBoth32(u8* at, u32 value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = u8(value >> (8 * i));
        at[7 - i] = u8(value >> (8 * i));
    }
}

void PutBoth16(u8* at, u16 value) {
    at[0] = u8(value);
    at[1] = u8(value >> 8);
    at[2] = u8(value >> 8);
    at[3] = u8(value);
}

// A directory record at `at`; its length comes back.
u32 PutRecord(u8* at, u32 extent, u32 length, bool dir, const std::string& name) {
    const u32 recordLength = (33 + u32(name.size()) + 1) & ~1u;
    std::memset(at, 0, recordLength);
    at[0] = u8(recordLength);
    PutBoth32(at + 2, extent);
    PutBoth32(at + 10, length);
    const u8 date[7] = {126, 12, 27, 12, 0, 0, 0};
    std::memcpy(at + 18, date, sizeof(date));
    at[25] = dir ? 2 : 0;
    PutBoth16(at + 28, 1);
    at[32] = u8(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return recordLength;
}

const char DiscCnfText[] = "BOOT2 = cdrom0:\\SLUS_200.01;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
const u32 DiscDataLength = 3000;
const char DiscInnerText[] = "inner file\n";

// The seed disc; a SYSTEM.CNF longer than its sector gets extents of its own at the end.
std::vector<u8> DiscImage(const std::string& cnf = DiscCnfText) {
    const u32 cnfSectors =
        cnf.size() <= IsoSectorSize ? 0 : u32((cnf.size() + IsoSectorSize - 1) / IsoSectorSize);
    const u32 cnfExtent = cnfSectors ? DiscSectors : DiscCnf;
    const u32 sectors = DiscSectors + cnfSectors;
    std::vector<u8> image(size_t(sectors) * IsoSectorSize, 0);
    auto sector = [&](u32 s) { return &image[size_t(s) * IsoSectorSize]; };
    u8* pvd = sector(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "FUZZDISC", 8);
    PutBoth32(pvd + 80, sectors);
    PutBoth16(pvd + 120, 1);
    PutBoth16(pvd + 124, 1);
    PutBoth16(pvd + 128, u16(IsoSectorSize));
    PutRecord(pvd + 156, DiscRoot, IsoSectorSize, true, std::string(1, '\0'));
    pvd[881] = 1;
    u8* end = sector(17);
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;

    u8* root = sector(DiscRoot);
    u32 at = PutRecord(root, DiscRoot, IsoSectorSize, true, std::string(1, '\0'));
    at += PutRecord(root + at, DiscRoot, IsoSectorSize, true, std::string(1, '\1'));
    at += PutRecord(root + at, DiscData, DiscDataLength, false, "DATA.BIN;1");
    at += PutRecord(root + at, DiscSub, IsoSectorSize, true, "SUB");
    PutRecord(root + at, cnfExtent, u32(cnf.size()), false, "SYSTEM.CNF;1");
    u8* sub = sector(DiscSub);
    at = PutRecord(sub, DiscSub, IsoSectorSize, true, std::string(1, '\0'));
    at += PutRecord(sub + at, DiscRoot, IsoSectorSize, true, std::string(1, '\1'));
    PutRecord(sub + at, DiscInner, u32(std::strlen(DiscInnerText)), false, "INNER.TXT;1");

    std::memcpy(sector(cnfExtent), cnf.data(), cnf.size());
    for (u32 i = 0; i < DiscDataLength; ++i)
        sector(DiscData)[i] = u8(i * 7 + 3);
    std::memcpy(sector(DiscInner), DiscInnerText, std::strlen(DiscInnerText));
    return image;
}

// SYSTEM.CNF from the input, on the seed disc opened as the machine's disc.
void FeedSystemCnf(const u8* data, size_t size) {
    QuietConsole();
    const std::vector<u8> image = DiscImage(std::string(reinterpret_cast<const char*>(data), size));
    const std::string path = InputFile("fuzz-cnf.iso", image.data(), image.size());
    ExpectingClearErrors([&] {
        cdvdSetIsoFilename(Wide(path));
        cdvdSelectSource(CdvdSource_Iso);
        if (cdvdOpenMedia()) {
            wxString name;
            GetElfName(name);
        }
    });
    cdvdCloseMedia();
}

void PutLe32(std::vector<u8>& out, u32 value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

u8 Bcd(u32 value) {
    return u8(value / 10 * 16 + value % 10);
}

void SeedDiscImage(const std::string& folder) {
    const std::vector<u8> image = DiscImage();
    WriteFile(folder + "/plain.iso", image.data(), image.size());

    // An indexed dump of the sectors that hold anything, out of order, one of them twice.
    std::vector<u8> dump = {'B', 'D', 'V', '2'};
    PutLe32(dump, IsoSectorSize);
    PutLe32(dump, DiscSectors);
    PutLe32(dump, 24);
    const u32 order[] = {16,       17,           DiscSub,   DiscRoot, DiscCnf,
                         DiscData, DiscData + 1, DiscInner, DiscCnf};
    for (u32 s : order) {
        PutLe32(dump, s);
        dump.insert(dump.end(), image.begin() + size_t(s) * IsoSectorSize,
                    image.begin() + size_t(s + 1) * IsoSectorSize);
    }
    WriteFile(folder + "/dump.bdv2", dump.data(), dump.size());

    // Raw 2352-byte sectors: sync, the sector's address, mode 2, the user data at 24.
    std::vector<u8> raw(size_t(DiscSectors) * 2352, 0);
    for (u32 s = 0; s < DiscSectors; ++s) {
        u8* block = &raw[size_t(s) * 2352];
        std::memset(block + 1, 0xFF, 10);
        const u32 lsn = s + 150;
        block[12] = Bcd(lsn / 4500);
        block[13] = Bcd(lsn / 75 % 60);
        block[14] = Bcd(lsn % 75);
        block[15] = 2;
        std::memcpy(block + 24, &image[size_t(s) * IsoSectorSize], IsoSectorSize);
    }
    WriteFile(folder + "/raw2352.bin", raw.data(), raw.size());
}

} // namespace

const std::vector<Reader>& All() {
    static const std::vector<Reader> readers = {
        {"settings", FeedSettings, SeedSettings},
        {"bios", FeedBios, SeedBios},
        {"elf", FeedElf, SeedElf},
        {"systemcnf", FeedSystemCnf, SeedSystemCnf},
        {"cheats", FeedCheats, SeedCheats},
        {"gamedb", FeedGameDatabase, SeedGameDatabase},
        {"state", FeedStateStream, SeedStateStream},
        {"archive", FeedStateArchive, SeedStateArchive},
        {"disc", FeedDiscImage, SeedDiscImage},
    };
    return readers;
}

const Reader* Find(const std::string& name) {
    for (const Reader& r : All())
        if (name == r.name) return &r;
    return nullptr;
}

} // namespace FuzzReaders
