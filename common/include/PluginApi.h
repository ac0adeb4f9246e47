#pragma once

// The exports of a plugin library as the system binds them: the identification exports,
// the entries common to every kind and each kind's own entries. This header is shared by
// the system (which binds the exports into function pointers of the types declared here)
// and by plugin libraries (which define them; with ORLIX_PLUGIN defined they also get the
// prototypes, so a definition with a wrong signature does not compile).
//
// Every export uses one calling convention, VOXA_CALLBACK (cdecl): the caller cleans the
// stack, so the system may call a plugin's PADinit(flags) through the common init type.
//
// Stand-alone on purpose (C++, no system headers): a plugin needs nothing of the system
// but this file.

#include <stddef.h>
#include <stdint.h>

#define VOXA_CALLBACK __attribute__((cdecl))

#define VOXA_EXPORT extern "C" __attribute__((visibility("default")))

// ---- plugin type bits (VOXAgetLibType, VOXAgetLibVersion2) ----
enum {
    VOXA_LT_GS = 0x01,
    VOXA_LT_PAD = 0x02,
    VOXA_LT_SPU2 = 0x04,
    VOXA_LT_CDVD = 0x08,
    VOXA_LT_DEV9 = 0x10,
    VOXA_LT_USB = 0x20,
    VOXA_LT_FW = 0x40,
};

// ---- API versions: bits 16-23 of VOXAgetLibVersion2 must hold the kind's version ----
enum {
    VOXA_GS_VERSION = 6,
    VOXA_PAD_VERSION = 2,
    VOXA_SPU2_VERSION = 5,
    VOXA_CDVD_VERSION = 5,
    VOXA_USB_VERSION = 3,
    VOXA_FW_VERSION = 2,
    VOXA_DEV9_VERSION = 3,
};

// The version word a plugin answers: API version in bits 16-23, then its own major (bits
// 8-15), minor (bits 0-7) and patch (bits 24-31) numbers.
#define VOXA_LIB_VERSION(api, major, minor, patch)                                                 \
    ((uint32_t(patch) << 24) | (uint32_t(api) << 16) | (uint32_t(major) << 8) | uint32_t(minor))

// The modes of the "freeze" entry.
enum FreezeMode : int32_t {
    FreezeMode_Load = 0,     // the plugin reads its state from data, size bytes
    FreezeMode_Save = 1,     // the plugin writes its state into data (the size it reported)
    FreezeMode_QuerySize = 2 // the plugin sets size
};

// The record a plugin's "freeze" entry reads or fills.
struct PluginFreezeData {
    int32_t size;  // bytes
    uint8_t* data; // the state (not owned by the plugin)
};

// A host key event handed to the plugins ("keyEvent") or taken from the PAD ("PADkeyEvent").
struct PluginKeyEvent {
    uint32_t key;
    uint32_t evt; // 1 key pressed, 2 key released
};

// Disc records of the CDVD entries.
struct CdvdSubQ {
    uint8_t ctrl : 4, mode : 4;
    uint8_t trackNum, trackIndex;
    uint8_t trackM, trackS, trackF;
    uint8_t pad;
    uint8_t discM, discS, discF;
};
struct CdvdTN {
    uint8_t strack, etrack; // first and last track
};
struct CdvdTD {
    uint32_t lsn;
    uint8_t type;
};

typedef void(VOXA_CALLBACK* PluginCallback)(void);
typedef void(VOXA_CALLBACK* PluginCycleCallback)(int32_t cycles);
typedef int32_t(VOXA_CALLBACK* PluginIrqHandler)(void);

// ---------------------------------------------------------------------------------------
//  Identification exports
// ---------------------------------------------------------------------------------------
typedef uint32_t(VOXA_CALLBACK* VOXAgetLibTypeFn)(void);
typedef const char*(VOXA_CALLBACK* VOXAgetLibNameFn)(void);
typedef uint32_t(VOXA_CALLBACK* VOXAgetLibVersion2Fn)(uint32_t typeBit);
typedef void(VOXA_CALLBACK* VOXAsetEmuVersionFn)(const char* emuName, uint32_t version);

