// The memory-card component: eight card slots backed by files, reached by the plugin
// manager through FileMcdComponentApi and by the SIO through the component's entries.

#include "McdFile.h"

#include "System/Config.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostSystem.h"
#include "Utilities/StringFormat.h"

#include <wx/filename.h>

#include <cerrno>
#include <cstring>
#include <new>

#include <sys/stat.h>

// Serves reads, writes, erases and checksums of memory cards from host files. OpenAll asks the
// application, through mcdAppSeams, for each slot's path and settings and fills a table of open
// handles. Later requests find their card with OpenCard, add its header size to the offset and
// seek before every transfer, so no request relies on where the last one left the stream. All file
// calls go through mcdFileOps. The functions in Component_FileMcd's entry table only forward to
// its McdCardFileSet. Before OpenAll and after CloseAll the handles are null, and requests are
// answered as for an empty slot.
McdAppSeams mcdAppSeams = {};

namespace {

int StdioSeek(FILE* file, s64 offset, int whence) {
    return fseeko(file, off_t(offset), whence);
}

s64 StdioTell(FILE* file) {
    return s64(ftello(file));
}

// Only ENOENT yields -1, the answer that lets OpenSlot create a card. A refused permission or
// another stat error yields -2, so a file that may exist is left alone.
s64 StdioSizeOf(const char* path) {
    struct stat info;
    if (stat(path, &info) == 0) return s64(info.st_size);
    return errno == ENOENT ? -1 : -2;
}

} // namespace

// Entries are matched to the fields of McdFileOps by position. fclose and fflush have the same
// signature, so swapping those two would still compile.
const McdFileOps McdFileOpsDefault = {fopen,  fclose, StdioSeek,   StdioTell, fread,
                                      fwrite, fflush, StdioSizeOf, rename,    remove};
McdFileOps mcdFileOps = McdFileOpsDefault;

// --------------------------------------------------------------------------------------
//  Slots
// --------------------------------------------------------------------------------------

uint McdSlotToIndex(uint port, uint slot) {
    // Port 0 slot 3 gives 4 and port 1 slot 2 gives 6. Nothing is range-checked here: port 2 slot
    // 0 would give 2, which is port 0 slot 1, so OpenCard checks both values first.
    if (slot == 0) return port;
    return port == 0 ? slot + 1 : slot + 4;
}

// Together with McdIndexToSlot this undoes McdSlotToIndex: index 6 gives port 1 and slot 6 - 4 =
// 2.
uint McdIndexToPort(uint index) {
    return (index == 1 || index >= 5) ? 1 : 0;
}

uint McdIndexToSlot(uint index) {
    if (index < 2) return 0;
    return index < 5 ? index - 1 : index - 4;
}

bool McdIsMultitapIndex(uint index) {
    return index > 1;
}

// Names count ports and slots from one, so multitap files start at Slot02: index 5 is port 1 slot
// 1 and becomes "Mcd-Multitap2-Slot02.ps2".
wxString McdDefaultFileName(uint index) {
    if (index >= McdSlotCount) return wxString();
    if (index < 2) return wxString::Format(L"Mcd%03u.ps2", index + 1);
    return wxString::Format(L"Mcd-Multitap%u-Slot%02u.ps2", McdIndexToPort(index) + 1,
                            McdIndexToSlot(index) + 1);
}

// The length must match exactly. Either header leaves 131,072 bytes (0x20000) of card data behind
// it.
u32 McdHeaderSize(s64 fileLength) {
    if (fileLength == 0x20040) return 64;
    if (fileLength == 0x20F40) return 0xF40;
    return 0;
}

// The translation itself serves as the format string, so it has to take one integer. The number
// shown is the zero-based table index, not a slot within a port.
wxString FileMcd_DisabledCardNotice(uint index) {
    const wxString notice = TranslateText(
        L"!Notice:Mcd:HasBeenDisabled",
        L"The memory card in slot %d has been automatically disabled.  You can correct the "
        L"problem\nand re-enable the memory card at any time using Config:Memory cards from "
        L"the main menu.");
    return wxString::Format(notice, int(index));
}

