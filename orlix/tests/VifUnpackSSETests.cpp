// The unpack routine generator: the instruction sequences of every format against the
// host's disassembler, every generated routine run against the C++ model on each SIMD host
// the generator tells apart, the masked store against the mask tables, the bound check of
// the code reserve and the report for formats without elements.

#include "VifUnpackSseSupport.h"

#include "VifUnpackSSE.h"

#include "emitter/CodeBuffer.h"

#include "Utilities/Assertions.h"
#include "Utilities/PageFaultSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

using namespace VifUnpackSse;

namespace {

// Mask tables as the MODE 0 loops build them from MASK, ROW and COL.
struct alignas(16) MaskTables {
    // Each array holds four rows of four lanes, so row r starts at element 4 * r. The 16-byte
    // alignment matters because the masked store reads these rows as memory operands of pand and
    // por, which fault on an unaligned address.
    u32 data[16], protect[16], fill[16];

    // Takes two bits of the mask per lane, lowest first: 0 passes the unpacked data, 1 fills from
    // ROW by column, 2 fills from COL by row and 3 keeps the old value. A low byte of 0x1B gives
    // the lanes of row 0 the fields 3, 2, 1, 0: lane 0 is protected, lane 1 gets col[0], lane 2
    // gets row[2] and lane 3 takes data.
    void Build(u32 mask, const u32 row[4], const u32 col[4]) {
        for (int i = 0; i < 16; ++i) {
            const u32 m = (mask >> (2 * i)) & 3;
            data[i] = m == 0 ? ~0u : 0;
            protect[i] = m == 3 ? ~0u : 0;
            fill[i] = m == 1 ? row[i % 4] : m == 2 ? col[i / 4] : 0;
        }
    }
    // The masked store embeds these addresses as absolute operands, so the object has to stay in
    // place for as long as routines generated from it are run. Its contents may change between
    // runs.
    VifUnpackMaskTableRefs Refs() const { return {data, protect, fill}; }
};

// Emits one complete routine for row 0 and returns its disassembly. The SIMD host must already be
// selected by the caller, since it decides which instructions come out. The buffer is static and
// is overwritten by the next call.
std::string RoutineText(int format, bool usn, bool masked, const VifUnpackMaskTableRefs& masks) {
    static u8 scratch[512];
    // The emitter writes through this global pointer and advances it, so after xRet its distance
    // from scratch is the length of the code.
    CodeWritePtr = scratch;
    VifUnpackInterpEmitter emitter(usn, masked, 0, masks);
    emitter.xUnpack(format);
    emitter.EmitStore();
    xRet();
    return Join(DisassembleX86(scratch, CodeWritePtr - scratch));
}

struct SequenceCase {
    int format;
    bool sse41, usn;
    const char* expansion; // then "movaps [ecx],xmm0; ret"
};

// The four fields of 5, 5, 5 and 1 bits are moved one after another to the top of the low byte,
// and the last pair of shifts clears everything above that byte. 0x8421 becomes 8, 8, 8, 0x80.
// Without blendps, movss, movsd and shufps merge the lanes; movss overwrites lane 0 of the working
// copy, so later fields are taken from its upper lanes.
const char* const V4_5Sse2 =
    "movss xmm1,[edx]; pshufd xmm1,xmm1,0x0; pslld xmm1,0x3; movaps xmm0,xmm1; "
    "psrld xmm1,0x8; pslld xmm1,0x3; movss xmm1,xmm0; movsd xmm0,xmm1; "
    "psrld xmm1,0x8; pslld xmm1,0x3; movhlps xmm1,xmm0; shufps xmm0,xmm1,0x64; "
    "psrld xmm1,0x8; pslld xmm1,0x7; shufps xmm1,xmm0,0x23; shufps xmm0,xmm1,0x24; "
    "pslld xmm0,0x18; psrld xmm0,0x18";
// Same shifts as the SSE2 text, but blendps puts each field straight into its lane: 0x2 selects
// lane 1, 0x4 lane 2 and 0x8 lane 3.
const char* const V4_5Sse41 =
    "movss xmm1,[edx]; pshufd xmm1,xmm1,0x0; pslld xmm1,0x3; movaps xmm0,xmm1; "
    "psrld xmm1,0x8; pslld xmm1,0x3; blendps xmm0,xmm1,0x2; "
    "psrld xmm1,0x8; pslld xmm1,0x3; blendps xmm0,xmm1,0x4; "
    "psrld xmm1,0x8; pslld xmm1,0x7; blendps xmm0,xmm1,0x8; "
    "pslld xmm0,0x18; psrld xmm0,0x18";

const SequenceCase Sequences[] = {
    {0, false, false, "movss xmm1,[edx]; pshufd xmm0,xmm1,0x0"},
    {0, true, false, "movss xmm1,[edx]; pshufd xmm0,xmm1,0x0"},
    {1, false, false,
     "movss xmm1,[edx]; punpcklwd xmm1,xmm1; psrad xmm1,0x10; pshufd xmm0,xmm1,0x0"},
    {1, false, true,
     "movss xmm1,[edx]; punpcklwd xmm1,xmm1; psrld xmm1,0x10; pshufd xmm0,xmm1,0x0"},
    {1, true, false, "pmovsxwd xmm1,[edx]; pshufd xmm0,xmm1,0x0"},
    {1, true, true, "pmovzxwd xmm1,[edx]; pshufd xmm0,xmm1,0x0"},
    {2, false, false,
     "movss xmm1,[edx]; punpcklbw xmm1,xmm1; punpcklwd xmm1,xmm1; psrad xmm1,0x18; "
     "pshufd xmm0,xmm1,0x0"},
    {2, true, true, "pmovzxbd xmm1,[edx]; pshufd xmm0,xmm1,0x0"},
    {4, false, false, "movups xmm0,[edx]; movlhps xmm0,xmm0"},
    {4, true, false, "movups xmm0,[edx]; movlhps xmm0,xmm0"},
    {5, false, false,
     "movss xmm0,[edx]; punpcklwd xmm0,xmm0; psrad xmm0,0x10; pshufd xmm0,xmm0,0x44"},
    {5, true, false, "pmovsxwd xmm0,[edx]; pshufd xmm0,xmm0,0x44"},
    {6, false, true,
     "movss xmm0,[edx]; punpcklbw xmm0,xmm0; punpcklwd xmm0,xmm0; psrld xmm0,0x18; "
     "pshufd xmm0,xmm0,0x44"},
    {6, true, false, "pmovsxbd xmm0,[edx]; pshufd xmm0,xmm0,0x44"},
    {8, false, false, "movups xmm0,[edx]"},
    {12, true, false, "movups xmm0,[edx]"},
    {9, false, false, "movups xmm0,[edx]; punpcklwd xmm0,xmm0; psrad xmm0,0x10"},
    {13, false, true, "movups xmm0,[edx]; punpcklwd xmm0,xmm0; psrld xmm0,0x10"},
    {13, true, false, "pmovsxwd xmm0,[edx]"},
    {10, false, false,
     "movss xmm0,[edx]; punpcklbw xmm0,xmm0; punpcklwd xmm0,xmm0; psrad xmm0,0x18"},
    {14, true, true, "pmovzxbd xmm0,[edx]"},
    {15, false, false, V4_5Sse2},
    {15, true, true, V4_5Sse41},
};

TEST(VifUnpackSSE, FormatSequencesDisassemble) {
    MaskTables tables{};
    for (const SequenceCase& c : Sequences) {
        // Has to be in force before RoutineText constructs its emitter, and lasts until the end of
        // this iteration.
        ScopedSimdHost host({c.sse41, true, ""});
        EXPECT_EQ(std::string(c.expansion) + "; movaps [ecx],xmm0; ret",
                  RoutineText(c.format, c.usn, false, tables.Refs()))
            << "format " << c.format << (c.sse41 ? " SSE4.1" : " SSE2") << " usn " << c.usn;
    }
}

TEST(VifUnpackSSE, MaskedStoreUsesTheTablesOfItsRow) {
    MaskTables tables{};
    char expected[256];
    for (int row : {0, 2, 3, 7}) {
        static u8 scratch[256];
        CodeWritePtr = scratch;
        VifUnpackInterpEmitter emitter(false, true, row, tables.Refs());
        emitter.EmitStore();
        // Rows past 3 use the tables of row 3. Row 7 would otherwise address element 28 of arrays
        // that have 16.
        const int r = std::min(row, 3);
        // The store computes (new & data) | fill | (old & protect), reading the old quadword
        // before it is overwritten. The operands are printed as 32-bit absolute addresses, hence
        // the casts.
        snprintf(expected, sizeof(expected),
                 "movaps xmm2,[ecx]; pand xmm0,ds:0x%x; pand xmm2,ds:0x%x; por xmm0,ds:0x%x; "
                 "por xmm0,xmm2; movaps [ecx],xmm0",
                 (u32)(uptr)&tables.data[4 * r], (u32)(uptr)&tables.protect[4 * r],
                 (u32)(uptr)&tables.fill[4 * r]);
        EXPECT_EQ(expected, Join(DisassembleX86(scratch, CodeWritePtr - scratch))) << row;
    }
}

// Generates all 256 routines for one host into an executable buffer.
class GeneratedRoutines {
public:
    // The pretended host applies just while the code is generated. The routines run later on the
    // real processor, which must therefore support the instructions chosen for that host.
    GeneratedRoutines(const SimdHost& host, const VifUnpackMaskTableRefs& masks) : m_code(0x10000) {
        ScopedSimdHost scope(host);
        CodeWritePtr = m_code.GetPtr();
        bytes = vifUnpackSSEGenerateInto(masks, table, m_code.GetPtr() + m_code.GetSize());
    }
    // The entries point into m_code, so they may be called only while this object is alive.
    VifUnpackRoutine table[256];
    uptr bytes;

private:
    xCodeBuffer m_code;
};

TEST(VifUnpackSSE, TableHoldsEveryFormatButTheThreeWithoutElements) {
    MaskTables tables{};
    for (const SimdHost& host : SimdHosts) {
        GeneratedRoutines routines(host, tables.Refs());
        int nulls = 0;
        for (u32 i = 0; i < 256; ++i) {
            // The two low bits of an index are the row and the next four the format; the remaining
            // two select signedness and masking.
            const u32 format = (i / 4) % 16;
            const bool none = format == 3 || format == 7 || format == 11;
            EXPECT_EQ(none, routines.table[i] == nullptr) << host.name << " entry " << i;
            nulls += routines.table[i] == nullptr;
            // Hosts without SSSE3 must get every routine on a 16-byte boundary; for the others no
            // alignment is demanded.
            if (routines.table[i] && !host.ssse3) {
                EXPECT_EQ(0u, (uptr)routines.table[i] & 15) << host.name << " entry " << i;
            }
        }
        // Three formats times four rows, two signedness settings and two mask settings make 48
        // empty entries, leaving 208 routines.
        EXPECT_EQ(48, nulls);
        EXPECT_LT(routines.bytes, 0x10000u) << host.name;
    }
}

// Every routine once per host on random elements, old quadwords, MASK, ROW and COL.
TEST(VifUnpackSSE, RoutinesMatchTheModelOnEveryHost) {
    // The fixed seed makes a failing case reproducible.
    std::mt19937 rng(33);
    MaskTables tables{};
    for (const SimdHost& host : SimdHosts) {
        GeneratedRoutines routines(host, tables.Refs());
        for (int trial = 0; trial < 24; ++trial) {
            u32 row[4], col[4];
            for (int i = 0; i < 4; ++i) {
                row[i] = rng();
                col[i] = rng();
            }
            // The first four masks apply a single choice to all lanes: data, protect, ROW, then
            // COL. 0x1BE4E41B has bytes 0x1B and 0xE4, each containing all four fields, so every
            // row mixes all the choices.
            const u32 mask = trial == 0   ? 0
                             : trial == 1 ? 0xFFFFFFFF
                             : trial == 2 ? 0x55555555
                             : trial == 3 ? 0xAAAAAAAA
                             : trial == 4 ? 0x1BE4E41B
                                          : rng();
            // Rebuilding in place after generation works because the routines read the tables
            // through their addresses at run time.
            tables.Build(mask, row, col);
            for (int usn = 0; usn < 2; ++usn)
                for (int m = 0; m < 2; ++m)
                    for (int format : Formats)
                        for (u32 r = 0; r < 4; ++r) {
                            // The movups loads fetch 16 bytes even where the format uses fewer, so
                            // the source must be longer than its elements.
                            alignas(16) u8 data[32];
                            alignas(16) u32 dest[4], expected[4];
                            for (u8& b : data)
                                b = (u8)rng();
                            // Protected lanes must keep their old value, so the destination starts
                            // out random and the model gets an identical copy.
                            for (u32& d : dest)
                                d = rng();
                            std::memcpy(expected, dest, 16);
                            // Shifting by 8 * r brings the four mask fields of row r down to the
                            // lowest byte, so 0x1BE4E41B gives 0xE4 there for row 1.
                            UnpackShape shape{format, usn != 0, m != 0, 0,
                                              1,      1,        1,      mask >> (8 * r)};
                            u32 rowCopy[4] = {row[0], row[1], row[2], row[3]};
                            // Build fills a whole row from col[r], so all four slots hold that
                            // value and it doesn't matter which one the model reads.
                            u32 colOfRow[4] = {col[r], col[r], col[r], col[r]};
                            ReferenceUnpack(shape, data, (u8*)expected, rowCopy, colOfRow);
                            routines.table[vifUnpackSseIndex(usn, m, format, r)](dest, data);
                            // Stops at the first mismatch, as one wrong routine would otherwise
                            // report again in many trials.
                            ASSERT_EQ(0, std::memcmp(expected, dest, 16))
                                << host.name << " format " << format << " usn " << usn << " M " << m
                                << " row " << r << " mask " << std::hex << mask;
                        }
        }
    }
}

struct EdgeValue {
    int format;
    bool usn;
    u8 bytes[4];
    u32 expected[4];
};

TEST(VifUnpackSSE, EdgeValuesOnEveryHost) {
    // The bytes are little-endian. 0x80 tells sign from zero extension, and 0x34 0x12 0xdc 0xfe
    // are the halfwords 0x1234 and 0xfedc. For format 15, 0xffff gives the largest value of each
    // field, and the case with 0xff in bytes 2 and 3 proves that the upper halfword, loaded along
    // with the lower, does not leak into the result.
    const EdgeValue cases[] = {
        {2, false, {0x80}, {0xffffff80, 0xffffff80, 0xffffff80, 0xffffff80}},
        {2, true, {0x80}, {0x80, 0x80, 0x80, 0x80}},
        {5, false, {0x34, 0x12, 0xdc, 0xfe}, {0x1234, 0xfffffedc, 0x1234, 0xfffffedc}},
        {15, false, {0xff, 0xff}, {0xf8, 0xf8, 0xf8, 0x80}},
        {15, true, {0x00, 0x00, 0xff, 0xff}, {0, 0, 0, 0}},
        {15, false, {0x21, 0x84}, {8, 8, 8, 0x80}},
    };
    MaskTables tables{};
    for (const SimdHost& host : SimdHosts) {
        GeneratedRoutines routines(host, tables.Refs());
        for (const EdgeValue& c : cases) {
            alignas(16) u8 data[32] = {};
            std::memcpy(data, c.bytes, 4);
            alignas(16) u32 dest[4] = {};
            routines.table[vifUnpackSseIndex(c.usn, 0, c.format, 0)](dest, data);
            EXPECT_EQ(0, std::memcmp(c.expected, dest, 16)) << host.name << " format " << c.format;
        }
    }
}

TEST(VifUnpackSSE, RoutinesPastTheLimitThrowAndLeaveTheTable) {
    MaskTables tables{};
    xCodeBuffer code(0x10000);
    VifUnpackRoutine table[256] = {};
    CodeWritePtr = code.GetPtr();
    // 2048 bytes leave under ten for each of the 208 routines. The buffer itself is larger, so
    // writing past the limit would stay in owned memory and show up in the pointer check below.
    // The table must remain empty, with no entries for the routines made before the throw.
    EXPECT_THROW(vifUnpackSSEGenerateInto(tables.Refs(), table, code.GetPtr() + 2048),
                 Exception::OutOfMemory);
    EXPECT_LE(CodeWritePtr, code.GetPtr() + 2048);
    for (VifUnpackRoutine r : table)
        EXPECT_EQ(nullptr, r);
}

// The assertion handler is a plain function pointer and can't carry state, so the reports are
// collected here.
std::vector<std::string> s_reports;
bool RecordReport(const AssertionOrigin& origin, const wxChar* msg) {
    s_reports.push_back(std::string(wxString(origin.function).ToUTF8()) + " | " +
                        std::string(wxString(origin.condition).ToUTF8()) + " | " +
                        std::string(wxString(msg).ToUTF8()));
    return false;
}

TEST(VifUnpackSSE, FormatsWithoutElementsReportAndEmitNothing) {
    AssertionHandlerFn* saved = AssertionHandler;
    AssertionHandler = RecordReport;
    s_reports.clear();
    MaskTables tables{};
    static u8 scratch[64];
    VifUnpackInterpEmitter emitter(false, false, 0, tables.Refs());
    // All five formats must emit nothing, but just 3, 7 and 11 are reported; 16 and 99 pass
    // silently, which is why three reports are expected.
    for (int format : {3, 7, 11, 16, 99}) {
        CodeWritePtr = scratch;
        emitter.xUnpack(format);
        EXPECT_EQ(scratch, CodeWritePtr) << format;
    }
    // Restored before the ASSERT below, which returns from the test when it fails and would leave
    // the recorder installed.
    AssertionHandler = saved;
    ASSERT_EQ(3u, s_reports.size());
    EXPECT_EQ("VifUnpackSSE_Base::xUnpack | false | Vpu/Vif - Invalid Unpack! [3]", s_reports[0]);
    EXPECT_EQ("VifUnpackSSE_Base::xUnpack | false | Vpu/Vif - Invalid Unpack! [11]", s_reports[2]);
}

// The permissions ("r-xp" ...) of the mapping that holds the address.
std::string MappingPermissions(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const uptr at = (uptr)address;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[8] = {};
        // The end address of a mapping is exclusive, so an address equal to it belongs to the next
        // one. The width of 7 in the format leaves room for the terminator in perms.
        if (sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) == 3 && at >= from && at < to)
            return perms;
    }
    return "";
}