// ---------------------------------------------------------------------------------------
//  Entry lists. Each kind's list is written once here; the system builds its binding
//  tables and entry points from it, plugins their prototypes. An entry is
//      X(export name, result, (parameters), (argument names))
//  passed to R (required, no default: the load fails without it), D (required, the system
//  supplies a default that only returns its result type's zero), S (required, the system
//  supplies a default of its own) or O (optional: stored when exported).
// ---------------------------------------------------------------------------------------

// Common entries, exported as the kind's short name followed by the entry name, in the
// order of a plugin record's binding table. PADinit takes the controller ports (flags).
#define VOXA_COMMON_ENTRIES(C)                                                                     \
    C(init, int32_t, (void), ())                                                                   \
    C(close, void, (void), ())                                                                     \
    C(shutdown, void, (void), ())                                                                  \
    C(keyEvent, void, (PluginKeyEvent * ev), (ev))                                                 \
    C(setSettingsDir, void, (const char* dir), (dir))                                              \
    C(setLogDir, void, (const char* dir), (dir))                                                   \
    C(freeze, int32_t, (int32_t mode, PluginFreezeData * data), (mode, data))                      \
    C(test, int32_t, (void), ())                                                                   \
    C(configure, void, (void), ())                                                                 \
    C(about, void, (void), ())

#define VOXA_GS_ENTRIES(R, D, S, O)                                                                \
    R(GSopen, int32_t, (void* dsp, const char* title, int32_t threaded), (dsp, title, threaded))   \
    R(GSvsync, void, (int32_t field), (field))                                                     \
    S(GSgifTransfer, void, (const uint32_t* mem, uint32_t units), (mem, units))                    \
    R(GSgifTransfer2, void, (uint32_t * mem, uint32_t units), (mem, units))                        \
    R(GSgifTransfer3, void, (uint32_t * mem, uint32_t units), (mem, units))                        \
    R(GSreadFIFO2, void, (uint64_t * mem, int32_t qwc), (mem, qwc))                                \
    D(GSmakeSnapshot, void, (const char* path), (path))                                            \
    D(GSirqCallback, void, (PluginCallback callback), (callback))                                  \
    S(GSprintf, void, (int32_t timeout, const char* fmt, ...), (timeout, fmt))                     \
    R(GSsetBaseMem, void, (void* regs), (regs))                                                    \
    R(GSwriteCSR, void, (uint32_t csr), (csr))                                                     \
    D(GSsetGameCRC, void, (int32_t crc, int32_t options), (crc, options))                          \
    D(GSsetFrameSkip, void, (int32_t frameskip), (frameskip))                                      \
    D(GSsetVsync, void, (int32_t enabled), (enabled))                                              \
    D(GSsetExclusive, void, (int32_t enabled), (enabled))                                          \
    D(GSchangeSaveState, void, (int32_t slot, const char* path), (slot, path))                     \
    S(GSgetTitleInfo2, void, (char* dest, size_t length), (dest, length))                          \
    O(GSopen2, int32_t, (void** dsp, uint32_t flags), (dsp, flags))                                \
    O(GSreset, void, (void), ())                                                                   \
    O(GSsetupRecording, int32_t, (int32_t start, void* data), (start, data))                       \
    O(GSmakeSnapshot2, void, (const char* path, int32_t* done, int32_t asJpeg),                    \
      (path, done, asJpeg))                                                                        \
    O(GSgifSoftReset, void, (uint32_t mask), (mask))                                               \
    O(GSreadFIFO, void, (uint64_t * mem), (mem))                                                   \
    O(GSgifTransfer1, void, (uint32_t * mem, uint32_t addr), (mem, addr))

