#pragma once

// The built-in memory-card component: the console's eight memory cards (slot 0 of each
// controller port and slots 1-3 of each port's multitap) kept as plain files on the host.
// A card file is a flat image of the card's flash: an optional header chosen by the file's
// length, then 528-byte pages (512 data bytes and 16 spare bytes) in erase blocks of 16
// pages. Flash bits only go from 1 to 0 when written; an erase sets a block back to 0xFF.
//
// The plugin manager reaches the component through its table (McdComponentApi): it creates
// it at plugin initialisation, opens the cards when the plugins open, closes them when they
// close and destroys it at shut-down; the SIO reads, writes, erases and checksums cards
// through the component's entries in between.
//
// Card files are users' saved games: a write or erase is on the file (flushed) before it
// reports success, nothing is written outside a card's data, a blank card appears at its
// path only once it is whole, and an existing card is never truncated.
//
// Thread use: every entry runs on the core thread; the message boxes block it until the
// user answers them on the main thread. No locks.

#include "System/Plugins.h"
#include "Utilities/Dependencies.h"
#include "Utilities/SafeArray.h"

#include <wx/string.h>

#include <cstdio>

// ---- slots ----
static const uint McdSlotCount = 8;

// Slot 0 of a port is the port's own index; multitap slots 1-3 are 2-4 (port 0), 5-7
// (port 1).
uint McdSlotToIndex(uint port, uint slot);
uint McdIndexToPort(uint index);
uint McdIndexToSlot(uint index);
bool McdIsMultitapIndex(uint index);
// "Mcd001.ps2", "Mcd002.ps2", "Mcd-Multitap1-Slot02.ps2" ... "Mcd-Multitap2-Slot04.ps2";
// empty for an index past 7.
wxString McdDefaultFileName(uint index);

// ---- the card image ----
// A page is 512 data bytes and 16 spare bytes; a new card is 1024 erase blocks (8 MB of data,
// 8,650,752 bytes); the checksum reads whole chunks of 33,792 bytes.
static const u32 McdPageBytes = 528;
static const u32 McdEraseBlockPages = 16;
static const u32 McdEraseBlockBytes = McdPageBytes * McdEraseBlockPages;
static const u32 McdBlankCardBlocks = 1024;
static const u32 McdBlankCardBytes = McdEraseBlockBytes * McdBlankCardBlocks;
static const u32 McdChecksumChunkBytes = 33792;
// A megabyte of card: 1,048,576 data bytes and their spare area.
static const u32 McdBytesPerMegabyte = 1081344;

// Writes a blank card of `sizeMb` megabytes (every byte 0xFF) at the path, logging the
// creation: built under a temporary name with full writes and a checked close, then renamed
// over the path. False, and nothing left behind, when it cannot be made whole.
bool McdWriteBlankCardFile(const wxString& path, uint sizeMb);

// The header skipped before the pages, by the file's total length: 64 bytes for a file of
// 131,136 bytes, 3,904 for one of 134,976, none otherwise.
u32 McdHeaderSize(s64 fileLength);

// ---- what the application layer answers (filled by the application, or by tests) ----
// A null entry answers as a slot without settings: an empty path, disabled, no compression,
// no message box.
struct McdAppSeams {
    wxString (*GetMcdFilePath)(uint index); // GuiConfig::GetMcdFilePath: folder + file name
    bool (*IsMcdEnabled)(uint index);       // "Slot%u_Enable", "Multitap%u_Slot%u_Enable"
    bool (*McdCompressNTFS)();              // "McdCompressNTFS"
    // MessageBox_PostAndWait: shows the box on the main thread and blocks until it closes;
    // the pressed button's id.
    int (*MessageBoxPostAndWait)(const wxString& caption, const wxString& text, u32 buttons);
};
extern McdAppSeams mcdAppSeams;

// DialogButtonSet flag of a box with one OK button.
static const u32 McdDialogButton_Ok = 1;

// ---- the file layer: the stdio calls the component makes, the real ones by default ----
// Tests replace single entries to make the file layer fail; McdFileOpsDefault puts them back.
struct McdFileOps {
    FILE* (*Open)(const char* path, const char* mode);
    int (*Close)(FILE* file);
    int (*Seek)(FILE* file, s64 offset, int whence); // fseeko: 0, or -1
    s64 (*Tell)(FILE* file);                         // ftello: the position, or -1
    size_t (*Read)(void* dest, size_t size, size_t count, FILE* file);
    size_t (*Write)(const void* src, size_t size, size_t count, FILE* file);
    int (*Flush)(FILE* file);
    // The file's length; -1 when it does not exist, -2 when it cannot be told (stat).
    s64 (*SizeOf)(const char* path);
    int (*Rename)(const char* from, const char* to);
    int (*Remove)(const char* path);
};
extern McdFileOps mcdFileOps;
extern const McdFileOps McdFileOpsDefault;

// The notice added to the box of a card that could not be made or opened: the translation of
// "!Notice:Mcd:HasBeenDisabled", or the English text, formatted with the slot index.
wxString FileMcd_DisabledCardNotice(uint index);

// ---- the card-file set ----
struct McdCardFile {
    FILE* handle = nullptr; // null: the slot holds no card
    wxString filename;
    s64 length = 0; // the file's length when it was opened; writes never change it
    u32 header = 0;
};

class McdCardFileSet {
    DeclareNoncopyableObject(McdCardFileSet);

public:
    McdCardFileSet();
    ~McdCardFileSet();

    void OpenAll();
    void CloseAll();
    // A blank 8 MB card at the path; false (and no file) when it cannot be made whole.
    bool CreateBlankCard(const wxString& path);

    bool HasCard(uint port, uint slot) const;
    void QuerySize(uint port, uint slot, McdSizeInfo& out) const;
    bool Read(uint port, uint slot, u8* dest, u32 offset, int size);
    bool Write(uint port, uint slot, const u8* src, u32 offset, int size);
    bool EraseBlock(uint port, uint slot, u32 offset);
    u64 Checksum(uint port, uint slot);

    // The card file of a slot index (0-7).
    const McdCardFile& File(uint index) const { return files[index]; }

private:
    McdCardFile files[McdSlotCount];
    u8 eraseBuffer[McdEraseBlockBytes]; // all 0xFF
    SafeArray<u8> scratch;              // the old contents under a write; never shrinks

    // The open card at (port, slot), or null (no card, or a port or slot out of range).
    McdCardFile* OpenCard(uint port, uint slot);
    const McdCardFile* OpenCard(uint port, uint slot) const;
    void OpenSlot(uint index);
    bool WriteRange(McdCardFile& card, s64 position, const u8* src, size_t size);
};

// The component object: the 29-slot entry table, then the card files.
struct Component_FileMcd : McdComponentBase {
    McdCardFileSet cards;
    Component_FileMcd();
};

// The component's function table ("VezivUvor Mcd").
extern const McdComponentApi FileMcdComponentApi;
