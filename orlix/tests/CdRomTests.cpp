// The PS1 CD-ROM controller on the real IOP memory map and event schedule: register
// scripts against a fake disc source, a genisoimage image through the ISO source, an
// R3000 program that reads a sector by DMA, the bounds of every copy, and the "cdrom"
// savestate block.

#include "CdRom.h"

#include "CdvdAccess.h"
#include "IopDma.h"
#include "IopHw.h"
#include "IopTestMachine.h"
#include "R5900.h"
#include "StateSectionSupport.h"

#include "CapturedConsole.h"
#include "HostTools.h"
#include "IsoImageSupport.h"
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- the fake disc: a pattern per sector ----

u8 Pattern(u32 sector, u32 i) {
    // The mask keeps bit 7 clear for whatever sector is asked for, so a sector above 127 cannot
    // look like the end of a file. FakeGetBuffer2 sets that bit itself for eofSector.
    if (i == 6) return u8(sector & 0x7F); // the submode byte: no end of file
    // The i >> 8 term breaks a repeat: 256 * 13 is a multiple of 256, so without it offsets 12 and
    // 268 would hold the same byte. With it sector 0 gives 156 at 12 and 157 at 268, and a copy
    // that is off by 256 bytes shows up.
    return u8(sector * 7 + i * 13 + (i >> 8));
}

// What the source callbacks answer and what they saw. The callbacks take no context argument, so
// the state lives in one global, which the fixture's Reset replaces before each script.
struct FakeDisc {
    std::map<u32, int> failures; // sector -> read-track failures left
    u32 busyAnswers = 0;         // buffer copies that answer -2 before the data
    bool busyForever = false;
    bool failTrackQueries = false;
    u32 eofSector = ~0u; // its submode byte has the end-of-file bit
    s32 blockBytes = 0;  // when set: the block size the source delivers
    u32 sector = ~0u;    // the last track read
    std::vector<u32> reads;
    u32 bufferCalls = 0;
};
FakeDisc disc;

// The sector is recorded before the failure is decided, so a script can check with Sector() which
// sector was tried even when the read fails. A failure entry counts down, so {1, 1} fails sector 1
// once and the retry succeeds.
s32 VOXA_CALLBACK FakeReadTrack(u32 sector, s32 mode) {
    EXPECT_EQ(CdvdMode_2340, mode);
    // The controller has to set the global block size before it asks for the track, because
    // FakeGetBuffer2 fills as many bytes as that global says.
    EXPECT_EQ(2340, cdvdLastReadBlockSize);
    disc.sector = sector;
    disc.reads.push_back(sector);
    auto f = disc.failures.find(sector);
    if (f != disc.failures.end() && f->second > 0) {
        --f->second;
        return -1;
    }
    return 0;
}

// Each call counts, including those answered with -2, so bufferCalls gives the number of tries.
// busyForever wins over busyAnswers, which runs down to zero and then lets the data through.
s32 VOXA_CALLBACK FakeGetBuffer2(u8* buffer) {
    ++disc.bufferCalls;
    if (disc.busyForever) return -2;
    if (disc.busyAnswers) {
        --disc.busyAnswers;
        return -2;
    }
    // The source changes the block size at delivery time, after the controller asked for 2340,
    // which is how a test gets a block larger than the sector buffer.
    if (disc.blockBytes) cdvdLastReadBlockSize = disc.blockBytes;
    for (s32 i = 0; i < cdvdLastReadBlockSize; ++i)
        buffer[i] = Pattern(disc.sector, u32(i));
    if (disc.sector == disc.eofSector) buffer[6] |= 0x80;
    return 0;
}

// Track numbers are plain binary here. The controller turns them into BCD, so last track 12 comes
// back from GetTN as 0x12.
s32 VOXA_CALLBACK FakeGetTN(CdvdTN* tn) {
    if (disc.failTrackQueries) return -1;
    tn->strack = 1;
    tn->etrack = 12;
    return 0;
}

// Track n starts at sector 1000 * n, which makes the expected GetTD times easy to work out by
// hand.
s32 VOXA_CALLBACK FakeGetTD(u8 track, CdvdTD* td) {
    if (disc.failTrackQueries) return -1;
    td->lsn = 1000u * track;
    td->type = CdvdTrack_Mode1;
    return 0;
}

// Entries not set here stay null, so the controller code under test must get by with these four
// calls.
CdvdSourceApi FakeApi() {
    CdvdSourceApi api = {};
    api.readTrack = FakeReadTrack;
    api.getBuffer2 = FakeGetBuffer2;
    api.getTN = FakeGetTN;
    api.getTD = FakeGetTD;
    return api;
}
const CdvdSourceApi fakeApi = FakeApi();

// ---- a recording Clear ----

struct ClearCall {
    u32 addr, words;
    // Needed so that whole vectors of calls can be compared with EXPECT_EQ, which checks the
    // number of calls, their order and their arguments together.
    bool operator==(const ClearCall& o) const { return addr == o.addr && words == o.words; }
};
std::vector<ClearCall> clears;
// Records and does nothing else. The tests use it to check that a DMA copy reports exactly the RAM
// it wrote, with addr as a physical address and the length in 32-bit words.
void RecordClear(u32 addr, u32 words) {
    clears.push_back({addr, words});
}
// A copy of the interpreter's table with one entry replaced, so programs still run as usual while
// Clear is observed.
IopCpuInterface RecordingCpu() {
    IopCpuInterface cpu = iopInterpreterCpu;
    cpu.Clear = RecordClear;
    return cpu;
}
const IopCpuInterface recordingCpu = RecordingCpu();

// ---- register scripts ----

const u32 CdromBase = 0x1F801800;
const u32 Ch3Madr = 0x1F8010B0, Ch3Bcr = 0x1F8010B4, Ch3Chcr = 0x1F8010B8;

enum class Op {
    Write,       // register a = b
    Read,        // register a reads b
    Run,         // the clock advances a cycles, then the event test
    Line,        // I_STAT bit 2 is a (then cleared)
    Due,         // event a falls due in b cycles
    Idle,        // event a is not scheduled
    Sector,      // the last track read was sector a
    PendingCode, // pendingCode is a
};
// The meaning of a and b depends on op, as listed above. Operands an operation does not use are 0.
struct Step {
    Op op;
    u32 a, b;
};
typedef std::vector<Step> Steps;

