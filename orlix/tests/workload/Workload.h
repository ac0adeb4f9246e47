#pragma once

// The workload: one guest program pair run on the whole machine, as the application runs
// it, with outside oracles for every stage's results.
//
// What a stage engineer uses (these interfaces stay as they are):
// - Guest side (guest/*.s; list new files in CMakeLists.txt, one line each). reset.s sends
//   the EE to `ee_main` and the IOP (PRId 0x1F) to `iop_main`. ee_main calls every
//   `stage_<name>` with jal, in the order of its RUN_STAGE lines, interrupts masked; a stage
//   may clobber $at, $v0-$v1, $a0-$a3, $t0-$t9, HI/LO and the VU/COP2 state, keeps the
//   rest, writes its result block in its window and returns in $v0 the CRC-32 of that block
//   (tail-call `ee_crc32`). Equates and macros (an inline string printed, a DMA wait, fills,
//   copies, a DMA tag): guest/workload.inc. Routines (clobber only $v0-$v1, $a0-$a3,
//   $t0-$t9): `ee_crc32` ($a0 address, $a1 bytes; $v0 the CRC), `ee_copy_words` ($a0 from,
//   $a1 to, $a2 the end of the source), `ee_puts` ($a0 string), `ee_puthex` ($a0 word),
//   `ee_newline`,
//   `ee_checkpoint` ($a0 number: 0x500 + k in vif1, 0x800 + k in ipu, 0x900 + k in iop;
//   the test may hold the program there for a savestate: it then prints "hold <number>").
//   Interrupts: a stage writes its handler's address at MAIN_IRQ_HANDLER before it sets Status
//   IE/EIE/IM and INTC_MASK, and clears all of it (and the word) before it returns; the handler is
//   called with jalr from the interrupt vector, which saved $at, $v0-$t9, $ra and HI/LO; it must
//   clear its source and return with jr $ra. The entry keeps the COP0 Count it saw at
//   MAIN_IRQ_ENTRY_COUNT and clears Status IM7 before anything else. Every other exception prints
//   "ee exception <Cause> <EPC>" and resumes after the instruction. Damaged variants: `.ifdef
//   DAMAGE_<UNIT>` in the stage's source, and one `orlix_workload_variant(<unit>)` line in
//   CMakeLists.txt.
// - Test side: a header <Name>Stage.h with a function returning the stage's `Stage` record
//   (below), and one line for it in StageTable() (Stages.h). Expected bytes come
//   from outside sources (C++ arithmetic, zlib, ffmpeg, genisoimage, the card file), never
//   from the project's code. Test-time inputs go through `Inputs`: files for the disc (made
//   into an ISO by genisoimage) and ROM attachments at fixed ROM offsets.
// - The run: `Machine` builds a real core thread connected by SysConnectMachine, with the
//   project's plugins loaded by the plugin manager, the GS ring thread, the ISO as the disc
//   and memory card 1 a file in the run's folder, on the interpreters; `RunToEnd` goes from the
//   reset vector to the closing line and returns the console lines, the other log lines,
//   the GS plugin's record, EE RAM and the card file.
// - Savestates: one line per point in SavePoints() (WorkloadTests.cpp): the checkpoint, its
//   stage, and for a point inside a transfer the check (machine parked) that it is still in
//   flight. A checkpoint inside a transfer must hold the transfer itself (a stalled chain,
//   a full FIFO), or the transfer ends while the program waits.

#include "EeReset.h"
#include "EeSysServices.h"
#include "Memory.h"
#include "Mtgs.h"
#include "McdFile.h"
#include "CdvdAccess.h"
#include "Counters.h"
#include "FrameLimiter.h"
#include "R5900.h"
#include "System/Config.h"
#include "System/Plugins.h"
#include "System/SysCoreSeams.h"
#include "System/SysCoreThread.h"
#include "System/SysCpuProviders.h"
#include "System/SysHostMemory.h"
#include "System/States.h"
#include "System/TraceLog.h"

#include "GsRecord.h"
#include "HostTools.h"
#include "IsoImageSupport.h"
#include "PluginSupport.h"
#include "TestRom.h"

#include "Utilities/Console.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace Workload {

// ---- the guest's layout (as guest/workload.inc has it) ----
const u32 WindowMain = 0x00100000;
const u32 WindowCounters = 0x00400000;
const u32 WindowVif1 = 0x00500000;
const u32 WindowVif0 = 0x00600000;
const u32 WindowSpr = 0x00700000;
const u32 WindowIpu = 0x00800000;
const u32 WindowIop = 0x00900000;
const u32 WindowBytes = 0x00100000;