// --------------------------------------------------------------------------------------
//  The application's answers
// --------------------------------------------------------------------------------------
namespace {

wxString SlotPath(uint index) {
    return mcdAppSeams.GetMcdFilePath ? mcdAppSeams.GetMcdFilePath(index) : wxString();
}

bool SlotEnabled(uint index) {
    return mcdAppSeams.IsMcdEnabled && mcdAppSeams.IsMcdEnabled(index);
}

bool CompressCards() {
    return mcdAppSeams.McdCompressNTFS && mcdAppSeams.McdCompressNTFS();
}

// The box of a card that could not be made or opened: the message, the path, the notice.
void ShowCardFailure(const wxChar* message, const wxString& path, uint index) {
    if (!mcdAppSeams.MessageBoxPostAndWait) return;
    // Only the message takes the path through its %s. The notice is already formatted, so it is
    // joined on afterwards.
    const wxString text =
        wxString::Format(LookupTranslation(message), path) + FileMcd_DisabledCardNotice(index);
    mcdAppSeams.MessageBoxPostAndWait(L"ORLIX Message", text, McdDialogButton_Ok);
}

void ReportReadError(const wxString& name) {
    MainConsole.WriteError(L"Read error on file '%s'", name.wc_str());
}

void ReportWriteError(const wxString& name) {
    MainConsole.WriteError(L"Write error on file '%s'", name.wc_str());
}

} // namespace

// --------------------------------------------------------------------------------------
//  McdCardFileSet
// --------------------------------------------------------------------------------------

McdCardFileSet::McdCardFileSet() {
    // EraseBlock writes this buffer out unchanged, so nothing may alter it after construction.
    std::memset(eraseBuffer, 0xFF, sizeof(eraseBuffer));
}

McdCardFileSet::~McdCardFileSet() {
    CloseAll();
}

void McdCardFileSet::OpenAll() {
    // A second open without a close would leave the first handles behind.
    CloseAll();
    for (uint index = 0; index < McdSlotCount; ++index) {
        // Slots of a multitap that is switched off are passed over without a log line, and their
        // handles stay null after the CloseAll above.
        if (McdIsMultitapIndex(index) && !EmuConfig.MultitapEnabled(McdIndexToPort(index)))
            continue;

        const wxString path = SlotPath(index);
        wxString notes;
        // The notes serve as both log text and verdict: a slot is opened only if none was added. A
        // path that ends in a separator has no file name and is noted as empty.
        if (wxFileName(path).GetFullName().IsEmpty()) notes += L" [empty filename]";
        if (!SlotEnabled(index)) notes += L" [disabled]";
        MainConsole.WriteLineColored(notes.IsEmpty() ? Color_Green : Color_Gray,
                                     wxString::Format(L"McdSlot %u: ", index) + path + notes);
        if (notes.IsEmpty()) OpenSlot(index);
    }
}

void McdCardFileSet::OpenSlot(uint index) {
    const wxString path = SlotPath(index);
    // Only a card that is not there, or holds nothing, is made anew: a length that cannot be
    // told is left to the open below, so that an existing card is never replaced.
    const s64 length = mcdFileOps.SizeOf(path.fn_str());
    // A length of -2 skips creation. When creation fails the method still goes on, and the open
    // below decides whether the slot gets a card.
    if (length == -1 || length == 0) {
        if (!CreateBlankCard(path))
            ShowCardFailure(L"Could not create a memory card file: \n\n%s\n\n", path, index);
    }

    SetFileCompression(path, CompressCards());

    // "r+b" neither creates nor truncates a file, so opening cannot harm an existing card.
    FILE* handle = mcdFileOps.Open(path.fn_str(), "r+b");
    s64 opened = -1;
    // A failed open, seek or tell all leave a negative length, so one check below covers the
    // three.
    if (handle && mcdFileOps.Seek(handle, 0, SEEK_END) == 0) opened = mcdFileOps.Tell(handle);
    if (opened < 0) {
        if (handle) mcdFileOps.Close(handle);
        ShowCardFailure(L"Access denied to memory card file: \n\n%s\n\n", path, index);
        return;
    }
    // The table entry is filled only after every check has passed, so a slot that failed keeps its
    // null handle and counts as empty.
    McdCardFile& card = files[index];
    card.handle = handle;
    card.filename = path;
    card.length = opened;
    card.header = McdHeaderSize(opened);
}

