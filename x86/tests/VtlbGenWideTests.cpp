// The memory map's 64- and 128-bit generated accesses with the register caches attached:
// the same differential test against the C accessors as the memory map's own, under each
// state of the caches that changes the register the copy goes through; the needed
// registers kept around the access; and no MMX state live when a handler runs.

#include "EeRecSeams.h"
#include "HostRegCache.h"
#include "HostRegHomes.h"

#include "EmitterTestSupport.h"
#include "VtlbGenTestFixture.h"

#include <regex>

namespace {

// The state decides which host register carries a direct 64-bit copy: xmm0 when the caches are
// empty, mm0 once the block has used MMX or when XMM is full, and eax in two halves when both
// caches are full.
enum class CacheState { Empty, MmxUsed, XmmBusy, AllBusy };

const char* Name(CacheState s) {
    switch (s) {
    case CacheState::Empty:
        return "caches empty";
    case CacheState::MmxUsed:
        return "MMX code emitted in the block";
    case CacheState::XmmBusy:
        return "every XMM register needed";
    default:
        return "every XMM and MMX register needed";
    }
}

// Tests that cover every state loop over this list, so a new enumerator is exercised only once it
// is added here.
const CacheState AllStates[] = {CacheState::Empty, CacheState::MmxUsed, CacheState::XmmBusy,
                                CacheState::AllBusy};

// movaps faults on an operand that is not 16-byte aligned, so both arrays need the alignment.
__aligned16 u32 g_xmmIn[8][4];
__aligned16 u32 g_xmmOut[8][4];

// Writes the slot tables directly, so no code is emitted. The resets come first so that nothing
// carries over from the previous state.
void SetCacheState(CacheState state) {
    hostXmmReset();
    hostMmxReset();
    hostGprReset();
    // Assigned on every call, which also clears a flag left by an earlier build. AllBusy leaves it
    // false although its MMX slots are taken.
    hostMmxUsed = state == CacheState::MmxUsed;
    // The fifth field is needed; setting it to 1 in all eight slots leaves the allocator no XMM
    // register to give away.
    if (state == CacheState::XmmBusy || state == CacheState::AllBusy)
        for (HostXmmSlot& s : hostXmmSlots)
            s = HostXmmSlot{1, 0, HostXmmTemp, 0, 1, 0, 1};
    if (state == CacheState::AllBusy)
        for (HostMmxSlot& s : hostMmxSlots)
            s = HostMmxSlot{1, HostMmxTemp, 0, 1, 1};
}

class VtlbGenWideTest : public VtlbGenTest {
protected:
    RecInstInfo info;
    CacheState state = CacheState::Empty;

    void SetUp() override {
        VtlbGenTest::SetUp();
        RecInstInfo::Clear(info);
        recCurrentInstInfo = &info;
        // Each lane gets its own value, so swapped registers or lanes show up as well as lost
        // ones: register 2, lane 3 holds 0x03030306.
        for (int r = 0; r < 8; ++r)
            for (int lane = 0; lane < 4; ++lane)
                g_xmmIn[r][lane] = 0x01010101u * (r + 1) + lane;
    }

