#pragma once

// The game database "GameIndex.dbf": one record per known game, keyed by its disc
// serial, holding "key = value" pairs (name, region, compatibility, game fixes ...) and
// blocks of patch lines:
//
//     Serial = SLUS-12345
//     Name   = Some Game
//     [patches = 1a2b3c4d]
//     patch=1,EE,0012A0B4,word,0000000A
//     [/patches]
//     ---------------------------------------------
//
// Comment and blank lines before the first entry are the file's header, kept and written
// back. The file is loaded once per run, in the background, and edited by the settings
// dialogs.
//
// Thread use: loaded under the application's resource lock (GameDatabaseHolder); read
// after it has been returned; edited and saved on the main thread.

#include "Utilities/Dependencies.h"

#include <sparsehash/dense_hash_map>

#include <wx/string.h>

#include <memory>
#include <vector>

namespace Threading {
class Mutex;
}

struct GameDatabaseKeyValue {
    wxString key;
    wxString value;
};

// One game. Keys compare without regard to case; the first matching pair wins.
class GameDatabaseRecord {
public:
    wxString serial;
    std::vector<GameDatabaseKeyValue> pairs;

    void Clear();

    bool HasKey(const wxString& key) const;
    wxString GetString(const wxString& key) const;
    wxString GetStringByAsciiKey(const char* key) const;
    // Unsigned with the base its prefix gives ("0x" hexadecimal, "0" octal, else decimal),
    // read up to the first character that is not a digit.
    u32 GetU32(const wxString& key) const;
    u32 GetU32ByAsciiKey(const char* key) const;
    // Signed decimal, true when not 0.
    bool GetBool(const wxString& key) const;

    // A non-empty value replaces the pair's value or is appended as a new pair; an empty
    // value removes the pair (and adds nothing when there is none).
    void WriteString(const wxString& key, const wxString& value);
    void WriteBool(const wxString& key, bool flag);
    void DeleteKey(const wxString& key);

    // The block "[section = value]" ("[section]" for an empty value) and its lines.
    bool HasPatchBlock(const wxString& section, const wxString& value) const;
    wxString GetPatchBlock(const wxString& section, const wxString& value) const;

private:
    const GameDatabaseKeyValue* Find(const wxString& key) const;
};

// Hash of a serial: the system's byte hash over the UTF-16 bytes of the lower-cased
// serial, so that case variants (which stay different serials) share a bucket.
struct GameDatabaseKeyHash {
    size_t operator()(const wxString& serial) const;
};

class GameDatabaseInterface {
public:
    virtual ~GameDatabaseInterface();
    virtual wxString KeyFieldName() const = 0;
    // Copies the record of that serial into dest and returns true, or clears dest and
    // returns false.
    virtual bool LookupRecord(GameDatabaseRecord& dest, const wxString& serial) const = 0;
    // A new record for the serial; lookups find it in place of an earlier one of the same
    // serial. Throws Exception::RuntimeError for a serial the dictionary reserves.
    virtual GameDatabaseRecord* CreateRecord(const wxString& serial) = 0;
    // Copies the record's serial and pairs into the database's record of that serial,
    // creating it when missing.
    virtual void StoreRecord(const GameDatabaseRecord& record) = 0;
};

class DenseGameDatabase : public GameDatabaseInterface {
public:
    static const int RecordsPerPool = 256;
    static const int InitialPoolRoom = 48;

    DenseGameDatabase();
    ~DenseGameDatabase() override;

    wxString KeyFieldName() const override { return L"Serial"; }
    bool LookupRecord(GameDatabaseRecord& dest, const wxString& serial) const override;
    GameDatabaseRecord* CreateRecord(const wxString& serial) override;
    void StoreRecord(const GameDatabaseRecord& record) override;

    // Serials the dictionary keeps for its own empty and deleted slots.
    static bool IsReservedSerial(const wxString& serial);

    // Distinct serials on record.
    int GetGameCount() const { return static_cast<int>(m_dictionary.size()); }
    // Records in the order they were created (earlier records of a repeated serial too).
    int GetRecordCount() const { return m_recordCount; }
    const GameDatabaseRecord& GetRecord(int index) const;

protected:
    google::dense_hash_map<wxString, GameDatabaseRecord*, GameDatabaseKeyHash> m_dictionary;
    std::vector<std::unique_ptr<GameDatabaseRecord[]>> m_pools;
    int m_recordCount = 0;
};

class GameIndexDatabase : public DenseGameDatabase {
public:
    ~GameIndexDatabase() override;

    // "GameIndex.dbf" in the program's folder.
    static wxString DefaultFileName();

    // Adds the file's records; a missing or unreadable file leaves the database empty and
    // bad lines are skipped, all of it logged. Never throws for the file's content.
    void LoadFromFile(const wxString& fileName);
    // Writes the header and every record to "<fileName>.tmp", syncs it and renames it
    // over the file, so that a failed save leaves the old file whole. Throws the stream
    // error of a failure.
    void SaveToFile(const wxString& fileName) const;

    const wxString& GetHeader() const { return m_header; }

private:
    wxString m_header;
};

// What OrlixApp::OpenGameDatabase runs: the first Open loads the file under the
// application's resource lock; every call returns the same database, and callers that
// come while it loads wait for it.
class GameDatabaseHolder {
public:
    GameDatabaseHolder(Threading::Mutex& resourceLock,
                       const wxString& fileName = GameIndexDatabase::DefaultFileName());
    ~GameDatabaseHolder();

    GameIndexDatabase& Open();

private:
    Threading::Mutex& m_resourceLock;
    wxString m_fileName;
    std::unique_ptr<GameIndexDatabase> m_database;
};