const u32 MainCrcs = WindowMain + 0x000;
const u32 MainIrqCount = WindowMain + 0x104;
const u32 MainExcCount = WindowMain + 0x108;
const u32 MainIrqEntryCount = WindowMain + 0x10C;
const u32 MainCheckpoint = WindowMain + 0x110;
const u32 MainRelease = WindowMain + 0x114;
const u32 CheckpointStart = 0x1000; // before the first stage

// ROM offsets of test-time inputs.
const u32 RomIpuStream = 0x00300000; // u32 byte length, the bytes from +0x10
const u32 RomHold = 0x003FF000;      // two words: checkpoints at which the program waits; 0: none

// Bound of every wait on the machine, in milliseconds; a run takes well under a second.
const int Bound = 120000;

inline u32 Crc32(const u8* data, size_t size, u32 crc = 0) {
    // zlib answers a null buffer with its initial value, not the running one.
    if (size == 0) return crc;
    return u32(crc32(crc, data, uInt(size)));
}
inline u32 Crc32(const std::vector<u8>& bytes, u32 crc = 0) {
    return Crc32(bytes.data(), bytes.size(), crc);
}
inline void PutWord(std::vector<u8>& bytes, size_t at, u32 value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, 0);
    std::memcpy(&bytes[at], &value, 4);
}
inline u32 GetWord(const std::vector<u8>& bytes, size_t at) {
    u32 value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
    return value;
}

// ---- inputs ----

// What a run reads from outside: the disc's files, the ROM's attachments and the card file.
// A stage adds its own before the run; the run makes the disc image from the folder.
struct Inputs {
    HostTools::TempDir dir;
    IsoImage::Tree disc{dir};
    std::map<u32, std::vector<u8>> rom; // ROM offset -> bytes written there
    std::string cardPath = dir / "Mcd001.ps2";
    std::string isoPath = dir / "disc.iso";

    void Attach(u32 romOffset, const std::vector<u8>& bytes) { rom[romOffset] = bytes; }
    // Makes the ISO from the disc folder (ISO 9660 level 2 names) once: the runs of one
    // test share it, as the image's dates differ from one making to the next; false when
    // genisoimage failed.
    bool MakeDisc() {
        if (m_discMade) return true;
        disc.AddText("WORKLOAD.TXT", "Orlix workload disc\n");
        m_discMade = disc.Make(isoPath, "-iso-level 2");
        return m_discMade;
    }
    // The 4 MB ROM image: the code at the reset vector, then the attachments.
    std::vector<u8> RomImage(const std::vector<u8>& code) const {
        std::vector<u8> image = TestRom::Image(code);
        for (const auto& a : rom) {
            if (a.first + a.second.size() > image.size()) {
                ADD_FAILURE() << "ROM attachment at " << a.first << " runs past the ROM";
                continue;
            }
            if (!a.second.empty()) std::memcpy(&image[a.first], a.second.data(), a.second.size());
        }
        return image;
    }
    // The ROM image of a run that waits at two checkpoints (0: none).
    std::vector<u8> RomImage(const std::vector<u8>& code, u32 hold0, u32 hold1) const {
        std::vector<u8> image = RomImage(code);
        std::memcpy(&image[RomHold], &hold0, 4);
        std::memcpy(&image[RomHold + 4], &hold1, 4);
        return image;
    }

private:
    bool m_discMade = false;
};

// The bytes a stage sends to the GS, per GIF path (PATH1, PATH2, PATH3), in order.
struct GsPaths {
    std::vector<u8> path[3];
};

struct Result;

// One stage of the workload, as the test checks it.
struct Stage {
    const char* name; // as in "stage <name> <crc>" and stage_<name>
    u32 window;       // its EE RAM window (physical)
    u32 resultOffset; // its result block in the window
    u32 resultBytes;
    // Adds its inputs (disc files, ROM attachments); null: none.
    void (*AddInputs)(Inputs& in);
    // Its expected result block, from outside sources; called after the run (the card file
    // is then on disk).
    std::vector<u8> (*Expected)(const Inputs& in);
    // What it sends to the GS; null: nothing.
    GsPaths (*Gs)(const Inputs& in);
    // Checks of what a run leaves beyond the exact block (values within bounds, log
    // lines); null: none. Runs after the block's check, with the run's inputs.
    void (*CheckRun)(const Inputs& in, const Result& r) = nullptr;
    // For a block that outside sources bound but do not fix to the byte (a decoded
    // picture): empty when the run's block passes, else what is wrong; the expected block
    // is then the run's own. Null: Expected fixes the block.
    std::string (*Check)(const Inputs& in, const std::vector<u8>& block) = nullptr;
};