// PADkeyEvent is also the PAD's common keyEvent export; the system never calls it as such.
#define VOXA_PAD_ENTRIES(R, D, S, O)                                                               \
    R(PADopen, int32_t, (void* dsp), (dsp))                                                        \
    R(PADstartPoll, uint8_t, (int32_t pad), (pad))                                                 \
    R(PADpoll, uint8_t, (uint8_t value), (value))                                                  \
    R(PADquery, uint32_t, (int32_t pad), (pad))                                                    \
    R(PADkeyEvent, PluginKeyEvent*, (void), ())                                                    \
    D(PADsetSlot, int32_t, (uint8_t port, uint8_t slot), (port, slot))                             \
    D(PADqueryMtap, int32_t, (uint8_t port), (port))                                               \
    O(PADupdate, void, (int32_t pad), (pad))

#define VOXA_SPU2_ENTRIES(R, D, S, O)                                                              \
    R(SPU2open, int32_t, (void* dsp), (dsp))                                                       \
    S(SPU2reset, void, (void), ())                                                                 \
    R(SPU2write, void, (uint32_t addr, uint16_t value), (addr, value))                             \
    R(SPU2read, uint16_t, (uint32_t addr), (addr))                                                 \
    R(SPU2readDMA4Mem, void, (uint16_t * mem, uint32_t size), (mem, size))                         \
    R(SPU2readDMA7Mem, void, (uint16_t * mem, uint32_t size), (mem, size))                         \
    R(SPU2writeDMA4Mem, void, (uint16_t * mem, uint32_t size), (mem, size))                        \
    R(SPU2writeDMA7Mem, void, (uint16_t * mem, uint32_t size), (mem, size))                        \
    R(SPU2interruptDMA4, void, (void), ())                                                         \
    R(SPU2interruptDMA7, void, (void), ())                                                         \
    R(SPU2ReadMemAddr, uint32_t, (int32_t core), (core))                                           \
    R(SPU2irqCallback, void,                                                                       \
      (PluginCallback spu2Irq, PluginCallback dma4Irq, PluginCallback dma7Irq),                    \
      (spu2Irq, dma4Irq, dma7Irq))                                                                 \
    O(SPU2setClockPtr, void, (uint32_t * cycles), (cycles))                                        \
    O(SPU2async, void, (uint32_t cycles), (cycles))                                                \
    O(SPU2WriteMemAddr, void, (int32_t core, uint32_t value), (core, value))                       \
    O(SPU2setDMABaseAddr, void, (uintptr_t base), (base))                                          \
    O(SPU2setupRecording, int32_t, (int32_t start, void* data), (start, data))

#define VOXA_CDVD_ENTRIES(R, D, S, O)                                                              \
    R(CDVDopen, int32_t, (const char* source), (source))                                           \
    R(CDVDclose, void, (void), ())                                                                 \
    R(CDVDreadTrack, int32_t, (uint32_t lsn, int32_t mode), (lsn, mode))                           \
    R(CDVDgetBuffer, uint8_t*, (void), ())                                                         \
    R(CDVDreadSubQ, int32_t, (uint32_t lsn, CdvdSubQ * subq), (lsn, subq))                         \
    R(CDVDgetTN, int32_t, (CdvdTN * tn), (tn))                                                     \
    R(CDVDgetTD, int32_t, (uint8_t track, CdvdTD * td), (track, td))                               \
    R(CDVDgetTOC, int32_t, (void* toc), (toc))                                                     \
    R(CDVDgetDiskType, int32_t, (void), ())                                                        \
    R(CDVDgetTrayStatus, int32_t, (void), ())                                                      \
    R(CDVDctrlTrayOpen, int32_t, (void), ())                                                       \
    R(CDVDctrlTrayClose, int32_t, (void), ())                                                      \
    D(CDVDnewDiskCB, void, (PluginCallback callback), (callback))                                  \
    S(CDVDreadSector, int32_t, (uint8_t * buffer, uint32_t lsn, int32_t mode),                     \
      (buffer, lsn, mode))                                                                         \
    S(CDVDgetBuffer2, int32_t, (uint8_t * buffer), (buffer))                                       \
    S(CDVDgetDualInfo, int32_t, (int32_t * dualType, uint32_t * layer1Start),                      \
      (dualType, layer1Start))

