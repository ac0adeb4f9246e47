// The game database: its records, the dictionary over them and the "GameIndex.dbf" file.

#include "GameDatabase.h"

#include "System/ProgramFolder.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostSystem.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Threading.h"

#include <wx/filename.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const wxChar EmptySerial[] = L"@@-EMPTY-@@";
const wxChar DeletedSerial[] = L"@@-DELETED-@@";
const char RecordSeparator[] = "---------------------------------------------\n";
const size_t HeaderRoom = 2048;

bool IsCommentLine(const wxString& line) {
    return line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";");
}

// The block name of a key "[name = value]" or "[name]".
wxString BlockName(const wxString& key) {
    return key.Mid(1, key.length() - 2).BeforeFirst(L'=').Strip(wxString::both);
}

wxString PatchBlockKey(const wxString& section, const wxString& value) {
    return L"[" + section + (value.empty() ? wxString() : L" = " + value) + L"]";
}

std::string NarrowText(const wxString& text) {
    return std::string(ToUTF8(text).data());
}

} // namespace

// --------------------------------------------------------------------------------------
//  GameDatabaseRecord
// --------------------------------------------------------------------------------------

void GameDatabaseRecord::Clear() {
    serial.clear();
    pairs.clear();
}

const GameDatabaseKeyValue* GameDatabaseRecord::Find(const wxString& key) const {
    for (const GameDatabaseKeyValue& pair : pairs)
        if (pair.key.IsSameAs(key, false)) return &pair;
    return nullptr;
}

bool GameDatabaseRecord::HasKey(const wxString& key) const {
    return Find(key) != nullptr;
}

wxString GameDatabaseRecord::GetString(const wxString& key) const {
    const GameDatabaseKeyValue* pair = Find(key);
    return pair ? pair->value : wxString();
}

wxString GameDatabaseRecord::GetStringByAsciiKey(const char* key) const {
    return GetString(wxString::FromAscii(key));
}

u32 GameDatabaseRecord::GetU32(const wxString& key) const {
    return static_cast<u32>(std::strtoul(NarrowText(GetString(key)).c_str(), nullptr, 0));
}

u32 GameDatabaseRecord::GetU32ByAsciiKey(const char* key) const {
    return GetU32(wxString::FromAscii(key));
}

bool GameDatabaseRecord::GetBool(const wxString& key) const {
    return std::strtol(NarrowText(GetString(key)).c_str(), nullptr, 10) != 0;
}

void GameDatabaseRecord::WriteString(const wxString& key, const wxString& value) {
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        if (!it->key.IsSameAs(key, false)) continue;
        if (value.empty())
            pairs.erase(it);
        else
            it->value = value;
        return;
    }
    if (!value.empty()) pairs.push_back(GameDatabaseKeyValue{key, value});
}

void GameDatabaseRecord::WriteBool(const wxString& key, bool flag) {
    WriteString(key, flag ? L"1" : L"0");
}

void GameDatabaseRecord::DeleteKey(const wxString& key) {
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        if (it->key.IsSameAs(key, false)) {
            pairs.erase(it);
            return;
        }
    }
}

bool GameDatabaseRecord::HasPatchBlock(const wxString& section, const wxString& value) const {
    return HasKey(PatchBlockKey(section, value));
}

wxString GameDatabaseRecord::GetPatchBlock(const wxString& section, const wxString& value) const {
    return GetString(PatchBlockKey(section, value));
}

// --------------------------------------------------------------------------------------
//  Dictionary
// --------------------------------------------------------------------------------------

