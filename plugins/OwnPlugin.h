#pragma once

// What every one of Orlix's own plugins answers alike: the identification exports, the
// folder and dialog entries (nothing to keep or show yet) and the freeze of one small
// state record. Each plugin's source adds its kind's entries and its own state.

#define ORLIX_PLUGIN
#include "PluginApi.h"

#include <cstring>

// The freeze entry for a plain state record: the size is the record's size, and a block of
// any other size is refused rather than read past or half applied.
template <typename State>
int32_t FreezeOwnState(int32_t mode, PluginFreezeData* data, State& state) {
    if (!data) return -1;
    switch (mode) {
    case FreezeMode_QuerySize:
        data->size = int32_t(sizeof(State));
        return 0;
    case FreezeMode_Save:
        if (!data->data || data->size < int32_t(sizeof(State))) return -1;
        std::memcpy(data->data, &state, sizeof(State));
        return 0;
    case FreezeMode_Load:
        if (!data->data || data->size != int32_t(sizeof(State))) return -1;
        std::memcpy(&state, data->data, sizeof(State));
        return 0;
    default:
        return -1;
    }
}

// Identification: the kind's type bit, a display name and version 0.1.0 of the kind's API.
#define ORLIX_OWN_PLUGIN_IDENTITY(typeBit, apiVersion, displayName)                                \
    VOXA_EXPORT uint32_t VOXA_CALLBACK VOXAgetLibType(void) {                                      \
        return typeBit;                                                                            \
    }                                                                                              \
    VOXA_EXPORT const char* VOXA_CALLBACK VOXAgetLibName(void) {                                   \
        return displayName;                                                                        \
    }                                                                                              \
    VOXA_EXPORT uint32_t VOXA_CALLBACK VOXAgetLibVersion2(uint32_t askedType) {                    \
        return askedType == (typeBit) ? VOXA_LIB_VERSION(apiVersion, 0, 1, 0) : 0;                 \
    }                                                                                              \
    VOXA_EXPORT void VOXA_CALLBACK VOXAsetEmuVersion(const char*, uint32_t) {}

// The common entries that hold nothing of the plugin's own.
#define ORLIX_OWN_PLUGIN_PASSIVE_ENTRIES(kind)                                                     \
    VOXA_EXPORT void VOXA_CALLBACK kind##setSettingsDir(const char*) {}                            \
    VOXA_EXPORT void VOXA_CALLBACK kind##setLogDir(const char*) {}                                 \
    VOXA_EXPORT int32_t VOXA_CALLBACK kind##test(void) {                                           \
        return 0;                                                                                  \
    }                                                                                              \
    VOXA_EXPORT void VOXA_CALLBACK kind##configure(void) {}                                        \
    VOXA_EXPORT void VOXA_CALLBACK kind##about(void) {}

// init clears the state, shutdown and close keep it, freeze saves and restores it.
#define ORLIX_OWN_PLUGIN_STATE_ENTRIES(kind, stateVariable)                                        \
    VOXA_EXPORT void VOXA_CALLBACK kind##shutdown(void) {}                                         \
    VOXA_EXPORT int32_t VOXA_CALLBACK kind##freeze(int32_t mode, PluginFreezeData* data) {         \
        return FreezeOwnState(mode, data, stateVariable);                                          \
    }

// A device's register window that keeps what is written to it; addresses wrap within it.
template <uint32_t Bytes> struct RegisterFile {
    static_assert((Bytes & (Bytes - 1)) == 0, "the window is a power of two");
    uint8_t bytes[Bytes];

    template <typename T> T Read(uint32_t addr) const {
        T value;
        std::memcpy(&value, &bytes[Offset<T>(addr)], sizeof(T));
        return value;
    }
    template <typename T> void Write(uint32_t addr, T value) {
        std::memcpy(&bytes[Offset<T>(addr)], &value, sizeof(T));
    }

private:
    template <typename T> static uint32_t Offset(uint32_t addr) {
        return addr & (Bytes - 1) & ~uint32_t(sizeof(T) - 1);
    }
};

// The interrupt handler the IOP asks for: these devices never raise an interrupt.
inline int32_t VOXA_CALLBACK NoInterruptPending(void) {
    return 0;
}

// The 8, 16 and 32-bit register entries and the interrupt entries of a device that keeps
// its registers in `regsVariable` and never raises an interrupt (USB, DEV9).
#define ORLIX_OWN_PLUGIN_REGISTER_ENTRIES(kind, regsVariable)                                      \
    VOXA_EXPORT uint8_t VOXA_CALLBACK kind##read8(uint32_t addr) {                                 \
        return regsVariable.Read<uint8_t>(addr);                                                   \
    }                                                                                              \
    VOXA_EXPORT uint16_t VOXA_CALLBACK kind##read16(uint32_t addr) {                               \
        return regsVariable.Read<uint16_t>(addr);                                                  \
    }                                                                                              \
    VOXA_EXPORT uint32_t VOXA_CALLBACK kind##read32(uint32_t addr) {                               \
        return regsVariable.Read<uint32_t>(addr);                                                  \
    }                                                                                              \
    VOXA_EXPORT void VOXA_CALLBACK kind##write8(uint32_t addr, uint8_t value) {                    \
        regsVariable.Write(addr, value);                                                           \
    }                                                                                              \
    VOXA_EXPORT void VOXA_CALLBACK kind##write16(uint32_t addr, uint16_t value) {                  \
        regsVariable.Write(addr, value);                                                           \
    }                                                                                              \
    VOXA_EXPORT void VOXA_CALLBACK kind##write32(uint32_t addr, uint32_t value) {                  \
        regsVariable.Write(addr, value);                                                           \
    }                                                                                              \
    VOXA_EXPORT void VOXA_CALLBACK kind##irqCallback(PluginCycleCallback) {}                       \
    VOXA_EXPORT PluginIrqHandler VOXA_CALLBACK kind##irqHandler(void) {                            \
        return NoInterruptPending;                                                                 \
    }
