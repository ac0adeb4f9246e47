// A plugin of one kind (REC_KIND, its id REC_KIND_ID and list REC_ENTRIES, given by the
// build) that exports every entry of its kind and appends each call with its arguments to
// the shared call log. Variants hide exports through their link step, and REC_TEST_RESULT
// sets what "test" answers. Its freeze keeps an 8-byte state.

#define ORLIX_PLUGIN
#include "PluginApi.h"
#include "RecordingLog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>

#define REC_CAT2(a, b) a##b
#define REC_CAT(a, b) REC_CAT2(a, b)
#define REC_STR2(a) #a
#define REC_STR(a) REC_STR2(a)
#define REC_EXPORT(entry) REC_CAT(REC_KIND, entry)

#ifndef REC_TEST_RESULT
#define REC_TEST_RESULT 0
#endif

namespace {

const char* const Kind = REC_STR(REC_KIND);

std::string Format(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}
[[maybe_unused]] std::string Format(char* text) {
    return text ? "buffer" : "null";
}
template <typename T> std::string Format(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return value ? (std::is_function_v<std::remove_pointer_t<T>> ? "fn" : "ptr") : "null";
    } else {
        return std::to_string(value);
    }
}

template <typename Tuple> std::string FormatArgs(const Tuple& args) {
    std::string text;
    std::apply(
        [&text](const auto&... arg) { ((text += (text.empty() ? "" : ", ") + Format(arg)), ...); },
        args);
    return text;
}

template <typename Tuple> void Record(const char* entry, const Tuple& args) {
    RecordCall(std::string(Kind) + " " + entry + "(" + FormatArgs(args) + ")");
}

// A path-1 packet: the GIF tags give its length (PACKED: NLOOP times NREG registers,
// NREG 0 meaning 16; the end-of-packet bit ends the chain).
void CapturePath1(const uint32_t* mem) {
    std::vector<unsigned char> block;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(mem);
    for (;;) {
        uint64_t tag;
        std::memcpy(&tag, at, 8);
        const uint32_t nloop = uint32_t(tag & 0x7FFF);
        const uint32_t nreg = uint32_t(tag >> 60) ? uint32_t(tag >> 60) : 16;
        const size_t bytes = 16 * (1 + size_t(nloop) * nreg);
        block.insert(block.end(), at, at + bytes);
        at += bytes;
        if (tag & 0x8000) break;
    }
    Path1Blocks().push_back(block);
}
template <typename Tuple> void OnCall(const char*, const Tuple&) {}
[[maybe_unused]] void OnCall(const char* entry, const std::tuple<uint32_t*, uint32_t>& args) {
    if (std::strcmp(entry, "GSgifTransfer1") == 0) CapturePath1(std::get<0>(args));
}

// What the stubs answer: success, a sector of 0x00, 0x01, 0x02 ... for the CDVD buffer,
// a handler for the interrupt-handler queries, zero otherwise.
unsigned char sector[2352];
[[maybe_unused]] int32_t VOXA_CALLBACK NoIrq() {
    return 0;
}
template <typename R> R Result() {
    if constexpr (std::is_same_v<R, uint8_t*>) {
        for (size_t i = 0; i < sizeof(sector); ++i)
            sector[i] = static_cast<unsigned char>(i);
        return sector;
    } else if constexpr (std::is_same_v<R, PluginIrqHandler>) {
        return NoIrq;
    } else {
        return R();
    }
}

// The failure modes the test asked for: a gate held closed (never longer than a minute, so
// a broken test cannot keep the program alive), then a thrown error.
void ApplyFailureModes(const char* entry) {
    RecordingFailureModes& modes = RecordingFailures();
    if (modes.holdIn == entry) {
        ++modes.held;
        for (int ms = 0; !modes.gateOpen.load() && ms < 60000; ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --modes.held;
    }
    if (modes.throwIn == entry) throw std::runtime_error(std::string(entry) + " failed");
}
// The GS open result and the PAD replies the test set, else the stub answer above.
template <typename R> R Answer(const char* entry) {
    if constexpr (std::is_same_v<R, int32_t>) {
        if (std::strcmp(entry, "GSopen") == 0 || std::strcmp(entry, "GSopen2") == 0)
            return RecordingFailures().openResult.load();
        if (std::strcmp(entry, "PADsetSlot") == 0) return RecordingPad().setSlot;
    }
    if constexpr (std::is_same_v<R, uint8_t>) {
        RecordingPadReplies& pad = RecordingPad();
        if (std::strcmp(entry, "PADstartPoll") == 0) {
            pad.next = 0;
            return pad.startPoll;
        }
        if (std::strcmp(entry, "PADpoll") == 0)
            return pad.next < pad.poll.size() ? pad.poll[pad.next++] : uint8_t(0xFF);
    }
    return Result<R>();
}

struct State {
    char bytes[8];
};
State state = {{'f', 'r', 'e', 's', 'h', 0, 0, 0}};

} // namespace