// A damaged variant: the workload assembled with DAMAGE_<UNIT> defined (one
// orlix_workload_variant(<unit>) line in CMakeLists.txt), and what its run must show.
struct Variant {
    const char* unit;  // the variant's blob is "workload-<unit>"
    const char* stage; // the damaged stage; null: none (every stage must come out right)
    // A text that some line of the run (the guest's console or the machine's log) holds:
    // the unit's interrupt or log line for the fault.
    const char* faultText;
    // The damaged stage's result block where it is knowable; null: its line is not checked.
    std::vector<u8> (*Expected)(const Inputs& in);
    // The damaged stage's block where outside sources only bound it (as Stage::Check);
    // null: not checked.
    std::string (*Check)(const Inputs& in, const std::vector<u8>& block) = nullptr;
};

// ---- the guest program, assembled at build time ----

inline std::string BlobPath(const std::string& blob, const char* ext) {
    return std::string(ORLIX_WORKLOAD_DIR) + "/" + blob + ext;
}
// The ROM code of "workload" or of a damaged variant "workload-<unit>".
inline std::vector<u8> Code(const std::string& blob = "workload") {
    std::vector<u8> code;
    EXPECT_TRUE(HostTools::ReadFile(BlobPath(blob, ".bin"), code)) << BlobPath(blob, ".bin");
    return code;
}
// The address of a guest symbol; 0 when missing.
inline u32 Symbol(const std::string& name, const std::string& blob = "workload") {
    std::vector<u8> text;
    if (!HostTools::ReadFile(BlobPath(blob, ".sym"), text)) return 0;
    std::istringstream lines(std::string(text.begin(), text.end()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string addr, kind, sym;
        if (fields >> addr >> kind >> sym && sym == name)
            return u32(std::strtoull(addr.c_str(), nullptr, 16));
    }
    return 0;
}

// ---- the console ----

// The machine's console while a run is on: the raw text (the guest's SIO console) and the
// formatted lines (the units' messages, warnings and errors). Written by the core thread
// and the GS ring thread, read by the test thread: everything under one lock, and a
// condition that wakes waiters at every write.
class Console {
public:
    Console() : m_previous(GetInstalledConsoleWriter()) {
        Clear();
        InstallConsoleWriter(Table());
    }
    ~Console() { InstallConsoleWriter(m_previous); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    static void Clear() {
        std::lock_guard<std::mutex> lock(State().mutex);
        State().text.clear();
        State().log.clear();
        State().closed = false;
    }
    // The EE cycle and the host time at which the closing line was written; false before.
    static bool Closing(u32& cycle, std::chrono::steady_clock::time_point& time) {
        std::lock_guard<std::mutex> lock(State().mutex);
        cycle = State().closingCycle;
        time = State().closingTime;
        return State().closed;
    }
    // The guest's complete console lines so far.
    static std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(State().mutex);
        return Split(State().text);
    }
    static std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(State().mutex);
        return State().log;
    }
    // Waits (bounded) until a complete console line starts with one of the prefixes; the
    // index of the first prefix found, -1 when none came.
    static int WaitForLine(const std::vector<std::string>& prefixes, int boundMs = Bound) {
        std::unique_lock<std::mutex> lock(State().mutex);
        int found = -1;
        State().changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] {
            for (const std::string& line : Split(State().text))
                for (size_t k = 0; k < prefixes.size(); ++k)
                    if (line.compare(0, prefixes[k].size(), prefixes[k]) == 0) {
                        found = int(k);
                        return true;
                    }
            return false;
        });
        return found;
    }
    static bool WaitForLine(const std::string& prefix, int boundMs = Bound) {
        return WaitForLine(std::vector<std::string>{prefix}, boundMs) == 0;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        std::vector<std::string> log;
        bool closed = false;
        u32 closingCycle = 0;
        std::chrono::steady_clock::time_point closingTime;
    };
    static Shared& State() {
        static Shared s;
        return s;
    }
    static std::vector<std::string> Split(const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    static void Text(const wxString& t) {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            State().text += t.utf8_str().data();
            // The guest's text is written on the core thread as the line ends: the cycle and
            // the host time of the closing line are those of its store.
            if (!State().closed && State().text.find("workload done ") != std::string::npos &&
                State().text.back() == '\n') {
                State().closed = true;
                State().closingCycle = eeRegs.cycle;
                State().closingTime = std::chrono::steady_clock::now();
            }
        }
        State().changed.notify_all();
    }
    static void Line(const wxString& t) {
        {
            std::lock_guard<std::mutex> lock(State().mutex);
            State().log.push_back(t.utf8_str().data());
        }
        State().changed.notify_all();
    }
    static void Newline() { Line(wxString()); }
    static void Color(ConsoleColor) {}
    static void Title(const wxString&) {}
    static const ConsoleWriterTable& Table() {
        static const ConsoleWriterTable table = {Text, Line, Color, Line, Newline, Title, 0};
        return table;
    }

    ConsoleWriterTable m_previous;
};