// Can be called repeatedly, as closed slots are skipped. Only the handle is cleared: filename,
// length and header keep their old values, so the handle alone tells whether a card is present.
void McdCardFileSet::CloseAll() {
    for (McdCardFile& card : files) {
        if (!card.handle) continue;
        if (mcdFileOps.Close(card.handle) != 0)
            MainConsole.WriteError(L"can't close file '%s'", card.filename.wc_str());
        // The stream is gone whatever the close answered: keeping it would hand a freed
        // stream to the next call.
        card.handle = nullptr;
    }
}

bool McdCardFileSet::CreateBlankCard(const wxString& path) {
    // 8,650,752 / 1,081,344 = 8 megabytes.
    return McdWriteBlankCardFile(path, McdBlankCardBytes / McdBytesPerMegabyte);
}

bool McdWriteBlankCardFile(const wxString& path, uint sizeMb) {
    MainConsole.WriteLine(wxString::Format(L"(FileMcd) Creating new %uMB memory card: ", sizeMb) +
                          path);
    u8 block[McdEraseBlockBytes];
    std::memset(block, 0xFF, sizeof(block));
    // The card is built beside its path and renamed into place once whole: a creation that
    // fails halfway never leaves a short card where the next open would take it as real.
    const wxString building = path + L".tmp";
    FILE* file = mcdFileOps.Open(building.fn_str(), "wb");
    if (!file) return false;

    // For 8 MB this is 8 * 1,081,344 / 8,448 = 1024 blocks. The product is taken in 64 bits
    // because a large size would wrap in 32.
    const u64 blocks = u64(sizeMb) * McdBytesPerMegabyte / McdEraseBlockBytes;
    bool whole = true;
    for (u64 n = 0; whole && n < blocks; ++n)
        whole = mcdFileOps.Write(block, 1, sizeof(block), file) == sizeof(block);
    // Flushing brings out write errors still hidden in the stream's buffer while they can still
    // stop the rename.
    if (whole) whole = mcdFileOps.Flush(file) == 0;
    if (!whole) ReportWriteError(building);
    // The file is closed whether or not the writes worked, and before it is renamed or removed. A
    // close error is logged only if no write error was reported already.
    if (mcdFileOps.Close(file) != 0) {
        if (whole) MainConsole.WriteError(L"can't close file '%s'", building.wc_str());
        whole = false;
    }
    if (whole && mcdFileOps.Rename(building.fn_str(), path.fn_str()) != 0) whole = false;
    if (!whole) mcdFileOps.Remove(building.fn_str());
    return whole;
}

McdCardFile* McdCardFileSet::OpenCard(uint port, uint slot) {
    // Ports and slots past the table would alias another slot's card.
    if (port > 1 || slot > 3) return nullptr;
    McdCardFile& card = files[McdSlotToIndex(port, slot)];
    return card.handle ? &card : nullptr;
}

const McdCardFile* McdCardFileSet::OpenCard(uint port, uint slot) const {
    // The cast is harmless because the non-const overload only looks the card up and changes
    // nothing.
    return const_cast<McdCardFileSet*>(this)->OpenCard(port, slot);
}

bool McdCardFileSet::HasCard(uint port, uint slot) const {
    return OpenCard(port, slot) != nullptr;
}

void McdCardFileSet::QuerySize(uint port, uint slot, McdSizeInfo& out) const {
    const McdCardFile* card = OpenCard(port, slot);
    out.pageSize = 512;
    out.eraseBlockPages = McdEraseBlockPages;
    // A trailing partial page is dropped. An empty slot reports 0x4000 = 16,384 pages, the same as
    // a blank card of 8,650,752 / 528.
    out.pageCount = card ? u32(card->length / McdPageBytes) : 0x4000;
}

bool McdCardFileSet::Read(uint port, uint slot, u8* dest, u32 offset, int size) {
    if (size < 0) return false;
    McdCardFile* card = OpenCard(port, slot);
    if (!card) {
        if (IsDevelLogEnabled())
            DiagConsole.WriteError(L"(FileMcd) Ignoring attempted read from disabled card.");
        // An empty slot reads as zeros and reports success, so the return value does not tell
        // whether a card is present; HasCard does.
        std::memset(dest, 0, size_t(size));
        return true;
    }
    if (mcdFileOps.Seek(card->handle, s64(card->header) + offset, SEEK_SET) != 0) return false;
    const size_t got = mcdFileOps.Read(dest, 1, size_t(size), card->handle);
    // Reaching the end of the file is not logged, only a stream error is. The error flag is
    // sticky, so it is cleared lest a later short read be taken for a new failure.
    if (got < size_t(size) && ferror(card->handle)) {
        ReportReadError(card->filename);
        clearerr(card->handle);
    }
    // A partial read counts as success and leaves the rest of dest untouched. Only a read that
    // yields nothing fails, which includes a size of zero.
    return got > 0;
}