// ---- identification ----
// The kind's own type bit and API version, so that the plugin selector lists the plugin.
VOXA_EXPORT uint32_t VOXA_CALLBACK VOXAgetLibType(void) {
    return REC_CAT(VOXA_LT_, REC_KIND);
}
VOXA_EXPORT const char* VOXA_CALLBACK VOXAgetLibName(void) {
    return "Recording " REC_STR(REC_KIND);
}
VOXA_EXPORT uint32_t VOXA_CALLBACK VOXAgetLibVersion2(uint32_t typeBit) {
    return VOXA_LIB_VERSION(REC_CAT(REC_CAT(VOXA_, REC_KIND), _VERSION), 1, 2, 3);
}
VOXA_EXPORT void VOXA_CALLBACK VOXAsetEmuVersion(const char* name, uint32_t version) {
    Record("VOXAsetEmuVersion", std::make_tuple(name, version));
}

// ---- common entries ----
#if REC_KIND_ID == 1
VOXA_EXPORT int32_t VOXA_CALLBACK PADinit(uint32_t flags) {
    Record("PADinit", std::make_tuple(flags));
    return 0;
}
#else
VOXA_EXPORT int32_t VOXA_CALLBACK REC_EXPORT(init)(void) {
    Record(REC_STR(REC_EXPORT(init)), std::make_tuple());
    return 0;
}
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(keyEvent)(PluginKeyEvent* ev) {
    Record(REC_STR(REC_EXPORT(keyEvent)), std::make_tuple(ev->key, ev->evt));
}
#endif
#if REC_KIND_ID != 3 // CDVDclose is the CDVD kind's own entry as well
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(close)(void) {
    Record(REC_STR(REC_EXPORT(close)), std::make_tuple());
    ApplyFailureModes(REC_STR(REC_EXPORT(close)));
}
#endif
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(shutdown)(void) {
    Record(REC_STR(REC_EXPORT(shutdown)), std::make_tuple());
}
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(setSettingsDir)(const char* dir) {
    Record(REC_STR(REC_EXPORT(setSettingsDir)), std::make_tuple(dir));
}
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(setLogDir)(const char* dir) {
    Record(REC_STR(REC_EXPORT(setLogDir)), std::make_tuple(dir));
}
VOXA_EXPORT int32_t VOXA_CALLBACK REC_EXPORT(freeze)(int32_t mode, PluginFreezeData* data) {
    Record(REC_STR(REC_EXPORT(freeze)), std::make_tuple(mode, data->size));
    switch (mode) {
    case FreezeMode_QuerySize:
        data->size = sizeof(State);
        return 0;
    case FreezeMode_Save:
        std::memcpy(data->data, &state, sizeof(State));
        return 0;
    case FreezeMode_Load:
        if (data->size != int32_t(sizeof(State))) return -1;
        std::memcpy(&state, data->data, sizeof(State));
        return 0;
    }
    return -1;
}
VOXA_EXPORT int32_t VOXA_CALLBACK REC_EXPORT(test)(void) {
    Record(REC_STR(REC_EXPORT(test)), std::make_tuple());
    return REC_TEST_RESULT;
}
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(configure)(void) {
    Record(REC_STR(REC_EXPORT(configure)), std::make_tuple());
}
VOXA_EXPORT void VOXA_CALLBACK REC_EXPORT(about)(void) {
    Record(REC_STR(REC_EXPORT(about)), std::make_tuple());
}

// The recorded state, for the tests (not a plugin export).
VOXA_EXPORT char* RecordingPluginState(void) {
    return state.bytes;
}

// ---- the kind's own entries ----
#define REC_STUB(name, ret, params, args)                                                          \
    VOXA_EXPORT ret VOXA_CALLBACK name params {                                                    \
        const auto recorded = std::make_tuple args;                                                \
        Record(#name, recorded);                                                                   \
        OnCall(#name, recorded);                                                                   \
        ApplyFailureModes(#name);                                                                  \
        return Answer<ret>(#name);                                                                 \
    }
REC_ENTRIES(REC_STUB, REC_STUB, REC_STUB, REC_STUB)