// The helpers return a list even for a single step, so that Join can mix them freely with longer
// sequences.
Steps W(u32 reg, u32 v) {
    return {{Op::Write, reg, v}};
}
Steps R(u32 reg, u32 v) {
    return {{Op::Read, reg, v}};
}
Steps Tick(u32 cycles) {
    return {{Op::Run, cycles, 0}};
}
Steps Line(bool raised) {
    return {{Op::Line, raised, 0}};
}
// In these scripts event 17 carries command replies and their continuations, and event 18 carries
// the sectors of a running read.
Steps Due(u32 event, u32 cycles) {
    return {{Op::Due, event, cycles}};
}
Steps Idle(u32 event) {
    return {{Op::Idle, event, 0}};
}
Steps Sector(u32 sector) {
    return {{Op::Sector, sector, 0}};
}
Steps PendingCode(u32 code) {
    return {{Op::PendingCode, code, 0}};
}
// Flattens the parts into one list, so the step number in a failure message counts single steps: a
// Cmd with three parameters takes up five of them.
Steps Join(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// Index 0 (which empties the parameter FIFO), the parameters, the command byte.
Steps Cmd(u8 code, std::vector<u8> params = {}) {
    // Index 0 is also needed for the command itself: with index 1 the command register stores the
    // byte and starts nothing.
    Steps s = W(0, 0);
    for (u8 p : params)
        s.push_back({Op::Write, 2, p});
    s.push_back({Op::Write, 1, code});
    return s;
}
// Clears the pending interrupt. A command with a second part gets that part scheduled by this
// write, so leaving out an Ack stalls the sequence. The index stays at 1 afterwards.
Steps Ack() {
    return Join({W(0, 1), W(3, 7)});
}
// The interrupt register with index 1: the type | 0xE0, or 0 with none.
Steps Irq(u8 type) {
    return Join({W(0, 1), R(3, type ? type | 0xE0u : 0)});
}
// Reading consumes the reply, so a script can check it once per interrupt. The last read must give
// 0, which catches a reply that is longer than expected.
Steps Resp(std::vector<u8> bytes) {
    Steps s = W(0, 1);
    for (u8 b : bytes)
        s.push_back({Op::Read, 1, b});
    s.push_back({Op::Read, 1, 0}); // nothing more
    return s;
}
Steps Text(const char* text) {
    return Resp(std::vector<u8>(text, text + std::strlen(text)));
}
// Makes the arrived sector readable through register 2 and channel 3. Before this request register
// 2 reads 0 and a channel 3 start is left hanging.
Steps DataRequest() {
    return Join({W(0, 0), W(3, 0x80)});
}
// Register 2 hands out the sector's bytes from `from` on.
Steps Data(u32 sector, u32 from, u32 count) {
    // `from` is the offset the controller is expected to be at already. Nothing here moves it, so
    // a wrong start offset shows as a mismatch on the first byte.
    Steps s;
    for (u32 i = 0; i < count; ++i)
        s.push_back({Op::Read, 2, Pattern(sector, from + i)});
    return s;
}
// A command answered once: the reply after 2048 cycles on the line, acknowledged.
Steps Done(u8 code, std::vector<u8> params = {}) {
    // The type of the interrupt is not checked, so this also serves for commands that answer with
    // 2. The reply is left unread.
    return Join({Cmd(code, params), Tick(2048), Line(true), Ack()});
}
// Set-up of a read from m:s:f (BCD) in the given mode up to its first sector request.
Steps StartRead(u8 m, u8 s, u8 f, u8 mode = 0) {
    // The order matters because Setloc stops a running read. The address maps to sector (m * 60 +
    // s) * 75 + f - 150, so 00:02:05 is sector 5. On return event 18 is scheduled and the first
    // sector has been asked of the source.
    return Join({Done(CdlSetmode, {mode}), Done(CdlSetloc, {m, s, f}), Done(CdlReadN)});
}

// The settings of FakeDisc that a script row may choose. The others, such as busyForever and
// blockBytes, are set by a test directly after Reset.
struct DiscSetup {
    std::map<u32, int> failures;
    u32 busyAnswers = 0;
    bool failTrackQueries = false;
    u32 eofSector = ~0u;
};

struct Script {
    const char* name;
    DiscSetup disc;
    Steps steps;
};

// Puts the controller on a test machine with the fake disc as its source and the recording CPU
// table. Tests drive it through the IOP memory map and look into cdromState where the registers do
// not show enough.
class CdromTest : public ::testing::Test {
protected:
    IopTestMachine machine;
    EeCpuInterface* savedEeCpu = nullptr;

    void SetUp() override {
        ASSERT_TRUE(machine.ok());
        // Saved because the tests of a source that is not ready put their own table in eeCpu.
        savedEeCpu = eeCpu;
        iopCpu = &recordingCpu;
        Reset();
    }
    void TearDown() override {
        CdvdActiveSource = &CdvdNoDiscApi;
        eeCpu = savedEeCpu;
    }
    // Starts the machine's hardware and the fake disc afresh. The recorded Clear calls are dropped
    // last, so a call made during the reset would not count towards a test.
    void Reset(const DiscSetup& setup = DiscSetup()) {
        iopHwReset();
        disc = FakeDisc();
        disc.failures = setup.failures;
        disc.busyAnswers = setup.busyAnswers;
        disc.failTrackQueries = setup.failTrackQueries;
        disc.eofSector = setup.eofSector;
        CdvdActiveSource = &fakeApi;
        clears.clear();
    }

    // Moves the clock in one jump and then tests the events once. An event that fell due inside
    // the jump runs at its end, and what it schedules counts from there.
    static void Advance(u32 cycles) {
        iopRegs.cycle += cycles;
        iopEventTest();
    }
    static u32 Remaining(u32 event) {
        // The elapsed cycles are an unsigned difference, which stays right when the cycle counter
        // wraps. An overdue event gives a very large number instead of a negative one.
        return u32(iopRegs.eventDelta[event] - s32(iopRegs.cycle - iopRegs.eventStart[event]));
    }
    static bool Scheduled(u32 event) { return iopRegs.eventPending & (1u << event); }

    // A failed assertion leaves this function but not the test that called it. In RunScripts that
    // means one broken script ends early and the next still runs.
    void RunSteps(const Steps& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            switch (s.op) {
            case Op::Write:
                iopMemStore8(CdromBase + s.a, u8(s.b));
                break;
            case Op::Read:
                // The load has side effects: registers 1 and 2 hand out their next byte, so each
                // Read step uses one up.
                ASSERT_EQ(s.b, iopMemLoad8(CdromBase + s.a)) << "register " << s.a;
                break;
            case Op::Run:
                Advance(s.a);
                break;
            case Op::Line: {
                // Goes to the register directly and clears bit 2 by hand, so a later Line(true)
                // proves that a new interrupt was raised and not that the old one was still there.
                u32& istat = iopHwReg32(IopHwAddr::IStat);
                ASSERT_EQ(s.a != 0, (istat & 4) != 0) << "I_STAT bit 2";
                istat &= ~4u;
                break;
            }
            case Op::Due:
                // The scheduled bit is checked first, since the remaining time of an event that is
                // not pending says nothing.
                ASSERT_TRUE(Scheduled(s.a)) << "event " << s.a;
                ASSERT_EQ(s.b, Remaining(s.a)) << "event " << s.a;
                break;
            case Op::Idle:
                ASSERT_FALSE(Scheduled(s.a)) << "event " << s.a;
                break;
            case Op::Sector:
                ASSERT_EQ(s.a, disc.sector);
                break;
            case Op::PendingCode:
                ASSERT_EQ(s.a, cdromState.pendingCode);
                break;
            }
        }
    }

    void RunScripts(const std::vector<Script>& scripts) {
        for (const Script& script : scripts) {
            SCOPED_TRACE(script.name);
            // A fresh reset per script keeps the rows independent, so they can be reordered, added
            // or removed freely.
            Reset(script.disc);
            RunSteps(script.steps);
        }
    }

    // A read started at 00:02:00 in `mode` with its first sector arrived and requested.
    void FirstSectorRequested(u8 mode = 0) {
        // The controller reads ahead: on return the buffer holds sector 0 while the source has
        // already been asked for sector 1. The read position is at 12, or at 0 when the mode has
        // bit 0x20.
        RunSteps(Join(
            {StartRead(0, 2, 0, mode), Tick(CdromSectorReadTime), Irq(1), Ack(), DataRequest()}));
    }
};