    // Every XMM register holds a pattern before the access and is stored after it.
    void EmitAroundAccess(const std::function<void()>& access) override {
        // The state is read while code is being emitted, so a test must assign it before it calls
        // Build.
        SetCacheState(state);
        for (int r = 0; r < 8; ++r)
            xMovpsLoad(xMOVAPS, xRegisterSSE(r), ptr[g_xmmIn[r]]);
        access();
        // movaps changes neither general registers nor flags, so a read result left in eax
        // survives these stores.
        for (int r = 0; r < 8; ++r)
            xMovpsStore(xMOVAPS, ptr[g_xmmOut[r]], xRegisterSSE(r));
        // The copy may have gone through mm0. Without emms the x87 registers would still be marked
        // occupied, and later floating-point code could fail.
        xEmms();
    }
};

TEST_F(VtlbGenWideTest, WideAccessesMatchTheCAccessorsInEveryCacheState) {
    for (CacheState s : AllStates) {
        SCOPED_TRACE(Name(s));
        state = s;
        CheckDynamicReads({VtlbSize64, VtlbSize128});
        CheckDynamicWrites({VtlbSize64, VtlbSize128});
        CheckConstantForms({VtlbSize64, VtlbSize128});
    }
}

// Only the states with all XMM registers needed are tried, because with free slots the copy may
// rightly overwrite xmm0.
TEST_F(VtlbGenWideTest, NeededRegistersKeepTheirValuesAcrossADirectAccess) {
    const u32 ramAddr = WindowBase + 0x1230; // a RAM page
    for (CacheState s : {CacheState::XmmBusy, CacheState::AllBusy}) {
        for (VtlbAccessSize size : {VtlbSize64, VtlbSize128}) {
            // Even forms read and odd forms write, which is what the form & 1 test below relies
            // on.
            for (int form = 0; form < 4; ++form) {
                SCOPED_TRACE(testing::Message() << Name(s) << " size " << size << " form " << form);
                state = s;
                auto fn = Build(size, [&] {
                    switch (form) {
                    case 0:
                        VtlbGenDynamicReadWide(size);
                        break;
                    case 1:
                        VtlbGenDynamicWrite(size);
                        break;
                    case 2:
                        VtlbGenConstRead128(size, ramAddr);
                        break;
                    default:
                        VtlbGenConstWrite(size, ramAddr);
                        break;
                    }
                });
                // No input lane is zero, so a run that never reached the stores cannot pass on
                // results from the previous one.
                std::memset(g_xmmOut, 0, sizeof(g_xmmOut));
                if (form & 1)
                    GeneratedWrite(ramAddr, fn);
                else
                    GeneratedRead(size, ramAddr, fn);
                EXPECT_EQ(0, std::memcmp(g_xmmIn, g_xmmOut, sizeof(g_xmmIn)));
            }
        }
    }
}

// The copy of a direct read: which register each state lends.
TEST_F(VtlbGenWideTest, TheCopyGoesThroughTheRegisterTheCachesCanSpare) {
    // ecx holds the source and edx the destination. An MMX register cannot hold 16 bytes, so a
    // 128-bit copy stays in xmm0 even after MMX use; when all are needed, xmm0 is saved to memory
    // first and reloaded afterwards.
    struct Case {
        CacheState state;
        VtlbAccessSize size;
        std::string expected;
    } table[] = {
        {CacheState::Empty, VtlbSize64, "movq xmm0,QWORD PTR [ecx]; movq QWORD PTR [edx],xmm0"},
        {CacheState::MmxUsed, VtlbSize64, "movq mm0,QWORD PTR [ecx]; movq QWORD PTR [edx],mm0"},
        {CacheState::XmmBusy, VtlbSize64, "movq mm0,QWORD PTR [ecx]; movq QWORD PTR [edx],mm0"},
        {CacheState::AllBusy, VtlbSize64,
         "mov eax,DWORD PTR [ecx]; mov DWORD PTR [edx],eax; mov eax,DWORD PTR [ecx+0x4]; mov "
         "DWORD PTR [edx+0x4],eax"},
        {CacheState::Empty, VtlbSize128,
         "movups xmm0,XMMWORD PTR [ecx]; movups XMMWORD PTR [edx],xmm0"},
        {CacheState::MmxUsed, VtlbSize128,
         "movups xmm0,XMMWORD PTR [ecx]; movups XMMWORD PTR [edx],xmm0"},
        {CacheState::AllBusy, VtlbSize128,
         "movaps XMMWORD PTR ds:SPILL,xmm0; movups xmm0,XMMWORD PTR [ecx]; movups XMMWORD PTR "
         "[edx],xmm0; movaps xmm0,XMMWORD PTR ds:SPILL"},
    };
    std::vector<EmitterTest::OracleCase> cases;
    for (const Case& c : table) {
        // The state is rebuilt for each row because generating an access can itself change the
        // slots and hostMmxUsed.
        cases.push_back({Name(c.state), EmitterTest::Emit([&] {
                             SetCacheState(c.state);
                             VtlbGenDirectRead(c.size, false);
                         }),
                         c.expected, false, ""});
    }
    // The spill address depends on where the program is loaded, so any absolute operand, such as
    // ds:0x804c0a0, is rewritten to the fixed token in the table.
    EmitterTest::CheckAgainstOracles(cases, [](std::string text) {
        return std::regex_replace(text, std::regex("ds:0x[0-9a-f]+"), "ds:SPILL");
    });
    // The temporaries go back: nothing stays taken after the access.
    SetCacheState(CacheState::Empty);
    // The emitted bytes are ignored here; only the slots left behind matter.
    EmitterTest::Emit([] { VtlbGenDirectRead(VtlbSize64, false); });
    for (int s = 0; s < 8; ++s)
        EXPECT_FALSE(hostXmmSlots[s].inUse || hostMmxSlots[s].inUse);
}

// A handler that records the x87 tag word it is entered with: 0xFFFF when no MMX state is
// live.
u16 g_tagSeen;
void RecordTagWord() {
    u32 env[7];
    // The 28-byte environment has the tag word in the low half of its third dword. Each of the
    // eight registers takes two bits, 11 meaning empty, hence 0xFFFF when all are empty.
    asm volatile("fnstenv %0" : "=m"(env));
    g_tagSeen = static_cast<u16>(env[2]);
    // fnstenv masks all x87 exceptions after storing, so the saved control word is loaded back.
    asm volatile("fldcw %0" ::"m"(env[0]));
}
mem32_t __fastcall __ealign TagR32(u32) {
    RecordTagWord();
    return 0;
}
void __fastcall __ealign TagR64(u32, mem64_t* d) {
    RecordTagWord();
    *d = 0;
}
void __fastcall __ealign TagR128(u32, mem128_t* d) {
    RecordTagWord();
    d->lo = d->hi = 0;
}
void __fastcall __ealign TagW64(u32, const mem64_t*) {
    RecordTagWord();
}

TEST_F(VtlbGenWideTest, HandlersAreNeverEnteredWithMmxStateLive) {
    const VtlbHandler id = VtlbNewHandler();
    // The handlers go in by position, five reads and then five writes, from narrowest to widest.
    // The null entries are sizes that no case below uses.
    VtlbRegisterHandler(id, nullptr, nullptr, TagR32, TagR64, TagR128, nullptr, nullptr, nullptr,
                        TagW64, nullptr);
    VtlbMapHandler(id, 0x11000000, 0x1000);
    const u32 handlerAddr = 0x00200000;
    // Guest page 0x00200000 now leads to the handler's page, so both dynamic and constant accesses
    // to handlerAddr end in a Tag function.
    VtlbVMapPage(handlerAddr, 0x11000000);

    struct Case {
        const char* name;
        VtlbAccessSize size;
        std::function<void()> access;
    } cases[] = {
        {"dynamic 32-bit read", VtlbSize32, [] { VtlbGenDynamicRead(VtlbSize32, false); }},
        {"dynamic 64-bit read", VtlbSize64, [] { VtlbGenDynamicReadWide(VtlbSize64); }},
        {"dynamic 128-bit read", VtlbSize128, [] { VtlbGenDynamicReadWide(VtlbSize128); }},
        {"dynamic 64-bit write", VtlbSize64, [] { VtlbGenDynamicWrite(VtlbSize64); }},
        {"constant 32-bit read", VtlbSize32,
         [=] { VtlbGenConstRead(VtlbSize32, false, handlerAddr); }},
        {"constant 64-bit read", VtlbSize64, [=] { VtlbGenConstRead128(VtlbSize64, handlerAddr); }},
        {"constant 64-bit write", VtlbSize64, [=] { VtlbGenConstWrite(VtlbSize64, handlerAddr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = CacheState::Empty;
        auto fn = Build(c.size, [&] {
            // A cached MMX value earlier in the block.
            const int mm = hostMmxAlloc(HostMmxHi, HostMode::Read);
            // A failed ASSERT returns only from this lambda, not from the test.
            ASSERT_EQ(1, hostMmxUsed);
            // The value stays cached but may now be evicted, as if an earlier instruction had
            // loaded it.
            hostMmxSlots[mm].needed = 0;
            c.access();
        });
        // Zero differs from the expected tag word, so a handler that is never entered fails the
        // check.
        g_tagSeen = 0;
        // The write case is also run through GeneratedRead, since only the recorded tag word is
        // checked and the returned data is ignored.
        GeneratedRead(c.size, handlerAddr, fn);
        EXPECT_EQ(0xFFFF, g_tagSeen);
    }
}

} // namespace