// ---- the machine ----

// What a run leaves.
struct Result {
    bool finished = false;          // the closing line came
    std::vector<std::string> lines; // the guest's console lines
    std::vector<std::string> log;   // the machine's other lines
    OrlixGsRecord gs{};
    std::vector<u8> eeRam; // all of EE RAM at the end
    std::vector<u8> card;  // memory card 1's file after the plugins closed
    u64 eeCycles = 0;
    // From the end of the machine's reset to the closing line: EE cycles and host seconds.
    u32 programCycles = 0;
    double programSeconds = 0;
    std::chrono::steady_clock::time_point programStart, programEnd;

    // The bytes of an EE RAM range (physical).
    std::vector<u8> Ram(u32 addr, u32 bytes) const {
        if (size_t(addr) + bytes > eeRam.size()) return {};
        return std::vector<u8>(eeRam.begin() + addr, eeRam.begin() + addr + bytes);
    }
};

inline OrlixGsRecord GsRecord() {
    void* library = dlopen(OwnPlugin("GS").utf8_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        ADD_FAILURE() << "the GS plugin is not loaded";
        return OrlixGsRecord{};
    }
    auto get = reinterpret_cast<OrlixGsRecordFn>(dlsym(library, "OrlixGsGetRecord"));
    dlclose(library); // drops only the reference taken here
    return get ? *get() : OrlixGsRecord{};
}

// The core thread of the workload: the real one; its reset also notes the host time and the
// EE cycle at which it ended, where the program starts.
class CoreThread : public SysCoreThread {
public:
    ~CoreThread() override { Cancel(true); }

    std::atomic<u32> resetCycle{0};
    std::atomic<std::chrono::steady_clock::time_point> resetTime{};

protected:
    void DoCpuReset() override {
        SysCoreThread::DoCpuReset();
        resetCycle = eeRegs.cycle;
        resetTime = std::chrono::steady_clock::now();
    }
};