// ---- register scripts ----

TEST_F(CdromTest, EdgeCasesOfCommandsAndReads) {
    // The other status bytes below build on this: 0x22 while reading, 0x23 after a failed read and
    // 0x03 after a failed track query.
    const u8 idle = 0x02; // motor on
    // Numbers behind some rows: 00:03:10 is 3 * 75 + 10 - 150 = sector 85. GetlocP takes 2 from
    // the second without borrowing, so second 1 gives 0xFF and second 0 gives 0xFE with the minute
    // kept. A sector or command that meets an unacknowledged interrupt is put off by 2048 cycles
    // again and again; after the acknowledge the held Nop needs just an event test, hence Tick(0).
    // At the end of a file the controller queues Pause itself, and its first reply comes after
    // 2048 cycles, not the 0x40000 of a Pause written by a program.
    RunScripts({
        {"Setloc 00 02 00 then ReadN reads sector 0",
         {},
         Join({Cmd(CdlSetloc, {0x00, 0x02, 0x00}),
               R(0, 0x98),
               Due(17, 2048),
               Line(false),
               Tick(2047),
               Irq(0),
               Tick(1),
               Irq(3),
               Resp({idle}),
               Line(true),
               Ack(),
               Idle(17),
               Cmd(CdlReadN),
               PendingCode(0xFA),
               Tick(2048),
               Irq(3),
               Resp({idle}),
               Line(true),
               Sector(0),
               Due(18, CdromSectorReadTime),
               Ack(),
               Idle(17),
               Tick(CdromSectorReadTime),
               Irq(1),
               Resp({0x22}),
               Line(true),
               R(0, 0x59),
               Sector(1),
               Due(18, CdromSectorReadTime),
               DataRequest(),
               Data(0, 12, 24)})},
        {"zeros after a seek restore its target",
         {},
         Join({Done(CdlSetloc, {0x00, 0x03, 0x10}), Cmd(CdlSeekL), Tick(2048), Irq(3), Resp({idle}),
               Ack(), Due(17, 2048), Tick(2048), Irq(2), Resp({idle}), Ack(),
               Done(CdlSetloc, {0, 0, 0}), Done(CdlReadN), Sector(85)})},
        {"readMode 0x80 halves the sector time",
         {},
         Join({StartRead(0, 2, 0, 0x80), Due(18, CdromSectorReadTime / 2),
               Tick(CdromSectorReadTime / 2), Irq(1), Due(18, 20981)})},
        {"data from 12 with readMode 0x10",
         {},
         Join({StartRead(0, 2, 5, 0x10), Tick(CdromSectorReadTime), Ack(), DataRequest(),
               Data(5, 12, 8)})},
        {"data from 0 with readMode 0x20",
         {},
         Join({StartRead(0, 2, 5, 0x20), Tick(CdromSectorReadTime), Ack(), DataRequest(),
               Data(5, 0, 8)})},
        {"data from 0 with readMode 0x30",
         {},
         Join({StartRead(0, 2, 5, 0x30), Tick(CdromSectorReadTime), Ack(), DataRequest(),
               Data(5, 0, 8)})},
        {"no data before the request",
         {},
         Join({StartRead(0, 2, 5), Tick(CdromSectorReadTime), Ack(), R(2, 0), R(2, 0)})},
        {"GetlocP at 00:01:10 reports the relative second 0xFF",
         {},
         Join({StartRead(0x00, 0x01, 0x10), Cmd(CdlGetlocP), Tick(2048), Irq(3),
               Resp({1, 1, 0x00, 0xFF, 0x10, 0x00, 0x01, 0x10})})},
        {"GetlocP at 01:00:00 keeps the minute",
         {},
         Join({StartRead(0x01, 0x00, 0x00), Cmd(CdlGetlocP), Tick(2048),
               Resp({1, 1, 0x01, 0xFE, 0x00, 0x01, 0x00, 0x00})})},
        {"Test 0x20",
         {},
         Join({Cmd(CdlTest, {0x20}), Tick(2048), Irq(3), Resp({0x98, 0x06, 0x10, 0xC3})})},
        {"Test 0x22", {}, Join({Cmd(CdlTest, {0x22}), Tick(2048), Irq(3), Text("for Euro")})},
        {"Test 0x23", {}, Join({Cmd(CdlTest, {0x23}), Tick(2048), Irq(3), Text("CXD2940Q")})},
        {"Test 0x24", {}, Join({Cmd(CdlTest, {0x24}), Tick(2048), Irq(3), Text("CXD2940Q")})},
        {"Test 0x21 answers no bytes",
         {},
         Join({Cmd(CdlTest, {0x21}), Tick(2048), Irq(3), Line(true), Resp({})})},
        {"an acknowledge with nothing pending schedules nothing",
         {},
         Join({Cmd(CdlNop), Tick(2048), PendingCode(0xFF), Ack(), PendingCode(0), Idle(17), Ack(),
               PendingCode(0), Idle(17)})},
        {"irqMask 0x18 keeps completions off the line, not sectors",
         {},
         Join({W(0, 1), W(2, 0x18), Cmd(CdlSetloc, {0, 2, 0}), Tick(2048), Irq(3), Line(false),
               Ack(), Cmd(CdlReadN), Tick(2048), Irq(3), Line(false), Ack(),
               Tick(CdromSectorReadTime), Irq(1), Line(true)})},
        {"an unacknowledged sector waits in steps of 2048",
         {},
         Join({StartRead(0, 2, 0), Tick(CdromSectorReadTime), Irq(1), Line(true), Sector(1),
               Tick(CdromSectorReadTime), Line(false), Due(18, 2048), Tick(2048), Due(18, 2048),
               Line(false), Ack(), Tick(2048), Irq(1), Line(true), DataRequest(), Data(1, 12, 4),
               Sector(2)})},
        {"an unacknowledged sector holds a command in steps of 2048",
         {},
         Join({StartRead(0, 2, 0), Tick(CdromSectorReadTime - 1000), Cmd(CdlNop), Tick(1000),
               Irq(1), Tick(1048), Due(17, 2048), Tick(2048), Due(17, 2048), PendingCode(CdlNop),
               Ack(), Tick(0), Irq(3), Resp({0x22})})},
        {"a failed read is retried at the same sector",
         {{{1, 1}}, 0, false, ~0u},
         Join({StartRead(0, 2, 1), Sector(1), Tick(CdromSectorReadTime), Irq(5), Resp({0x23}),
               Line(false), Sector(1), Due(18, CdromSectorReadTime), R(0, 0x59), Ack(),
               Tick(CdromSectorReadTime), Irq(1), Line(true), DataRequest(), Data(1, 12, 16),
               Sector(2)})},
        {"a source not ready three times still delivers",
         {{}, 3, false, ~0u},
         Join({StartRead(0, 2, 4), Tick(CdromSectorReadTime), Irq(1), Ack(), DataRequest(),
               Data(4, 12, 8)})},
        {"the end-of-file pause",
         {{}, 0, false, 2},
         Join({StartRead(0, 2, 1, 0x02),
               Tick(CdromSectorReadTime),
               Irq(1),
               Line(true),
               Sector(2),
               Ack(),
               Tick(CdromSectorReadTime),
               Irq(1),
               Line(true),
               Idle(18),
               PendingCode(CdlPause),
               Sector(2),
               Ack(),
               Due(17, 2048),
               Tick(2048),
               Irq(3),
               Resp({0x22}),
               Ack(),
               Due(17, 2048),
               Tick(2048),
               Irq(2),
               Resp({0x02}),
               Idle(18)})},
        {"the end-of-file bit without readMode bit 1 reads on",
         {{}, 0, false, 2},
         Join({StartRead(0, 2, 2), Tick(CdromSectorReadTime), Irq(1), Ack(), Sector(3),
               Due(18, CdromSectorReadTime), PendingCode(0)})},
        {"GetTN failing",
         {{}, 0, true, ~0u},
         Join({Cmd(CdlGetTN), Tick(2048), Irq(5), Resp({0x03, 0, 0}), Line(true)})},
        {"GetTD failing",
         {{}, 0, true, ~0u},
         Join({Cmd(CdlGetTD, {0x02}), Tick(2048), Irq(5), Resp({0x03, 0, 0, 0})})},
    });
}