// Generation happens once per process, so this test needs to be the first caller of
// vifUnpackSSEGenerateAll; after an earlier call the table first would not be filled. The page
// fault source is created before the reserve is used and destroyed last.
TEST(VifUnpackSSE, GeneratedOnceIntoAProtectedReserve) {
    CreatePageFaultSource();
    MaskTables tables{};
    VifUnpackRoutine first[256], second[256];
    vifUnpackSSEGenerateAll(tables.Refs(), first);
    ASSERT_TRUE(vifUnpackSSEGenerated());
    std::memcpy(second, first, sizeof(first));
    VifUnpackRoutine again[256] = {};
    vifUnpackSSEGenerateAll(tables.Refs(), again); // a later reset finds the routines made
    EXPECT_EQ(nullptr, again[0]);
    alignas(16) u32 dest[4] = {};
    alignas(16) const u32 src[8] = {7, 8, 9, 10};
    // Called through the copied table to show that the routines don't depend on where their table
    // lies. Format 12 moves four 32-bit elements unchanged, so lane 3 receives 10.
    second[vifUnpackSseIndex(0, 0, 12, 0)](dest, src);
    EXPECT_EQ(10u, dest[3]);
    // Executable and never written again; the page behind the 64 KB stays closed.
    const u8* const code = reinterpret_cast<const u8*>(first[0]);
    EXPECT_EQ("r-xp", MappingPermissions(code));
    // Entry 0 is taken as lying in the first page of the reserve, so adding 64 KB lands in the
    // page right behind it.
    EXPECT_EQ("---p", MappingPermissions(code + 0x10000));
    DestroyPageFaultSource();
}

} // namespace
