// Patch and cheat lists: parsing their lines and applying them to guest memory.

#include "Patch.h"

#include "IopMem.h"
#include "System/GameDatabase.h"
#include "System/ProgramFolder.h"
#include "Vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"

#include <wx/convauto.h>
#include <wx/ffile.h>

#include <vector>

// Turns text lines from a game's database record or a .pnach file into fixed-capacity lists of
// memory writes, then carries out the writes of one placement at a time. Both sources meet in
// RunPatchCommand, whose command table decides whether a line lands in GamePatches or GameCheats.
// Those two globals are the state that loading and applying share: a load empties its own list
// before it parses, and the Apply functions replay what the list then holds. A bad patch line is
// logged and dropped without stopping the lines after it.
PatchTable GamePatches;
CheatTable GameCheats;

namespace {

struct NamedValue {
    const wxChar* name;
    u32 value;
};

const NamedValue CpuNames[] = {{L"EE", PatchCpu_EE}, {L"IOP", PatchCpu_IOP}};
const NamedValue SizeNames[] = {
    {L"byte", PatchSize_Byte},     {L"short", PatchSize_Short},       {L"word", PatchSize_Word},
    {L"double", PatchSize_Double}, {L"extended", PatchSize_Extended},
};

// The match is exact, case included, so callers strip blanks first. An unknown name gives 0, which
// ParseIntoList then tests against the None values.
template <size_t N> u32 LookupName(const NamedValue (&table)[N], const wxString& name) {
    for (const NamedValue& row : table)
        if (name == row.name) return row.value;
    return 0;
}

// An unsigned number read as far as its digits go (after leading blanks and, for
// hexadecimal, an optional "0x"); no digits give 0, too many saturate at the maximum.
u64 ParsePatchNumber(const wxString& text, u32 base, u64 maximum) {
    size_t i = 0;
    while (i < text.length() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    if (base == 16 && i + 1 < text.length() && text[i] == L'0' &&
        (text[i + 1] == L'x' || text[i + 1] == L'X'))
        i += 2;
    u64 value = 0;
    for (; i < text.length(); ++i) {
        const wxChar c = text[i];
        u32 digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            break;
        // Tests before multiplying, so value cannot wrap. With base 10 and maximum 4294967295,
        // 429496729 followed by 5 passes and gives exactly the maximum, while a following 6 lowers
        // the limit to 429496728 and saturates.
        if (value > (maximum - digit) / base) return maximum;
        value = value * base + digit;
    }
    return value;
}

// Fills the list's next record from a "patch" line; the text of the failure, or empty.
template <int N>
wxString ParseIntoList(PatchList<N>& list, const wxChar* fullText, const wxString& value) {
    // Tested before Records is indexed: at Count == N there is no free slot to fill.
    if (list.Count >= N) return fullText;

    std::vector<wxString> parts;
    SplitString(value, parts, L",");
    // Parts after the fifth are ignored. "1,EE,0012A0B4,word,0000000A" gives placement 1, address
    // 0x0012A0B4 and data 10.
    if (parts.size() < 5)
        return wxString::Format(L"Expected 5 data parameters; only found %d", (int)parts.size());

    PatchRecord& rec = list.Records[list.Count];
    // The slot may still hold a rejected line or a record of an earlier load, since emptying a
    // list resets nothing but Count.
    rec = PatchRecord();
    rec.placetopatch = static_cast<u32>(ParsePatchNumber(parts[0], 10, 0xFFFFFFFF));
    rec.cpu = static_cast<PatchCpu>(LookupName(CpuNames, parts[1].Strip(wxString::both)));
    rec.addr = static_cast<u32>(ParsePatchNumber(parts[2], 16, 0xFFFFFFFF));
    rec.type = static_cast<PatchOperandSize>(LookupName(SizeNames, parts[3].Strip(wxString::both)));
    rec.data = ParsePatchNumber(parts[4], 16, ~0ull);

    if (rec.cpu == PatchCpu_None) return L"Unrecognized CPU Target: '" + parts[1] + L"'";
    if (rec.type == PatchSize_None) return L"Unrecognized Operand Size: '" + parts[3] + L"'";

    rec.enabled = 1;
    // Counting the record last is what commits it: after a failure above, the half-filled slot
    // stays outside the list and the next line reuses it.
    ++list.Count;
    return wxString();
}

template <int N>
void ParsePatchCommand(PatchList<N>& list, const wxChar* fullText, const wxString& key,
                       const wxString& value) {
    if (IsDevelLogEnabled()) DiagConsole.WriteLine(key + L" " + value);
    const wxString failure = ParseIntoList(list, fullText, value);
    if (failure.empty()) return;
    MainConsole.WriteError(L"(Patch) Error Parsing: %s=%s", key.wc_str(), value.wc_str());
    ScopedConsoleIndent indent;
    MainConsole.WriteError(failure);
}

// The row with the empty name ends the table; RunPatchCommand has no other bound. The cheat table
// below differs in its "patch" handler, which fills GameCheats instead.
const PatchCommandRow GameDbPatchCommands[] = {
    {1, L"comment", LogPatchComment},
    {2, L"patch", ParsePatchLine},
    {0, L"", nullptr},
};

const PatchCommandRow CheatFileCommands[] = {
    {1, L"comment", LogPatchComment},
    {2, L"patch", ParseCheatLine},
    {0, L"", nullptr},
};

// Splits a line into key and value and runs the key's command; an empty value stands
// for the key's text. Comment lines and unknown keys do nothing.
void RunPatchCommand(const PatchCommandRow* commands, const wxString& line) {
    wxString key, value;
    if (!ParseKeyValueLine(line, key, value)) return;
    if (value.empty()) value = key;
    for (const PatchCommandRow* row = commands; row->name[0] != 0; ++row) {
        if (key == row->name) {
            row->handler(key, value);
            return;
        }
    }
}

void ProcessPatchBlock(const wxString& block) {
    std::vector<wxString> lines;
    SplitString(block, lines, L"\n");
    for (const wxString& line : lines)
        if (!line.empty()) RunPatchCommand(GameDbPatchCommands, line);
}

// Accepts "\n", "\r\n" and "\r" line ends, even mixed: "a\r\nb\rc" splits at "\n" into "a\r" and
// "b\rc", the first loses its "\r" and the second splits again, giving a, b and c.
void ProcessCheatLines(const wxString& text) {
    std::vector<wxString> lines;
    SplitString(text, lines, L"\n");
    for (wxString& line : lines) {
        if (!line.empty() && line.Last() == L'\r') line.RemoveLast();
        // A lone "\r" ends a line too.
        std::vector<wxString> pieces;
        SplitString(line, pieces, L"\r");
        for (const wxString& piece : pieces) {
            const wxString stripped = StripPatchComment(piece);
            if (!stripped.empty()) RunPatchCommand(CheatFileCommands, stripped);
        }
    }
}

// The file's text: a byte-order mark chooses UTF-8, UTF-16 or UTF-32, else UTF-8. False
// when it cannot be read.
bool ReadCheatText(const wxString& path, wxString& text) {
    ScopedWxLogMute quiet;
    wxFFile file;
    if (!wxFileName::FileExists(path) || !file.Open(path, L"rb")) return false;
    std::vector<char> bytes;
    char buffer[4096];
    size_t got;
    while ((got = file.Read(buffer, sizeof(buffer))) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (file.Error()) return false;
    // An empty file counts as read. Returning here also lets an empty text after the conversion
    // below be reported as a decoding failure.
    if (bytes.empty()) {
        text.clear();
        return true;
    }
    wxConvAuto conv;
    text = wxString(bytes.data(), conv, bytes.size());
    if (text.empty())
        MainConsole.WriteError(L"(Cheats) The text of %s could not be decoded.", path.wc_str());
    return true;
}

// ---- applying ----

template <typename T>
void WriteIfDiffers(T (*load)(u32), void (*store)(u32, T), u32 addr, T value) {
    if (load(addr) != value) store(addr, value);
}

// Double and extended records for the IOP are accepted by the parser but write nothing here.
void ApplyIopRecord(const PatchRecord& p) {
    switch (p.type) {
    case PatchSize_Word:
        WriteIfDiffers(iopMemLoad32, iopMemStore32, p.addr, (u32)p.data);
        break;
    case PatchSize_Short:
        WriteIfDiffers(iopMemLoad16, iopMemStore16, p.addr, (u16)p.data);
        break;
    case PatchSize_Byte:
        WriteIfDiffers(iopMemLoad8, iopMemStore8, p.addr, (u8)p.data);
        break;
    default:
        break;
    }
}

// These wrappers give the writes the plain (u32, T) signature that WriteIfDiffers takes as its
// store function.
void VtlbWrite8Value(u32 addr, u8 v) {
    VtlbWrite8(addr, v);
}
void VtlbWrite16Value(u32 addr, u16 v) {
    VtlbWrite16(addr, v);
}
void VtlbWrite32Value(u32 addr, u32 v) {
    VtlbWrite32(addr, v);
}

void ApplyEeRecord(const PatchRecord& p) {
    switch (p.type) {
    case PatchSize_Byte:
        WriteIfDiffers(VtlbRead8, VtlbWrite8Value, p.addr, (u8)p.data);
        break;
    case PatchSize_Short:
        WriteIfDiffers(VtlbRead16, VtlbWrite16Value, p.addr, (u16)p.data);
        break;
    case PatchSize_Word:
        WriteIfDiffers(VtlbRead32, VtlbWrite32Value, p.addr, (u32)p.data);
        break;
    // The 64-bit accessors pass the value through a pointer, so the compare-then-write of
    // WriteIfDiffers is spelled out here.
    case PatchSize_Double: {
        u64 current;
        VtlbRead64(p.addr, &current);
        if (current != p.data) VtlbWrite64(p.addr, &p.data);
        break;
    }
    case PatchSize_Extended:
        patchRunExtendedCode(p);
        break;
    default:
        break;
    }
}

// Records run in list order, so when two of the same placement write one address, the later one
// wins.
template <int N> void ApplyList(const PatchList<N>& list, u32 placement) {
    for (int i = 0; i < list.Count; ++i) {
        const PatchRecord& p = list.Records[i];
        if (p.placetopatch != placement || !p.enabled) continue;
        if (p.cpu == PatchCpu_EE)
            ApplyEeRecord(p);
        else if (p.cpu == PatchCpu_IOP)
            ApplyIopRecord(p);
    }
}

} // namespace

// Trims the left side first so that an indented "//" is recognised. A "//" further along the line
// is kept as text, and a line of one character or none counts as empty.
wxString StripPatchComment(const wxString& line) {
    wxString text = line;
    text.Trim(false);
    if (text.length() <= 1 || text.StartsWith(L"//")) return wxString();
    text.Trim(true);
    return text;
}

void LogPatchComment(const wxString& key, const wxString& value) {
    MainConsole.WriteLine(L"comment: " + value);
}

void ParsePatchLine(const wxString& key, const wxString& value) {
    ParsePatchCommand(GamePatches, L"Maximum number of patches reached", key, value);
}

void ParseCheatLine(const wxString& key, const wxString& value) {
    ParsePatchCommand(GameCheats, L"Maximum number of cheats reached", key, value);
}

int LoadGameDbPatches(const GameDatabaseRecord* game, const wxString& crc) {
    // Reset before the null check, so that a game without a record does not keep the previous
    // game's patches.
    GamePatches.Count = 0;
    if (!game) return 0;
    // A block for this CRC replaces the general "[patches]" block; the two are not combined. With
    // neither present the text is empty and the result is 0.
    if (game->HasPatchBlock(L"patches", crc))
        ProcessPatchBlock(game->GetPatchBlock(L"patches", crc));
    else
        ProcessPatchBlock(game->GetPatchBlock(L"patches", wxString()));
    return GamePatches.Count;
}

int LoadCheatFile(const wxString& crc, const wxDirName& cheatsFolder) {
    // Emptied before the read, so a missing file leaves no cheats from an earlier load.
    GameCheats.Count = 0;
    wxString text;
    if (!ReadCheatText(cheatsFolder.CombineFile(crc + L".pnach").GetFullPath(), text)) {
        MainConsole.WriteLineColored(Color_Gray,
                                     "No cheats found. Resuming execution without cheats...");
        return 0;
    }
    MainConsole.WriteLineColored(Color_Green, "Cheats found!");
    ProcessCheatLines(text);
    MainConsole.WriteLine("Cheats Loaded: %d", GameCheats.Count);
    return GameCheats.Count;
}

int LoadCheatFile(const wxString& crc) {
    return LoadCheatFile(crc, GetProgramFolder().Combine(wxDirName(L"cheats")));
}

void ApplyPatchList(u32 placement) {
    ApplyList(GamePatches, placement);
}

void ApplyCheatList(u32 placement) {
    ApplyList(GameCheats, placement);
}