// Three shapes of answer appear: a single 3, a single 2 (Stop, Forward, Backward, Standby), or a 3
// whose acknowledge schedules a final 2. In the last shape pendingCode holds the continuation,
// such as 0x36 for SeekP, and nothing more arrives until the program acknowledges the first reply.
TEST_F(CdromTest, EveryCommandAnswersWithItsTypeAndContinuation) {
    const u8 idle = 0x02;
    // GetTD worked through: track 2 starts at 2000, and 2000 + 150 = 2150 frames is 00:28:50,
    // returned as frame, second, minute in BCD. Its parameter is BCD too, so 0x10 asks for track
    // 10: 10150 frames, or 02:15:25. After Setmode 0xA2, Getmode also shows the filter values 1
    // and 1 that hold until a Setfilter.
    RunScripts({
        {"Sync", {}, Join({Cmd(CdlSync), Tick(2048), Irq(3), Resp({idle}), Ack(), Idle(17)})},
        {"Nop keeps the status", {}, Join({Cmd(CdlNop), Tick(2048), Irq(3), Resp({0})})},
        {"Mute", {}, Join({Cmd(CdlMute), Tick(2048), Irq(3), Resp({idle})})},
        {"Demute", {}, Join({Cmd(CdlDemute), Tick(2048), Irq(3), Resp({idle})})},
        {"Setfilter",
         {},
         Join({Done(CdlSetfilter, {3, 4}), Cmd(CdlGetmode), Tick(2048), Irq(3),
               Resp({idle, 0, 3, 4, 0, 0})})},
        {"Setmode and Getmode",
         {},
         Join({Done(CdlSetmode, {0xA2}), Cmd(CdlGetmode), Tick(2048), Irq(3),
               Resp({idle, 0xA2, 1, 1, 0, 0})})},
        {"Play answers, then plays",
         {},
         Join({Cmd(CdlPlay), Tick(2048), Irq(3), Resp({0}), Ack(), Cmd(CdlNop), Tick(2048),
               Resp({0x82})})},
        {"Stop ends audio",
         {},
         Join({Done(CdlPlay), Cmd(CdlStop), Tick(2048), Irq(2), Resp({0x00})})},
        {"Forward", {}, Join({Cmd(CdlForward), Tick(2048), Irq(2), Resp({idle})})},
        {"Backward", {}, Join({Cmd(CdlBackward), Tick(2048), Irq(2), Resp({idle})})},
        {"Standby", {}, Join({Cmd(CdlStandby), Tick(2048), Irq(2), Resp({idle})})},
        {"Pause waits 262144, then completes after the acknowledge",
         {},
         Join({StartRead(0, 2, 0), Idle(17), Cmd(CdlPause), Idle(18), Due(17, 0x40000),
               Tick(0x40000), Irq(3), Resp({idle}), Idle(17), Ack(), Due(17, 2048), Tick(2048),
               Irq(2), Resp({idle}), Ack(), Idle(17)})},
        {"Pause clears the reading bit",
         {},
         Join({StartRead(0, 2, 0), Tick(CdromSectorReadTime), Ack(), Cmd(CdlPause), Tick(0x40000),
               Resp({0x22}), Ack(), Tick(2048), Irq(2), Resp({0x02})})},
        {"Init answers 2, then 2 again",
         {},
         Join({Done(CdlPlay), Cmd(CdlInit), Tick(2048), Irq(3), Resp({2}), Ack(), Due(17, 2048),
               Tick(2048), Irq(2), Resp({2})})},
        {"SeekL",
         {},
         Join({Cmd(CdlSeekL), Tick(2048), Irq(3), Resp({idle}), Ack(), Tick(2048), Irq(2),
               Resp({idle})})},
        {"SeekP",
         {},
         Join({Cmd(CdlSeekP), Tick(2048), Irq(3), Resp({idle}), Ack(), PendingCode(0x36),
               Tick(2048), Irq(2), Resp({idle})})},
        {"ReadToc",
         {},
         Join({Cmd(CDlReadToc), Tick(2048), Irq(3), Resp({idle}), Ack(), PendingCode(0x3E),
               Tick(2048), Irq(2), Resp({idle})})},
        {"ID answers with its tag after the acknowledge",
         {},
         Join({Cmd(CdlID), Tick(2048), Irq(3), Resp({idle}), Ack(), PendingCode(0x3A), Tick(2048),
               Irq(2), Resp({0x00, 0x80, 0x00, 0x00, 'O', 'R', 'L', 'X'})})},
        {"Reset", {}, Join({Done(CdlPlay), Cmd(CdlReset), Tick(2048), Irq(3), Resp({2})})},
        {"GetTN", {}, Join({Cmd(CdlGetTN), Tick(2048), Irq(3), Resp({idle, 0x01, 0x12})})},
        {"GetTD from start + 150",
         {},
         Join({Cmd(CdlGetTD, {0x02}), Tick(2048), Irq(3), Resp({idle, 0x50, 0x28, 0x00}), Ack(),
               Cmd(CdlGetTD, {0x10}), Tick(2048), Resp({idle, 0x25, 0x15, 0x02})})},
        {"GetlocL gives the sector's first eight bytes",
         {},
         Join({StartRead(0, 2, 9), Tick(CdromSectorReadTime), Ack(), Cmd(CdlGetlocL), Tick(2048),
               Irq(3),
               Resp({Pattern(9, 0), Pattern(9, 1), Pattern(9, 2), Pattern(9, 3), Pattern(9, 4),
                     Pattern(9, 5), Pattern(9, 6), Pattern(9, 7)})})},
        {"ReadS reads as ReadN",
         {},
         Join({Done(CdlSetloc, {0, 2, 7}), Done(CdlReadS), Tick(CdromSectorReadTime), Irq(1),
               Sector(8)})},
        {"Setloc stops a read",
         {},
         Join({StartRead(0, 2, 0), Due(18, CdromSectorReadTime), Cmd(CdlSetloc, {0, 2, 0}),
               Idle(18)})},
    });
}

TEST_F(CdromTest, CodesWithoutAHandlerAreIgnored) {
    // 0xFA is in the list because the controller uses it internally as the continuation of ReadN.
    // Written by a program it must not start that continuation.
    for (u32 code : {0x12u, 0x17u, 0x18u, 0x1Du, 0x1Fu, 0x20u, 0x80u, 0xFAu, 0xFFu}) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code);
        Reset();
        // Register 0 stays at 0x18, where an accepted command makes it 0x98. The 4096 cycles are
        // twice the usual reply delay, so a late answer would be seen as well.
        RunSteps(Join({Cmd(u8(code)), R(0, 0x18), Idle(17), Tick(4096), Irq(0), Line(false),
                       PendingCode(0)}));
    }
    // With index 1 the command register takes the byte and runs nothing.
    Reset();
    // The byte is kept in the command field, yet event 17 stays unscheduled, so storing and
    // running a command are separate steps.
    RunSteps(Join({W(0, 1), W(1, CdlNop), Idle(17)}));
    EXPECT_EQ(CdlNop, cdromState.command);
}