#define VOXA_USB_ENTRIES(R, D, S, O)                                                               \
    R(USBopen, int32_t, (void* dsp), (dsp))                                                        \
    R(USBread8, uint8_t, (uint32_t addr), (addr))                                                  \
    R(USBread16, uint16_t, (uint32_t addr), (addr))                                                \
    R(USBread32, uint32_t, (uint32_t addr), (addr))                                                \
    R(USBwrite8, void, (uint32_t addr, uint8_t value), (addr, value))                              \
    R(USBwrite16, void, (uint32_t addr, uint16_t value), (addr, value))                            \
    R(USBwrite32, void, (uint32_t addr, uint32_t value), (addr, value))                            \
    R(USBirqCallback, void, (PluginCycleCallback schedule), (schedule))                            \
    R(USBirqHandler, PluginIrqHandler, (void), ())                                                 \
    O(USBasync, void, (uint32_t cycles), (cycles))

#define VOXA_FW_ENTRIES(R, D, S, O)                                                                \
    R(FWopen, int32_t, (void* dsp), (dsp))                                                         \
    R(FWread32, uint32_t, (uint32_t addr), (addr))                                                 \
    R(FWwrite32, void, (uint32_t addr, uint32_t value), (addr, value))                             \
    R(FWirqCallback, void, (PluginCallback callback), (callback))

#define VOXA_DEV9_ENTRIES(R, D, S, O)                                                              \
    R(DEV9open, int32_t, (void* dsp), (dsp))                                                       \
    R(DEV9read8, uint8_t, (uint32_t addr), (addr))                                                 \
    R(DEV9read16, uint16_t, (uint32_t addr), (addr))                                               \
    R(DEV9read32, uint32_t, (uint32_t addr), (addr))                                               \
    R(DEV9write8, void, (uint32_t addr, uint8_t value), (addr, value))                             \
    R(DEV9write16, void, (uint32_t addr, uint16_t value), (addr, value))                           \
    R(DEV9write32, void, (uint32_t addr, uint32_t value), (addr, value))                           \
    R(DEV9readDMA8Mem, void, (uint32_t * mem, int32_t size), (mem, size))                          \
    R(DEV9writeDMA8Mem, void, (uint32_t * mem, int32_t size), (mem, size))                         \
    R(DEV9irqCallback, void, (PluginCycleCallback schedule), (schedule))                           \
    R(DEV9irqHandler, PluginIrqHandler, (void), ())

// All kinds, in the order of the kind table (GS, PAD, SPU2, CDVD, USB, FW, DEV9).
#define VOXA_ALL_KIND_ENTRIES(R, D, S, O)                                                          \
    VOXA_GS_ENTRIES(R, D, S, O)                                                                    \
    VOXA_PAD_ENTRIES(R, D, S, O)                                                                   \
    VOXA_SPU2_ENTRIES(R, D, S, O)                                                                  \
    VOXA_CDVD_ENTRIES(R, D, S, O)                                                                  \
    VOXA_USB_ENTRIES(R, D, S, O)                                                                   \
    VOXA_FW_ENTRIES(R, D, S, O)                                                                    \
    VOXA_DEV9_ENTRIES(R, D, S, O)

// Function pointer types: <export>Fn for every kind entry, PluginCommon_<entry>Fn for the
// common entries.
#define VOXA_DECLARE_FN_TYPE(name, ret, params, args) typedef ret(VOXA_CALLBACK* name##Fn) params;
VOXA_ALL_KIND_ENTRIES(VOXA_DECLARE_FN_TYPE, VOXA_DECLARE_FN_TYPE, VOXA_DECLARE_FN_TYPE,
                      VOXA_DECLARE_FN_TYPE)
