#include "FuzzReaders.h"

#include "EeEventSeams.h"
#include "EeReset.h"
#include "Gif.h"
#include "Gs.h"
#include "IopServices.h"
#include "Ipu.h"
#include "Mtgs.h"
#include "R5900.h"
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

// SYSTEM.CNF, served by the disc seam from the input.
class InputDiscFile : public DiscFile {
public:
    InputDiscFile(const u8* data, size_t size) : m_data(data), m_size(size) {}
    u64 GetSize() const override { return m_size; }
    bool IsEof() const override { return m_pos >= m_size; }
    std::string ReadLine() override {
        std::string line;
        while (m_pos < m_size) {
            const char c = char(m_data[m_pos++]);
            if (c == '\n') break;
            if (c == '\r') {
                if (m_pos < m_size && m_data[m_pos] == '\n') ++m_pos;
                break;
            }
            line += c;
        }
        return line;
    }
    u32 Read(void* dest, u32 bytes) override {
        const u32 n = u32(std::min<size_t>(bytes, m_size - m_pos));
        if (n) std::memcpy(dest, m_data + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    const u8* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

const u8* discData = nullptr;
size_t discSize = 0;

void FeedSystemCnf(const u8* data, size_t size) {
    QuietConsole();
    discData = data;
    discSize = size;
    iopServices.OpenDiscFile = [](const wxString&) -> std::unique_ptr<DiscFile> {
        return std::make_unique<InputDiscFile>(discData, discSize);
    };
    wxString name;
    GetElfName(name);
    iopServices.OpenDiscFile = nullptr;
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
        if (eeSeams.DmaEvent[bit]) eeSeams.DmaEvent[bit]();
    static const u8 quadword[16] = {};
    MtgsThread& gs = GetMtgs();
    gs.ReservePacket(RingCmd_GifPath3, 1);
    if (gifPathTransfer(GifPath3, quadword, 1) != 0) gs.CommitPacket();
    // 64 KB: more than the VU memories and the VIFs' buffers together.
    static const std::vector<u32> block(0x4000, 0);
    vif0TransferWords(block.data(), u32(block.size()), false);
    vif1TransferWords(block.data(), u32(block.size()), false);
    ipuResumeCommand();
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
    };
    return readers;
}

const Reader* Find(const std::string& name) {
    for (const Reader& r : All())
        if (name == r.name) return &r;
    return nullptr;
}

} // namespace FuzzReaders