TEST_F(CdromTest, StatusAndFifoRegisters) {
    // The low bits of register 0 follow the index, hence 0x18 and then 0x19. Register 2 takes a
    // parameter with index 0 but the interrupt mask with index 1.
    RunSteps(Join({R(0, 0x18), W(0, 1), R(0, 0x19), W(2, 0x1F)}));
    EXPECT_EQ(0x1F, cdromState.irqMask);
    // Nine parameters: the ninth is dropped.
    RunSteps(W(0, 0));
    for (u8 p = 1; p <= 9; ++p)
        RunSteps(W(2, p));
    EXPECT_EQ(8, cdromState.paramCount);
    // The eighth slot still holds the eighth value, so the extra parameter neither replaced it nor
    // was written behind the array.
    EXPECT_EQ(8, cdromState.params[7]);
    // Parameter register 7 with index 1 empties both FIFOs and the index.
    RunSteps(Join({Done(CdlNop), W(0, 1), W(2, 7)}));
    EXPECT_EQ(0, cdromState.paramCount);
    EXPECT_EQ(0, cdromState.resultReady);
    EXPECT_EQ(0, cdromState.indexStatus);
    // The interrupt register with index 0 reads 0xFF while an interrupt is pending.
    RunSteps(Join({Cmd(CdlNop), Tick(2048), W(0, 0), R(3, 0xFF), W(0, 1), R(3, 0xE3)}));
}

TEST_F(CdromTest, TheLineInterruptsTheIop) {
    // Bit 2 is the controller's line in I_MASK as in I_STAT. The mask, the master enable in I_CTRL
    // and the CPU's own status register all have to let it through.
    iopHwReg32(IopHwAddr::IMask) = 4;
    iopHwReg32(IopHwAddr::ICtrl) = 1;
    iopRegs.cp0[IopCop0::Sr] = 0x401; // interrupts on, line 2 unmasked
    // A marker: no instruction runs in this test, so the program counter can change only by the
    // exception that the event test takes.
    iopRegs.pc = 0x80010000;
    RunSteps(Join({Cmd(CdlNop), Tick(2047)}));
    EXPECT_EQ(0x80010000u, iopRegs.pc);
    RunSteps(Tick(1));
    // The general exception vector, reached at exactly cycle 2048. Bits 2 to 6 of Cause hold the
    // exception code, and 0 there means an interrupt.
    EXPECT_EQ(0x80000080u, iopRegs.pc);
    EXPECT_EQ(0u, iopRegs.cp0[IopCop0::Cause] & 0x7C) << "an interrupt exception";
}

// ---- the data: register 2 and channel 3 ----

// Channel 3 enabled (DPCR bit 15) with its interrupt (DICR bit 19), started by a CHCR
// store through the IOP memory map.
void StartChannel3(u32 madr, u32 bcr, u32 chcr = 0x11000000) {
    iopHwReg32(IopDmaAddr::Dpcr) |= 0x8000;
    iopHwReg32(IopDmaAddr::Dicr) |= 1u << 19;
    // Address and length are put in place directly and must be there first, because the CHCR store
    // below is what starts the transfer.
    iopHwReg32(Ch3Madr) = madr;
    iopHwReg32(Ch3Bcr) = bcr;
    iopMemStore32(Ch3Chcr, chcr);
}
// Both signs are needed: the busy bit (24) has dropped and the channel's interrupt flag in DICR
// (24 + 3 = 27) is up. A start that is ignored leaves the busy bit set.
bool Channel3Ended() {
    return !(iopHwReg32(Ch3Chcr) & (1u << 24)) && (iopHwReg32(IopDmaAddr::Dicr) & (1u << 27));
}
// The sector buffer after sector s arrived: 2340 bytes from the header on, then zeros.
u8 Buffered(u32 sector, u32 at) {
    // The buffer is 2352 bytes and a source block 2340, so the last 12 bytes are expected to be
    // zero.
    return at < 2340 ? Pattern(sector, at) : 0;
}

TEST_F(CdromTest, TheDataRegisterAndChannel3HandOutTheSameBytes) {
    struct Case {
        u8 mode;
        u32 from;
    };
    for (const Case c : {Case{0x00, 12}, Case{0x20, 0}}) {
        SCOPED_TRACE(testing::Message() << "readMode 0x" << std::hex << u32(c.mode));
        // 2340 bytes from offset 12 or 2352 from offset 0. Both divide by 4, into 585 and 588
        // words, so the DMA can fetch exactly the same range.
        const u32 size = CdromSectorBufferSize - c.from;
        Reset();
        FirstSectorRequested(c.mode);
        std::vector<u8> byRegister(size);
        for (u8& b : byRegister)
            b = iopMemLoad8(CdromBase + 2);

        // The register reads used the sector up, so the whole sequence is run again from a reset
        // before the channel gets its turn.
        Reset();
        FirstSectorRequested(c.mode);
        // An address in the 0x80000000 segment. The bytes must land at physical 0x10000, and Clear
        // must be given the physical address as well.
        StartChannel3(0x80010000, size / 4);
        EXPECT_TRUE(Channel3Ended());
        const u8* ram = iopRamPointer(0x10000);
        EXPECT_EQ(byRegister, std::vector<u8>(ram, ram + size));
        // Compares against the pattern too, since two paths that were wrong in the same way would
        // still agree with each other.
        for (u32 i = 0; i < size; ++i)
            ASSERT_EQ(Buffered(0, c.from + i), byRegister[i]) << "byte " << i;
        EXPECT_EQ((std::vector<ClearCall>{{0x10000, size / 4}}), clears);
        EXPECT_EQ(0u, iopMemLoad8(CdromBase + 2)) << "the channel took the whole sector";
    }
}

TEST_F(CdromTest, Channel3StartsThatCopyNothing) {
    // Before a sector has arrived and been requested nothing happens: the channel stays busy.
    RunSteps(StartRead(0, 2, 0));
    // The sector has arrived here but has not been requested, so arrival alone does not make the
    // data available to the channel.
    RunSteps(Tick(CdromSectorReadTime));
    StartChannel3(0x10000, 16);
    EXPECT_TRUE(iopHwReg32(Ch3Chcr) & (1u << 24));
    EXPECT_TRUE(clears.empty());
    // 0x41000200 does nothing either; any other CHCR completes at once without a copy.
    RunSteps(Join({Ack(), DataRequest()}));
    StartChannel3(0x10000, 16, 0x41000200);
    EXPECT_TRUE(iopHwReg32(Ch3Chcr) & (1u << 24));
    StartChannel3(0x10000, 16, 0x01000201);
    EXPECT_TRUE(Channel3Ended());
    EXPECT_TRUE(clears.empty());
    // Still at the start of the data: neither the ignored start nor the one that completed without
    // a copy used up any bytes.
    EXPECT_EQ(12u, cdromState.sectorReadPos);
}

// ---- bounds ----