bool McdCardFileSet::Write(uint port, uint slot, const u8* src, u32 offset, int size) {
    if (size < 0) return false;
    McdCardFile* card = OpenCard(port, slot);
    if (!card) {
        if (IsDevelLogEnabled())
            DiagConsole.WriteError(L"(FileMcd) Ignoring attempted save/write to disabled card.");
        return true;
    }
    // A write past the card's data would grow the file, and its new length would change
    // the header the next open finds.
    if (s64(offset) + size > card->length - card->header) return false;
    const s64 position = s64(card->header) + offset;
    if (mcdFileOps.Seek(card->handle, position, SEEK_SET) != 0) return false;

    scratch.MakeRoomFor(size);
    // Fetched after MakeRoomFor, since growing the array may move its storage.
    u8* stored = scratch.GetPtr();
    // Merging over contents that were not read whole would write garbage over the rest.
    if (mcdFileOps.Read(stored, 1, size_t(size), card->handle) != size_t(size)) {
        ReportReadError(card->filename);
        clearerr(card->handle);
        return false;
    }
    for (int i = 0; i < size; ++i) {
        // Flash bits only go from 1 to 0.
        if ((src[i] & stored[i]) != src[i])
            MainConsole.WriteWarning(L"(FileMcd) Warning: writing to uncleared data.");
        // With 0xF0 stored, writing 0x3C leaves 0x30 and logs the warning, because two of the
        // wanted bits are already 0. The warning does not stop the write.
        stored[i] &= src[i];
    }
    // WriteRange seeks again, which is needed twice over: the read moved the position past the
    // range, and stdio requires a reposition between reading and writing on one stream.
    return WriteRange(*card, position, stored, size_t(size));
}

bool McdCardFileSet::EraseBlock(uint port, uint slot, u32 offset) {
    McdCardFile* card = OpenCard(port, slot);
    if (!card) {
        if (IsDevelLogEnabled())
            DiagConsole.WriteError(L"MemoryCard: Ignoring erase for disabled card.");
        return true;
    }
    // As for writes: an erase past the card's data would grow the file.
    if (s64(offset) + McdEraseBlockBytes > card->length - card->header) return false;
    return WriteRange(*card, s64(card->header) + offset, eraseBuffer, sizeof(eraseBuffer));
}

// The position counts from the start of the file, header included. Bounds are not checked here;
// Write and EraseBlock do that before calling.
bool McdCardFileSet::WriteRange(McdCardFile& card, s64 position, const u8* src, size_t size) {
    if (mcdFileOps.Seek(card.handle, position, SEEK_SET) != 0) return false;
    // Success means the bytes are in the file, not in this process's buffer: a crash or
    // kill right after the game saved must not lose the save.
    if (mcdFileOps.Write(src, 1, size, card.handle) != size || mcdFileOps.Flush(card.handle) != 0) {
        ReportWriteError(card.filename);
        clearerr(card.handle);
        return false;
    }
    return true;
}

// XORs the card's 64-bit words. Equal words cancel in pairs, so a blank card sums to 0, the same
// answer as for an empty slot or a failed seek.
u64 McdCardFileSet::Checksum(uint port, uint slot) {
    McdCardFile* card = OpenCard(port, slot);
    if (!card) return 0;
    if (mcdFileOps.Seek(card->handle, card->header, SEEK_SET) != 0) return 0;

    alignas(8) u8 chunk[McdChecksumChunkBytes];
    // A blank card gives 8,650,752 / 33,792 = 256 chunks. A remainder smaller than a chunk is left
    // out of the sum.
    const s64 chunks = card->length / McdChecksumChunkBytes;
    u64 sum = 0;
    for (s64 n = 0; n < chunks; ++n) {
        const size_t got = mcdFileOps.Read(chunk, 1, sizeof(chunk), card->handle);
        // A short chunk counts as read, the rest as zero: stale bytes of the previous chunk
        // would otherwise be summed twice.
        if (got < sizeof(chunk)) std::memset(chunk + got, 0, sizeof(chunk) - got);
        for (size_t i = 0; i < sizeof(chunk); i += 8) {
            u64 word;
            std::memcpy(&word, chunk + i, 8);
            sum ^= word;
        }
        if (got < sizeof(chunk)) {
            if (ferror(card->handle)) {
                ReportReadError(card->filename);
                clearerr(card->handle);
            }
            break;
        }
    }
    return sum;
}