size_t GameDatabaseKeyHash::operator()(const wxString& serial) const {
    const wxString lower = serial.Lower();
    std::vector<u8> bytes;
    bytes.reserve(lower.length() * 2);
    auto put = [&bytes](u32 unit) {
        bytes.push_back(static_cast<u8>(unit));
        bytes.push_back(static_cast<u8>(unit >> 8));
    };
    for (wxUniChar c : lower) {
        const u32 code = c.GetValue();
        if (code < 0x10000) {
            put(code);
        } else {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return ComputeDataHash(bytes.data(), static_cast<s32>(bytes.size()));
}

GameDatabaseInterface::~GameDatabaseInterface() = default;

DenseGameDatabase::DenseGameDatabase() {
    m_dictionary.set_empty_key(EmptySerial);
    m_dictionary.set_deleted_key(DeletedSerial);
    m_pools.reserve(InitialPoolRoom);
}

DenseGameDatabase::~DenseGameDatabase() = default;

bool DenseGameDatabase::IsReservedSerial(const wxString& serial) {
    return serial == EmptySerial || serial == DeletedSerial;
}

bool DenseGameDatabase::LookupRecord(GameDatabaseRecord& dest, const wxString& serial) const {
    if (!IsReservedSerial(serial)) {
        const auto found = m_dictionary.find(serial);
        if (found != m_dictionary.end()) {
            dest = *found->second;
            return true;
        }
    }
    dest.Clear();
    return false;
}

GameDatabaseRecord* DenseGameDatabase::CreateRecord(const wxString& serial) {
    // The dictionary cannot hold its own marker keys.
    if (IsReservedSerial(serial))
        throw Exception::RuntimeError().SetDiagMsg(L"(GameDB) Reserved serial: " + serial);
    if (m_recordCount % RecordsPerPool == 0)
        m_pools.emplace_back(new GameDatabaseRecord[RecordsPerPool]);
    GameDatabaseRecord* record = &m_pools.back()[m_recordCount % RecordsPerPool];
    ++m_recordCount;
    record->serial = serial;
    m_dictionary[serial] = record;
    return record;
}

void DenseGameDatabase::StoreRecord(const GameDatabaseRecord& record) {
    const auto found =
        IsReservedSerial(record.serial) ? m_dictionary.end() : m_dictionary.find(record.serial);
    GameDatabaseRecord* dest =
        found != m_dictionary.end() ? found->second : CreateRecord(record.serial);
    *dest = record;
}

const GameDatabaseRecord& DenseGameDatabase::GetRecord(int index) const {
    return m_pools[index / RecordsPerPool][index % RecordsPerPool];
}

// --------------------------------------------------------------------------------------
//  GameIndex.dbf
// --------------------------------------------------------------------------------------

namespace {

// Lines of the file read through one buffer: the database loads on every start, and a
// stream read per byte would make that several times slower. Lines end as the system's
// text reader ends them: "\n", "\r", "\r\n" or a NUL byte. A line is UTF-8; one that is not
// valid UTF-8 keeps each malformed byte as the character of its value.
class DbLineReader {
public:
    explicit DbLineReader(const wxString& path) { m_file = std::fopen(path.fn_str(), "rb"); }
    ~DbLineReader() {
        if (m_file) std::fclose(m_file);
    }
    DbLineReader(const DbLineReader&) = delete;
    DbLineReader& operator=(const DbLineReader&) = delete;

    bool IsOk() const { return m_file != nullptr; }

    // The next line; false at the end of the file (a last line without a line end still
    // counts).
    bool Next(wxString& line) {
        if (!Fill()) return false;
        m_bytes.clear();
        bool ascii = true;
        while (Fill()) {
            const char c = m_buffer[m_pos++];
            if (c == '\n' || c == 0) break;
            if (c == '\r') {
                if (Fill() && m_buffer[m_pos] == '\n') ++m_pos;
                break;
            }
            m_bytes += c;
            ascii &= (c & 0x80) == 0;
        }
        if (ascii) {
            line = wxString::FromAscii(m_bytes.data(), m_bytes.size());
        } else {
            wxStringBuffer chars(line, m_bytes.size() + 1);
            chars[DecodeUtf8(m_bytes.data(), m_bytes.size(), chars)] = 0;
        }
        return true;
    }

private:
    // True while a byte is left to read.
    bool Fill() {
        if (m_pos < m_end) return true;
        if (!m_file) return false;
        m_end = std::fread(m_buffer, 1, sizeof(m_buffer), m_file);
        m_pos = 0;
        return m_end > 0;
    }

    std::FILE* m_file = nullptr;
    char m_buffer[0x10000];
    size_t m_pos = 0;
    size_t m_end = 0;
    std::string m_bytes;
};

// Parses one trimmed entry line into a pair; a block reads its lines from the input.
// False for bad data.
bool ParseEntry(const wxString& line, DbLineReader& input, GameDatabaseKeyValue& pair) {
    if (line.StartsWith(L"[")) {
        if (!line.EndsWith(L"]")) return false;
        pair.key = line;
        pair.value.clear();
        const wxString endLine = L"[/" + BlockName(line) + L"]";
        wxString blockLine;
        while (input.Next(blockLine)) {
            if (blockLine.Strip(wxString::both).IsSameAs(endLine, false)) break;
            pair.value += blockLine + L"\n";
        }
        return true;
    }
    ParseKeyValueLine(line, pair.key, pair.value);
    return !pair.value.empty();
}

void LogBadData(const wxString& line) {
    MainConsole.WriteError(L"GameDatabase: Bad file data [%s]", line.wc_str());
}

} // namespace

GameIndexDatabase::~GameIndexDatabase() {
    MainConsole.WriteLine("(GameDB) Unloading...");
}

wxString GameIndexDatabase::DefaultFileName() {
    return GetProgramFolder().CombineFile(L"GameIndex.dbf").GetFullPath();
}

void GameIndexDatabase::LoadFromFile(const wxString& fileName) {
    if (!wxFileName::FileExists(fileName)) {
        MainConsole.WriteError(L"(GameDB) Database Not Found! [%s]", fileName.wc_str());
        return;
    }
    auto input = std::make_unique<DbLineReader>(fileName);
    if (!input->IsOk())
        MainConsole.WriteError(L"(GameDB) Could not access file (permission denied?) [%s]",
                               fileName.wc_str());
    const u64 start = HostTickCount();

    m_header.clear();
    m_header.reserve(HeaderRoom);
    wxString line;
    bool pending = false;
    while (input->Next(line)) {
        line.Trim(true).Trim(false);
        if (!line.empty() && !IsCommentLine(line)) {
            pending = true;
            break;
        }
        m_header += line + L"\n";
    }

    Threading::kxThread* loader = Threading::CurrentThread();
    GameDatabaseRecord* current = nullptr;
    // The first entry line starts a record whatever its key; every later record starts
    // at a "Serial" line.
    bool first = true;
    while (pending || input->Next(line)) {
        if (!pending) {
            if (loader) loader->TestCancel();
            line.Trim(true).Trim(false);
            if (line.empty() || IsCommentLine(line)) continue;
        }
        pending = false;

        GameDatabaseKeyValue pair;
        if (!ParseEntry(line, *input, pair)) {
            LogBadData(line);
            first = false;
            continue;
        }
        if (first || pair.key.IsSameAs(KeyFieldName(), false)) {
            first = false;
            if (IsReservedSerial(pair.value)) {
                LogBadData(line);
                current = nullptr;
                continue;
            }
            current = CreateRecord(pair.value);
        }
        // Entries before the first record have nowhere to go.
        if (!current) {
            LogBadData(line);
            continue;
        }
        current->WriteString(pair.key, pair.value);
    }

    const u64 frequency = HostTickFrequency();
    const u64 elapsedMs = frequency ? (HostTickCount() - start) * 1000 / frequency : 0;
    MainConsole.WriteLine("(GameDB) %d games on record (loaded in %ums)", GetGameCount(),
                          static_cast<unsigned>(elapsedMs));
}

namespace {

void AppendPair(wxString& out, const GameDatabaseKeyValue& pair) {
    if (pair.key.StartsWith(L"[") && pair.key.EndsWith(L"]")) {
        out << pair.key << L"\n" << pair.value;
        // A value without a final line end would put the end marker on its last line, and
        // the block would swallow the rest of the file when it is read back.
        if (!pair.value.empty() && pair.value.Last() != L'\n') out << L"\n";
        out << L"[/" << BlockName(pair.key) << L"]\n";
        return;
    }
    out << pair.key;
    for (size_t pad = pair.key.length(); pad < 6; ++pad)
        out << L' ';
    out << L" = " << pair.value << L"\n";
}

wxString NormalizedLineEnds(const wxString& text) {
    wxString out = text;
    out.Replace(L"\r\n", L"\n");
    out.Replace(L"\r", L"\n");
    return out;
}

// The stream error of an errno value, naming the file.
[[noreturn]] void ThrowFileError(int error, const wxString& path) {
    errno = error;
    Exception::ThrowWin32StreamError(path);
}

// Writes the bytes to the file, flushes them to the disk and closes it; throws the
// stream error of a failure.
void WriteSynced(const wxString& path, const std::string& bytes) {
    const wxCharBuffer name = path.fn_str();
    const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) ThrowFileError(errno, path);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : ENOSPC;
            ::close(fd);
            ThrowFileError(error, path);
        }
        done += static_cast<size_t>(wrote);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int error = errno;
        ::close(fd);
        ThrowFileError(error, path);
    }
    if (::close(fd) != 0) ThrowFileError(errno, path);
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing.
void SyncFolderOf(const wxString& path) {
    const wxCharBuffer folder = wxFileName(path).GetPath().fn_str();
    const int fd =
        ::open(folder.length() ? folder.data() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void GameIndexDatabase::SaveToFile(const wxString& fileName) const {
    wxString text = NormalizedLineEnds(m_header);
    for (int i = 0; i < GetRecordCount(); ++i) {
        for (const GameDatabaseKeyValue& pair : GetRecord(i).pairs)
            AppendPair(text, pair);
        text << RecordSeparator;
    }

    // Rewriting the file in place would destroy it on a write error or a crash mid-save.
    const wxString tmp = fileName + L".tmp";
    try {
        WriteSynced(tmp, NarrowText(text));
    } catch (Exception::BadStream&) {
        ::unlink(tmp.fn_str());
        throw;
    }
    if (::rename(tmp.fn_str(), fileName.fn_str()) != 0) {
        const int error = errno;
        ::unlink(tmp.fn_str());
        ThrowFileError(error, fileName);
    }
    SyncFolderOf(fileName);
}

// --------------------------------------------------------------------------------------
//  GameDatabaseHolder
// --------------------------------------------------------------------------------------

GameDatabaseHolder::GameDatabaseHolder(Threading::Mutex& resourceLock, const wxString& fileName)
    : m_resourceLock(resourceLock), m_fileName(fileName) {}

GameDatabaseHolder::~GameDatabaseHolder() = default;

GameIndexDatabase& GameDatabaseHolder::Open() {
    Threading::ScopedMutexLock lock(m_resourceLock);
    if (!m_database) {
        // Kept only once loaded: a load cancelled part-way leaves the next caller to load
        // the whole file again.
        auto database = std::make_unique<GameIndexDatabase>();
        database->LoadFromFile(m_fileName);
        m_database = std::move(database);
    }
    return *m_database;
}