TEST_F(CdromTest, Channel3CopiesOnlyWhatIsLeftAndStaysInsideRam) {
    u8* ram = iopRamPointer(0);
    u8* afterRam = ram + IopRamSize; // the expansion area of the same reserve
    FirstSectorRequested();
    // Guard areas on both sides of the destination: 0x100 bytes just below it and 0x100 bytes just
    // after the end of RAM. A copy that starts too low or runs too far changes one of them.
    std::memset(ram + 0x1FFE00, 0xCC, 0x100);
    std::memset(afterRam, 0xDD, 0x100);

    // 0xFFFF words asked for at 0x100 bytes before the end of RAM: 0x100 bytes come.
    StartChannel3(0x801FFF00, 0xFFFF);
    EXPECT_TRUE(Channel3Ended());
    for (u32 i = 0; i < 0x100; ++i)
        ASSERT_EQ(Buffered(0, 12 + i), ram[0x1FFF00 + i]) << "byte " << i;
    for (u32 i = 0; i < 0x100; ++i) {
        ASSERT_EQ(0xCC, ram[0x1FFE00 + i]) << "before the destination, byte " << i;
        ASSERT_EQ(0xDD, afterRam[i]) << "after the end of RAM, byte " << i;
    }
    // 0x100 bytes are 0x40 words. The report covers what was copied and not the 0xFFFF words that
    // were asked for.
    EXPECT_EQ((std::vector<ClearCall>{{0x1FFF00, 0x40}}), clears);
    // The position moves by the bytes delivered, to 268, so the part cut off at the end of RAM is
    // still there for the next start.
    EXPECT_EQ(12u + 0x100, cdromState.sectorReadPos);

    // The next start gets what is left of the sector and nothing beyond it.
    clears.clear();
    // 2352 - 268 = 2084 bytes, or 521 words. The fill below reaches 0x100 bytes further so that an
    // overrun can be seen.
    const u32 left = CdromSectorBufferSize - (12 + 0x100);
    std::memset(ram + 0x10000, 0xEE, left + 0x100);
    StartChannel3(0x10000, 0xFFFF);
    for (u32 i = 0; i < left; ++i)
        ASSERT_EQ(Buffered(0, 12 + 0x100 + i), ram[0x10000 + i]) << "byte " << i;
    for (u32 i = left; i < left + 0x100; ++i)
        ASSERT_EQ(0xEE, ram[0x10000 + i]) << "past what was left, byte " << i;
    EXPECT_EQ((std::vector<ClearCall>{{0x10000, left / 4}}), clears);
    // The position stops exactly at the buffer size, the highest value it may have and the highest
    // the savestate loader accepts.
    EXPECT_EQ(CdromSectorBufferSize, cdromState.sectorReadPos);

    // With nothing left the channel still completes, writing and clearing nothing.
    clears.clear();
    StartChannel3(0x10000, 0xFFFF);
    EXPECT_TRUE(Channel3Ended());
    EXPECT_TRUE(clears.empty());
    EXPECT_EQ(0xEE, ram[0x10000 + left]);
}

TEST_F(CdromTest, DataReadsPastTheEndOfTheBufferGiveZero) {
    FirstSectorRequested();
    // The first 2340 reads return the buffer from 12 to its end and the other 660 must give 0. For
    // those the expression uses index 2340, where Buffered is 0.
    for (u32 i = 0; i < 3000; ++i)
        ASSERT_EQ(Buffered(0, 12 + i < CdromSectorBufferSize ? 12 + i : 2340),
                  iopMemLoad8(CdromBase + 2))
            << "read " << i;
    // Reads past the end do not move the position any further, so however many a program makes, it
    // stays valid as an index and in a savestate.
    EXPECT_EQ(CdromSectorBufferSize, cdromState.sectorReadPos);
}

TEST_F(CdromTest, TheSectorBufferTakesAtMostItsSize) {
    // A source that delivers 2368-byte blocks (as the drive's audio mode reads them).
    disc.blockBytes = 2368;
    FirstSectorRequested(0x20);
    // All 2352 bytes carry the pattern here, with no zero tail as after a 2340-byte block. The 16
    // bytes that do not fit are dropped.
    for (u32 i = 0; i < CdromSectorBufferSize; ++i)
        ASSERT_EQ(Pattern(0, i), cdromState.sectorBuffer[i]) << "byte " << i;
    // These fields must keep their values, since the surplus bytes of the block may not spill out
    // of the buffer into the rest of the state.
    EXPECT_EQ(0, cdromState.reserved2359);
    EXPECT_EQ(0u, cdromState.sectorReadPos);
    // 00:02:01 is the address of sector 1, the one asked for as soon as sector 0 had arrived.
    const u8 next[3] = {0x00, 0x02, 0x01};
    EXPECT_EQ(0, std::memcmp(next, cdromState.lastReadPos, 3));

    // The accessor itself, both ways.
    std::vector<u8> big(2368, 0xAB);
    // An arbitrary value that shows the store leaves the read position alone. Setting it is up to
    // the caller.
    cdromState.sectorReadPos = 77;
    EXPECT_EQ(CdromSectorBufferSize, cdromSectorBufferStore(big.data(), u32(big.size())));
    EXPECT_EQ(0, cdromState.reserved2359);
    EXPECT_EQ(77u, cdromState.sectorReadPos);
    std::vector<u8> out(400, 0x11);
    // 2352 - 2000 = 352 bytes are available. The other 48 of the 400 asked for are zeroed, so the
    // caller never sees the old 0x11 bytes.
    EXPECT_EQ(352u, cdromSectorBufferLoad(out.data(), 2000, u32(out.size())));
    EXPECT_EQ(std::vector<u8>(352, 0xAB), std::vector<u8>(out.begin(), out.begin() + 352));
    EXPECT_EQ(std::vector<u8>(48, 0), std::vector<u8>(out.begin() + 352, out.end()));
    // 0xFFFFFFF0 + 400 wraps around to 384 in 32 bits, so a bounds check on the sum would let this
    // through. The offset itself has to be compared with the size.
    EXPECT_EQ(0u, cdromSectorBufferLoad(out.data(), 0xFFFFFFF0, u32(out.size())));
    EXPECT_EQ(std::vector<u8>(400, 0), out);
    std::vector<u8> small(100, 0x5A);
    // A short block clears the rest of the buffer. Otherwise the 0xAB bytes of the earlier store
    // would remain from byte 100 on.
    EXPECT_EQ(100u, cdromSectorBufferStore(small.data(), u32(small.size())));
    EXPECT_EQ(0x5A, cdromState.sectorBuffer[99]);
    EXPECT_EQ(0, cdromState.sectorBuffer[100]);
    EXPECT_EQ(0, cdromState.sectorBuffer[CdromSectorBufferSize - 1]);
}

// ---- a source that is not ready ----

int checksLeft = -1; // checks before the stop request; -1 never
u32 checks = 0;
// With checksLeft at 2 the first two calls return and the third throws. The throw leaves the
// counter at -1, so later calls do not throw again.
void CountingCheck() {
    ++checks;
    if (checksLeft >= 0 && checksLeft-- == 0) throw Exception::ExitCpuExecute();
}
EeCpuInterface CheckingCpu() {
    EeCpuInterface cpu = eeInterpreterInterface;
    cpu.CheckExecutionState = CountingCheck;
    return cpu;
}
// Not const, unlike the IOP table above, because eeCpu is a pointer to a table that may be
// changed.
EeCpuInterface checkingCpu = CheckingCpu();