// --------------------------------------------------------------------------------------
//  Component_FileMcd and its table
// --------------------------------------------------------------------------------------
namespace {

// The cast is unchecked: it holds only for objects made by FileMcdCreate, so the entries below
// must not be given any other component.
McdCardFileSet& Cards(McdComponentBase* self) {
    return static_cast<Component_FileMcd*>(self)->cards;
}

void FileMcdOpenCards(McdComponentBase* self, u32) {
    Cards(self).OpenAll();
}

void FileMcdCloseCards(McdComponentBase* self) {
    Cards(self).CloseAll();
}

bool FileMcdHasCard(McdComponentBase* self, u32 port, u32 slot) {
    return Cards(self).HasCard(port, slot);
}

void FileMcdQuerySize(McdComponentBase* self, u32 port, u32 slot, McdSizeInfo* out) {
    Cards(self).QuerySize(port, slot, *out);
}

bool FileMcdReadCard(McdComponentBase* self, u32 port, u32 slot, u8* dest, u32 offset, int size) {
    return Cards(self).Read(port, slot, dest, offset, size);
}

bool FileMcdWriteCard(McdComponentBase* self, u32 port, u32 slot, const u8* src, u32 offset,
                      int size) {
    return Cards(self).Write(port, slot, src, offset, size);
}

bool FileMcdEraseCardBlock(McdComponentBase* self, u32 port, u32 slot, u32 offset) {
    return Cards(self).EraseBlock(port, slot, offset);
}

u64 FileMcdCardChecksum(McdComponentBase* self, u32 port, u32 slot) {
    return Cards(self).Checksum(port, slot);
}

// Handed out through an untyped pointer, so the field order and the 12-byte size are all a reader
// has to go by.
struct McdVersionRecord {
    u16 major;
    u16 minor;
    u32 reserved;
    u32 build;
};
static_assert(sizeof(McdVersionRecord) == 12, "the version record is 12 bytes");
const McdVersionRecord FileMcdVersion = {0, 1, 0, 4282};

const char* FileMcdGetName() {
    return "VezivUvor Mcd";
}

const void* FileMcdGetVersion() {
    return &FileMcdVersion;
}

bool FileMcdIsKind(u32 kind) {
    return kind == PluginId_Mcd;
}

// Running out of memory, as either exception type, ends in a log line and null, so the caller has
// to check the result. An unknown kind also returns null, but without a log line.
McdComponentBase* FileMcdCreate(u32 kind) {
    if (kind != PluginId_Mcd) return nullptr;
    try {
        return new Component_FileMcd();
    } catch (std::bad_alloc&) {
    } catch (Exception::OutOfMemory&) {
    }
    MainConsole.WriteError(L"Allocation failed on Component_FileMcd! (out of memory?)");
    return nullptr;
}

void FileMcdDestroy(McdComponentBase* component) {
    // Deleting as the concrete type runs the destructor of the card set, which closes any cards
    // still open.
    delete static_cast<Component_FileMcd*>(component);
}

// Fills the last two places of the function table, which need no work here.
void FileMcdNothing() {}

} // namespace

// The entries are stored in each object, so they must be set here before a caller can use the
// component.
Component_FileMcd::Component_FileMcd() : McdComponentBase() {
    OpenCards = FileMcdOpenCards;
    CloseCards = FileMcdCloseCards;
    HasCard = FileMcdHasCard;
    QuerySize = FileMcdQuerySize;
    ReadCard = FileMcdReadCard;
    WriteCard = FileMcdWriteCard;
    EraseCardBlock = FileMcdEraseCardBlock;
    CardChecksum = FileMcdCardChecksum;
}

// Filled by position, so the order must follow the fields of McdComponentApi.
const McdComponentApi FileMcdComponentApi = {
    FileMcdGetName, FileMcdGetVersion, FileMcdIsKind,  FileMcdCreate,
    FileMcdDestroy, FileMcdNothing,    FileMcdNothing,
};
