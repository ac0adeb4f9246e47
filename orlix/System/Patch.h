#pragma once

// Memory patches and cheats: two lists of guest memory writes with one line syntax
//
//     patch=<placement>,<EE|IOP>,<hex address>,<byte|short|word|double|extended>,<hex data>
//
// The patch list is filled from the game's entry in the game database, the cheat list from
// the user's "<crc>.pnach" file. Entries of placement 0 are applied once when the game's
// entry point is reached, entries of placement 1 at every vsync. A write happens only where
// memory differs, so unchanged memory sees no handler call and no recompiled-code
// invalidation.
//
// Thread use: the lists are loaded while the core thread does not apply them (the
// application loads them when it recognises a game, with the core thread paused) and
// applied on the core thread.

#include "Utilities/Dependencies.h"

#include <wx/string.h>

class wxDirName;
class GameDatabaseRecord;

enum PatchOperandSize : u32 {
    PatchSize_None = 0,
    PatchSize_Byte = 1,
    PatchSize_Short = 2,
    PatchSize_Word = 3,
    PatchSize_Double = 4,
    PatchSize_Extended = 5,
};

enum PatchCpu : u32 {
    PatchCpu_None = 0,
    PatchCpu_EE = 1,
    PatchCpu_IOP = 2,
};

enum PatchPlacement : u32 {
    PatchPlacement_GameStart = 0,
    PatchPlacement_Vsync = 1,
};

struct PatchRecord {
    u32 enabled; // 0 while the line is being parsed, 1 once the record is complete
    u32 group;   // nothing reads it
    PatchOperandSize type;
    PatchCpu cpu;
    u32 placetopatch; // PatchPlacement; other values are kept and never applied
    u32 addr;
    u64 data;
};

template <int Capacity> struct PatchList {
    static const int MaxCount = Capacity;
    PatchRecord Records[Capacity];
    int Count;
};

typedef PatchList<512> PatchTable;
typedef PatchList<1024> CheatTable;

extern PatchTable GamePatches;
extern CheatTable GameCheats;

// Handler of a patch command line: the key and its value.
typedef void (*PatchCommandHandler)(const wxString& key, const wxString& value);

struct PatchCommandRow {
    int id;
    const wxChar* name; // compared case-sensitively; the last row has an empty name
    PatchCommandHandler handler;
};

// "comment": logs "comment: " and the value.
void LogPatchComment(const wxString& key, const wxString& value);
// "patch" lines of the game database and of cheat files; a bad line is logged and
// leaves its list unchanged.
void ParsePatchLine(const wxString& key, const wxString& value);
void ParseCheatLine(const wxString& key, const wxString& value);

// A cheat-file line without its comment: leading blanks go; a line of one character or
// less, or one that then begins with "//", is emptied; else trailing blanks go.
wxString StripPatchComment(const wxString& line);

// Fills the patch list from the record's block "[patches = <crc>]", else "[patches]";
// returns the patch count. Without a record the list is emptied.
int LoadGameDbPatches(const GameDatabaseRecord* game, const wxString& crc);
// Fills the cheat list from "<crc>.pnach" in the "cheats" folder of the program's folder;
// returns the cheat count.
int LoadCheatFile(const wxString& crc);
// The same from another folder.
int LoadCheatFile(const wxString& crc, const wxDirName& cheatsFolder);

// Applies every valid, enabled record of that placement, in table order.
void ApplyPatchList(u32 placement);
void ApplyCheatList(u32 placement);

// Executes one record of operand size "extended" (multi-line and conditional codes).
void patchRunExtendedCode(const PatchRecord& record);
// Forgets a multi-line code or skip left open (tests; the running system never does).
void patchResetExtendedState();