TEST_F(CdromTest, ASourceStuckNotReadyLeavesOnAStopRequest) {
    eeCpu = &checkingCpu;
    checks = 0;
    checksLeft = 2;
    RunSteps(StartRead(0, 2, 0));
    // Set after the read has started: the track request itself succeeds, and it is the copy of the
    // buffer that never becomes ready.
    disc.busyForever = true;
    EXPECT_THROW(Advance(CdromSectorReadTime), Exception::ExitCpuExecute);
    // Each try at the buffer is followed by one check, so the third check, which throws, comes
    // after exactly three tries.
    EXPECT_EQ(3u, checks);
    EXPECT_EQ(3u, disc.bufferCalls);
    // The exception passes through the event dispatcher, which must not be left marked as running.
    EXPECT_FALSE(iopEventDispatchActive);
    // After the resume the same sector is fetched again.
    checksLeft = -1;
    disc.busyForever = false;
    // The interrupted fetch left event 18 due again in 2048 cycles and raised no interrupt. Sector
    // 0 then arrives complete, and the read goes on with sector 1 as usual.
    RunSteps(Join({Due(18, 2048), Irq(0), Tick(2048), Irq(1), Line(true), Ack(), DataRequest(),
                   Data(0, 12, 16), Sector(1)}));
}

TEST_F(CdromTest, ASourceStuckNotReadyFailsTheReadAfterTheBound) {
    eeCpu = &checkingCpu;
    checks = 0;
    checksLeft = -1;
    RunSteps(StartRead(0, 2, 0));
    disc.busyForever = true;
    // Has to exist before the clock advances, so that it catches the message of the failing read.
    CapturedConsole console;
    Advance(CdromSectorReadTime);
    EXPECT_EQ(CdromSourceBusyTries, disc.bufferCalls);
    // The check sits between two tries. The last try gives up without another one, which makes it
    // one less than the number of tries.
    EXPECT_EQ(CdromSourceBusyTries - 1, checks);
    // One error line for the whole wait, however many tries it took.
    EXPECT_EQ(1u, console.Lines().size());
    EXPECT_TRUE(console.AllErrors());
    // The failure path: error state, zeroed buffer, the same sector again.
    RunSteps(Join({Irq(5), Resp({0x23}), Line(false), Sector(0), Due(18, CdromSectorReadTime)}));
    EXPECT_EQ(
        std::vector<u8>(CdromSectorBufferSize, 0),
        std::vector<u8>(cdromState.sectorBuffer, cdromState.sectorBuffer + CdromSectorBufferSize));
}

// ---- the savestate block ----

TEST_F(CdromTest, TheBlockRoundTripsByteForByte) {
    EXPECT_EQ(sizeof(CdromState), SaveStateSectionLayout(StateSection_Cdrom).fixedBytes);
    FirstSectorRequested();
    // Moves the read position from 12 to 112, so the saved block holds a position in the middle of
    // a sector.
    for (u32 i = 0; i < 100; ++i)
        iopMemLoad8(CdromBase + 2);
    // Leaves a filter that differs from the default and a Nop still waiting for its reply, so the
    // block is saved with a command in flight.
    RunSteps(Join({Done(CdlSetfilter, {5, 6}), Cmd(CdlNop)}));
    const std::vector<u8> saved = SaveSection(cdromFreeze);
    ASSERT_EQ(sizeof(CdromState), saved.size());
    // The block is the plain bytes of the struct. Moving or resizing a field of CdromState
    // therefore changes the savestate format.
    EXPECT_EQ(0, std::memcmp(saved.data(), &cdromState, sizeof(CdromState)));

    // A copy of the block at another host address loads to the same state.
    std::unique_ptr<CdromState> copy(new CdromState(cdromState));
    const u8* raw = reinterpret_cast<const u8*>(copy.get());
    for (const std::vector<u8>& bytes : {saved, std::vector<u8>(raw, raw + sizeof(CdromState))}) {
        // Clears the state first, so that what is compared afterwards can only have come from the
        // block.
        cdromReset();
        LoadSection(cdromFreeze, bytes);
        EXPECT_EQ(saved, SaveSection(cdromFreeze));
        const u32 pos = cdromState.sectorReadPos;
        EXPECT_EQ(112u, pos);
        EXPECT_EQ(Pattern(0, 112), iopMemLoad8(CdromBase + 2));
        // The register read above moved the position on by one, so it is put back to the loaded
        // value.
        cdromState.sectorReadPos = pos;
    }
}