// One machine: memory reserved, CPU providers, the plugins loaded, the disc and the card in
// place, the core thread connected; the process holds one at a time. The settings, the
// seams it fills and the plugins go back as they were when it ends.
class Machine {
public:
    // Memory card 1 is `cardPath` (the inputs' card when empty); a missing file is made
    // blank when the plugins open.
    Machine(const std::vector<u8>& romImage, const Inputs& in, const std::string& cardPath = "")
        : m_config(EmuConfig), m_bios(romImage),
          m_cardPath(cardPath.empty() ? in.cardPath : cardPath) {
        Current() = this;
        EmuConfig.FastBoot = false;
        EmuConfig.EnablePatches = false;
        EmuConfig.EnableCheats = false;
        EmuConfig.MultitapPort0_Enabled = false;
        EmuConfig.MultitapPort1_Enabled = false;
        EmuConfig.Cpu.Recompiler.bitset = 0; // the interpreters
        EmuConfig.GS.FrameLimitEnable = false;
        // The drive's spin-up alone would be a third of a second of guest time.
        EmuConfig.Speedhacks.fastCDVD = true;
        SysConsole.eeConsole.Enabled = true;

        m_memory.ReserveAll();
        sysCoreSeams.GetVmMemory = [] { return &Current()->m_memory; };
        eeSysServices.ResetVmMemory = [] { Current()->m_memory.ResetAll(); };
        m_pack.reset(new SysCpuProviderPack);
        sysCpuProviders = m_pack.get();
        SysSelectCpuProviders(*m_pack);

        mcdAppSeams.GetMcdFilePath = [](uint index) {
            return index == 0 ? wxString::FromUTF8(Current()->m_cardPath.c_str()) : wxString();
        };
        mcdAppSeams.IsMcdEnabled = [](uint index) { return index == 0; };
        mcdAppSeams.McdCompressNTFS = [] { return false; };

        SysConnectMachine(&m_core);
        wxString files[PluginId_Count];
        for (int pid = 0; pid < PluginId_Count; ++pid)
            files[pid] = OwnPlugin(PluginKinds[pid].shortname);
        GetCorePlugins().Load(files);
        EXPECT_TRUE(GetCorePlugins().AllLoaded());

        // As in a process that starts: the first disc selection leaves the tray alone, and
        // the first vsync set-up computes (and logs) the video timing and the frame limit.
        cdvdSkipTrayOpen = true;
        eeCounters.vsyncInfo.frameRate = 0;
        frameLimiter = FrameLimiterState{};
        cdvdSetIsoFilename(wxString::FromUTF8(in.isoPath.c_str()));
        cdvdSelectSource(CdvdSource_Iso);
    }
    ~Machine() {
        m_core.Cancel(true);
        StatesConnectCoreThread(nullptr);
        GetCorePlugins().Shutdown();
        GetCorePlugins().Unload();
        cdvdCloseMedia();
        sysCpuProviders = nullptr;
        m_pack.reset();
        m_memory.ReleaseAll();
        sysCoreSeams.GetVmMemory = nullptr;
        eeSysServices.ResetVmMemory = nullptr;
        mcdAppSeams = {};
        EmuConfig = m_config;
        Current() = nullptr;
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    SysCoreThread& Core() { return m_core; }

    // Resumes the core thread: from the reset vector the first time.
    void Resume() { m_core.Resume(); }
    // Parks the core thread with the plugins open.
    void Pause() { m_core.Pause(); }

    // Reads an EE RAM word (physical address); the machine must be parked.
    static u32 RamWord(u32 addr) {
        u32 v;
        std::memcpy(&v, GuestMemory.eeMem + addr, 4);
        return v;
    }
    static void SetRamWord(u32 addr, u32 v) { std::memcpy(GuestMemory.eeMem + addr, &v, 4); }

    // Waits (bounded) until the program holds at the checkpoint (the ROM's hold words must
    // name it), then parks the machine; false when it did not come.
    bool HoldAt(u32 checkpoint) {
        char line[16];
        std::snprintf(line, sizeof(line), "hold %08x", checkpoint);
        // A program that ends without the hold does not keep the test waiting.
        if (Console::WaitForLine({line, "workload done "}) != 0) return false;
        m_core.Pause();
        return RamWord(MainCheckpoint) == checkpoint && RamWord(MainRelease) != checkpoint;
    }
    // Lets a program held at the checkpoint go on once resumed; the machine must be parked.
    static void Release(u32 checkpoint) { SetRamWord(MainRelease, checkpoint); }

    // The GS plugin's record once the ring has drained; the machine must be parked.
    static OrlixGsRecord DrainedGsRecord() {
        GetMtgs().WaitUntilIdle();
        return GsRecord();
    }

    // Waits for the closing line, parks the machine, lets the GS ring drain and collects the
    // run's results. With `close` the plugins are closed after it (the card file is then
    // complete); without, the machine stays paused with its plugins open.
    Result Finish(bool close = true) {
        Result r;
        r.finished = Console::WaitForLine("workload done ");
        u32 closingCycle = 0;
        std::chrono::steady_clock::time_point closingTime;
        if (Console::Closing(closingCycle, closingTime)) {
            r.programCycles = closingCycle - m_core.resetCycle.load();
            r.programStart = m_core.resetTime.load();
            r.programEnd = closingTime;
            r.programSeconds = std::chrono::duration<double>(r.programEnd - r.programStart).count();
        }
        m_core.Pause();
        r.gs = DrainedGsRecord();
        r.eeCycles = eeRegs.cycle;
        r.eeRam.assign(GuestMemory.eeMem, GuestMemory.eeMem + EeMemSize::MainRam);
        if (close) m_core.Suspend(true);
        HostTools::ReadFile(m_cardPath, r.card);
        r.lines = Console::Lines();
        r.log = Console::Log();
        return r;
    }

private:
    static Machine*& Current() {
        static Machine* machine = nullptr;
        return machine;
    }

    EmuCoreConfig m_config;
    TestRom::ScopedBios m_bios;
    std::string m_cardPath;
    SysHostMemory m_memory;
    std::unique_ptr<SysCpuProviderPack> m_pack;
    CoreThread m_core;
};

// Runs the guest code from reset to its closing line with the inputs (the disc made from
// them first), memory card 1 being `cardPath` (the inputs' card when empty).
inline Result RunToEnd(const std::vector<u8>& code, Inputs& in, const std::string& cardPath = "") {
    Console console;
    if (!in.MakeDisc()) {
        ADD_FAILURE() << "genisoimage failed";
        return Result{};
    }
    Machine machine(in.RomImage(code), in, cardPath);
    machine.Resume();
    return machine.Finish();
}

} // namespace Workload