#define VOXA_DECLARE_COMMON_FN_TYPE(name, ret, params, args)                                       \
    typedef ret(VOXA_CALLBACK* PluginCommon_##name##Fn) params;
VOXA_COMMON_ENTRIES(VOXA_DECLARE_COMMON_FN_TYPE)
typedef int32_t(VOXA_CALLBACK* PADinitFn)(uint32_t flags);

// ---------------------------------------------------------------------------------------
//  Plugin side: prototypes of the exports
// ---------------------------------------------------------------------------------------
#ifdef ORLIX_PLUGIN

VOXA_EXPORT uint32_t VOXA_CALLBACK VOXAgetLibType(void);
VOXA_EXPORT const char* VOXA_CALLBACK VOXAgetLibName(void);
VOXA_EXPORT uint32_t VOXA_CALLBACK VOXAgetLibVersion2(uint32_t typeBit);
VOXA_EXPORT void VOXA_CALLBACK VOXAsetEmuVersion(const char* emuName, uint32_t version);

#define VOXA_DECLARE_EXPORT(name, ret, params, args) VOXA_EXPORT ret VOXA_CALLBACK name params;
VOXA_ALL_KIND_ENTRIES(VOXA_DECLARE_EXPORT, VOXA_DECLARE_EXPORT, VOXA_DECLARE_EXPORT,
                      VOXA_DECLARE_EXPORT)

// The common exports of one kind, except init and keyEvent (whose PAD forms differ).
#define VOXA_DECLARE_COMMON_EXPORTS(kind)                                                          \
    VOXA_EXPORT void VOXA_CALLBACK kind##close(void);                                              \
    VOXA_EXPORT void VOXA_CALLBACK kind##shutdown(void);                                           \
    VOXA_EXPORT void VOXA_CALLBACK kind##setSettingsDir(const char* dir);                          \
    VOXA_EXPORT void VOXA_CALLBACK kind##setLogDir(const char* dir);                               \
    VOXA_EXPORT int32_t VOXA_CALLBACK kind##freeze(int32_t mode, PluginFreezeData* data);          \
    VOXA_EXPORT int32_t VOXA_CALLBACK kind##test(void);                                            \
    VOXA_EXPORT void VOXA_CALLBACK kind##configure(void);                                          \
    VOXA_EXPORT void VOXA_CALLBACK kind##about(void);
#define VOXA_DECLARE_INIT_AND_KEYS(kind)                                                           \
    VOXA_EXPORT int32_t VOXA_CALLBACK kind##init(void);                                            \
    VOXA_EXPORT void VOXA_CALLBACK kind##keyEvent(PluginKeyEvent* ev);

VOXA_DECLARE_COMMON_EXPORTS(GS)
VOXA_DECLARE_COMMON_EXPORTS(PAD)
VOXA_DECLARE_COMMON_EXPORTS(SPU2)
VOXA_DECLARE_COMMON_EXPORTS(CDVD)
VOXA_DECLARE_COMMON_EXPORTS(USB)
VOXA_DECLARE_COMMON_EXPORTS(FW)
VOXA_DECLARE_COMMON_EXPORTS(DEV9)
VOXA_DECLARE_INIT_AND_KEYS(GS)
VOXA_DECLARE_INIT_AND_KEYS(SPU2)
VOXA_DECLARE_INIT_AND_KEYS(USB)
VOXA_DECLARE_INIT_AND_KEYS(FW)
VOXA_DECLARE_INIT_AND_KEYS(DEV9)
VOXA_DECLARE_INIT_AND_KEYS(CDVD)
VOXA_EXPORT int32_t VOXA_CALLBACK PADinit(uint32_t flags);

#endif // ORLIX_PLUGIN