TEST_F(CdromTest, HostileBlocksAreRefused) {
    const std::vector<u8> good = SaveSection(cdromFreeze);
    struct Row {
        const char* what;
        size_t offset;
        u32 value;
        u32 width;
        bool accepted;
    };
    // The offsets are written as numbers on purpose of the layout they pin: a field that moves
    // makes these rows fail. The limits include the end value: position 2352 and count 8 mean used
    // up or full, and one more is refused.
    const Row rows[] = {
        {"sectorReadPos at the end", 2360, 2352, 4, true},
        {"sectorReadPos past the end", 2360, 2353, 4, false},
        {"sectorReadPos far away", 2360, 0x80000000, 4, false},
        {"resultPos 8", 2387, 8, 1, true},
        {"resultPos 9", 2387, 9, 1, false},
        {"resultCount 9", 2386, 9, 1, false},
        {"paramCount 8", 2385, 8, 1, true},
        {"paramCount 9", 2385, 9, 1, false},
        {"paramPos 255", 2384, 255, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<u8> block = good;
        // Copies the low bytes of the value, which for a width of 1 relies on a little-endian
        // host.
        std::memcpy(&block[row.offset], &row.value, row.width);
        cdromReset();
        // A marker that a refused block must leave in place, which shows that the fields are
        // checked before anything is copied into the live state.
        cdromState.command = 0x5A;
        if (row.accepted) {
            LoadSection(cdromFreeze, block);
            // Saving gives the same bytes again, so an accepted limit value is taken as it is and
            // not adjusted.
            EXPECT_EQ(block, SaveSection(cdromFreeze));
        } else {
            EXPECT_THROW(LoadSection(cdromFreeze, block), Exception::SaveStateLoadError);
            EXPECT_EQ(0x5A, cdromState.command) << "nothing of the block was taken";
        }
    }
    // Response bytes ready with the position at the end of the FIFO: the read gives 0, not
    // the byte after the FIFO, and the position stays inside it, so the next save loads.
    std::vector<u8> block = good;
    block[offsetof(CdromState, resultReady)] = 1;
    block[offsetof(CdromState, resultCount)] = 8;
    block[offsetof(CdromState, resultPos)] = 8;
    block[offsetof(CdromState, paramPos)] = 5;
    LoadSection(cdromFreeze, block);
    RunSteps(Join({W(0, 1), R(1, 0), R(1, 0)}));
    EXPECT_EQ(8, cdromState.resultPos);
    EXPECT_NO_THROW(LoadSection(cdromFreeze, SaveSection(cdromFreeze)));

    // A block cut short is the stream's to refuse.
    cdromState.command = 0x5A;
    // Just the last byte is missing, the smallest cut there is. The marker shows that the live
    // state is not half overwritten in that case either.
    EXPECT_THROW(LoadSection(cdromFreeze, std::vector<u8>(good.begin(), good.end() - 1)),
                 Exception::SaveStateLoadError);
    EXPECT_EQ(0x5A, cdromState.command);
}

// ---- a real disc image ----

class CdromImageTest : public CdromTest {
protected:
    HostTools::TempDir dir;
    std::vector<unsigned char> image;
    CapturedConsole console; // the source selection's tray line

    void SetUp() override {
        CdromTest::SetUp();
        // An assertion that fails in the base SetUp returns only from there, so this stops the
        // rest from running on a machine that is not set up.
        if (HasFatalFailure()) return;
        if (!HostTools::Require("genisoimage")) return;
        ASSERT_TRUE(dir.ok());
        std::string path;
        ASSERT_TRUE(IsoImage::OneFileImage(dir, "DATA.BIN", 20000, path, image));
        // The file name has to be known before the ISO source is selected. The image is then
        // opened by an explicit call, which TearDown matches with close.
        cdvdSetIsoFilename(wxString::FromUTF8(path.c_str()));
        cdvdSelectSource(CdvdSource_Iso);
        ASSERT_EQ(0, CdvdIsoApi.open(path.c_str()));
    }
    // Undone in reverse order: the image is closed and the source deselected before the base class
    // restores its part.
    void TearDown() override {
        CdvdIsoApi.close();
        cdvdSelectSource(CdvdSource_NoDisc);
        CdromTest::TearDown();
    }
};

TEST_F(CdromImageTest, SectorSixteenReadAtTwoSixteenHoldsTheVolumeDescriptor) {
    // Frame 0x16 is BCD, so 00:02:16 is sector 16. GetlocL then returns that address, the mode
    // byte 2 and four zero bytes of the subheader, which the controller gets from the source
    // although the image holds plain 2048-byte sectors.
    Steps steps = Join({Done(CdlSetmode, {0}), Done(CdlSetloc, {0x00, 0x02, 0x16}), Done(CdlReadN),
                        Tick(CdromSectorReadTime), Irq(1), Ack(), Cmd(CdlGetlocL), Tick(2048),
                        Resp({0x00, 0x02, 0x16, 0x02, 0, 0, 0, 0}), Ack(), DataRequest()});
    // From here on reads go to the image and not to the fake disc. It has to be set before the
    // steps run, since Setloc and ReadN are among them.
    CdvdActiveSource = &CdvdIsoApi;
    RunSteps(steps);
    // User data starts at 12, behind 4 header and 8 subheader bytes. The literal is split because
    // C++ would otherwise read the C, D and digits after \x01 as more hex digits of the same
    // escape.
    EXPECT_EQ(0, std::memcmp(cdromState.sectorBuffer + 12,
                             "\x01"
                             "CD001",
                             6));
    std::vector<u8> data(2048);
    for (u8& b : data)
        b = iopMemLoad8(CdromBase + 2);
    EXPECT_EQ(0, std::memcmp(data.data(),
                             "\x01"
                             "CD001",
                             6));
    // The image file has 2048 bytes per sector, so sector 16 lies at offset 32768.
    EXPECT_EQ(std::vector<u8>(image.begin() + 16 * 2048, image.begin() + 17 * 2048), data);
}

// An IOP program: CdlSetloc and CdlReadN by register, each answer waited for on I_STAT
// bit 2 and acknowledged, the data requested and taken by channel 3.
const char ReadSectorProgram[] = R"(
    .set noreorder
    lui     $8, 0x1f80
    sb      $0, 0x1800($8)      # index 0
    sb      $0, 0x1802($8)      # CdlSetloc 00:02:16
    li      $9, 0x02
    sb      $9, 0x1802($8)
    li      $9, 0x16
    sb      $9, 0x1802($8)
    li      $9, 0x02
    sb      $9, 0x1801($8)
    bal     wait_ack
    nop
    sb      $0, 0x1800($8)      # CdlReadN
    li      $9, 0x06
    sb      $9, 0x1801($8)
    bal     wait_ack            # its first reply
    nop
    bal     wait_ack            # the sector
    nop
    sb      $0, 0x1800($8)      # data request
    li      $9, 0x80
    sb      $9, 0x1803($8)
    lw      $9, 0x10f0($8)      # DPCR: channel 3
    nop
    ori     $9, $9, 0x8000
    sw      $9, 0x10f0($8)
    lui     $9, 0x0008          # DICR: channel 3's interrupt
    sw      $9, 0x10f4($8)
    lui     $9, 0x0002          # MADR 0x20000
    sw      $9, 0x10b0($8)
    li      $9, 0x00010200      # BCR: 512 words
    sw      $9, 0x10b4($8)
    lui     $9, 0x1100          # CHCR: start
    sw      $9, 0x10b8($8)
    syscall
    nop
wait_ack:
    lw      $10, 0x1070($8)     # I_STAT bit 2
    nop
    andi    $10, $10, 4
    beqz    $10, wait_ack
    nop
    li      $10, -5
    sw      $10, 0x1070($8)
    li      $10, 1              # index 1, acknowledge
    sb      $10, 0x1800($8)
    li      $10, 7
    sb      $10, 0x1803($8)
    jr      $31
    nop
)";

// Runs the whole path as guest code. The program waits three times, for the replies to Setloc and
// ReadN and for the sector, and each time clears I_STAT bit 2 by storing -5, which is ~4. Then it
// requests the data and starts channel 3 itself, so here the DMA registers are written by guest
// stores and not by StartChannel3.
TEST_F(CdromImageTest, AnIopProgramReadsASectorByChannel3) {
    if (!HostTools::Require("mipsel-linux-gnu-as")) return;
    // The size leaves out the terminating zero of the string, which is not part of the source
    // text.
    ASSERT_TRUE(
        HostTools::WriteFile(dir / "read.S", ReadSectorProgram, sizeof(ReadSectorProgram) - 1));
    // Takes the bare .text bytes without linking. That works because the program reaches wait_ack
    // through PC-relative branches and has no absolute addresses that would need fixing up.
    ASSERT_TRUE(HostTools::RunAll(
        {"mipsel-linux-gnu-as -march=r3000 -EL -o " + dir / "read.o" + " " + dir / "read.S",
         "mipsel-linux-gnu-objcopy -O binary -j .text " + dir / "read.o" + " " +
             dir / "read.bin"}));
    std::vector<unsigned char> code;
    ASSERT_TRUE(HostTools::ReadFile(dir / "read.bin", code));
    // Physical 0x1000 is the same memory as 0x80001000, where the program counter is set below.
    std::memcpy(iopRamPointer(0x1000), code.data(), code.size());
    CdvdActiveSource = &CdvdIsoApi;
    iopRegs.pc = 0x80001000;
    // The syscall at the end of the program marks success. The limit ends a run in which an
    // awaited interrupt never comes and the loop in wait_ack would spin forever.
    ASSERT_TRUE(IopTestMachine::RunToSyscall(1000000)) << "pc " << std::hex << iopRegs.pc;
    EXPECT_TRUE(Channel3Ended());
    const u8* ram = iopRamPointer(0x20000);
    // 512 words are 2048 bytes. With read mode 0 the channel starts at the user data, so RAM must
    // match the image sector with no header in front.
    EXPECT_EQ(std::vector<u8>(image.begin() + 16 * 2048, image.begin() + 17 * 2048),
              std::vector<u8>(ram, ram + 2048));
    EXPECT_EQ((std::vector<ClearCall>{{0x20000, 512}}), clears);
}

} // namespace
