#pragma once

// Settings access over the toolkit's configuration store. Every settings record has one
// load-or-save routine that lists its keys once, in order, each with its default, and calls
// `Entry` on an IniAccessor for each: an IniReader loads the value (or sets the default), an
// IniWriter saves it. So loading and saving can never disagree about keys, types, text forms
// or defaults. Without a store a reader sets every value to its default and a writer does
// nothing.
//
// Text forms: bools are "enabled"/"disabled" ("1" also reads as true), points, sizes and
// rectangles are decimal fields joined by ",", enumerations are stored by name.

#include "Utilities/Dependencies.h"
#include "Utilities/Path.h"
#include "Utilities/StringHelpers.h"

#include <wx/confbase.h>
#include <wx/gdicmn.h>

// The entry forms of every accessor, listed once: `= 0` in IniAccessor, `override` in the
// reader and the writer. Defaults are always passed explicitly: default arguments of
// virtual functions follow the static type, not the accessor that runs.
#define INI_ACCESSOR_ENTRIES(spec)                                                                 \
    virtual void Entry(const wxString& var, wxRect& value, const wxRect defvalue) spec;            \
    virtual void Entry(const wxString& var, wxPoint& value, const wxPoint defvalue) spec;          \
    virtual void Entry(const wxString& var, wxSize& value, const wxSize defvalue) spec;            \
    /* The fixed-point form has no separate default: the value's current text is it. */            \
    virtual void Entry(const wxString& var, FixedInt<100>& value) spec;                            \
    virtual void Entry(const wxString& var, bool& value, const bool defvalue) spec;                \
    virtual void Entry(const wxString& var, int& value, const int defvalue) spec;                  \
    virtual void Entry(const wxString& var, unsigned int& value, const unsigned int defvalue)      \
        spec;                                                                                      \
    virtual void Entry(const wxString& var, wxFileName& value, const wxFileName defvalue) spec;    \
    virtual void Entry(const wxString& var, wxDirName& value, const wxDirName defvalue) spec;      \
    virtual void Entry(const wxString& var, wxString& value, const wxString defvalue) spec;        \
    /* Bit-field forms: return the loaded (or saved) value for the caller's bit field. */          \
    virtual bool EntryBitBool(const wxString& var, bool value, const bool defvalue) spec;          \
    virtual int EntryBitfield(const wxString& var, int value, const int defvalue) spec;            \
    /* enumArray: a null-terminated table of names; the value is stored as its name. */            \
    virtual void EnumEntry(const wxString& var, int& value, const wxChar* const* enumArray,        \
                           int defvalue) spec

class IniAccessor {
    DeclareNoncopyableObject(IniAccessor);

public:
    virtual ~IniAccessor();

    virtual bool IsLoading() const = 0;
    bool IsSaving() const { return !IsLoading(); }

    // Sets the store's current group path (nothing without a store).
    void SetPath(const wxString& path);
    // Flushes the store (nothing without a store).
    void Flush();

    wxConfigBase* GetConfig() const { return m_Config; }

    INI_ACCESSOR_ENTRIES(= 0);

    template <typename T>
    void EnumEntry(const wxString& var, T& value, const wxChar* const* enumArray,
                   const T defvalue) {
        int tstore = (int)value;
        EnumEntry(var, tstore, enumArray, (int)defvalue);
        value = (T)tstore;
    }

protected:
    explicit IniAccessor(wxConfigBase* config) : m_Config(config) {}
    explicit IniAccessor(wxConfigBase& config) : m_Config(&config) {}
    IniAccessor();

    // The number of names in a null-terminated table; corrects an out-of-range default to
    // the last index, logging `errorLine` (-1 for an empty table).
    static int CheckEnumDefault(const wxChar* const* enumArray, int& defvalue,
                                const wxChar* errorLine);

    wxConfigBase* m_Config;
};

// Enters a group for the life of the scope; leaving returns to the parent group (all the
// system's group names are single names).
class IniPathScope {
    DeclareNoncopyableObject(IniPathScope);

public:
    IniPathScope(IniAccessor& ini, const wxString& group) : m_ini(&ini) { m_ini->SetPath(group); }
    ~IniPathScope() { m_ini->SetPath(wxS("..")); }

protected:
    IniAccessor* m_ini;
};

class IniReader : public IniAccessor {
public:
    // The toolkit's current global configuration object (possibly none).
    IniReader();
    explicit IniReader(wxConfigBase* config) : IniAccessor(config) {}
    explicit IniReader(wxConfigBase& config) : IniAccessor(config) {}
    ~IniReader() override;

    bool IsLoading() const override { return true; }

    INI_ACCESSOR_ENTRIES(override);
    using IniAccessor::EnumEntry;

private:
    wxString ReadText(const wxString& var, const wxString& defaultText) const;
};

class IniWriter : public IniAccessor {
public:
    // The toolkit's current global configuration object (possibly none).
    IniWriter();
    explicit IniWriter(wxConfigBase* config) : IniAccessor(config) {}
    explicit IniWriter(wxConfigBase& config) : IniAccessor(config) {}
    ~IniWriter() override;

    bool IsLoading() const override { return false; }

    INI_ACCESSOR_ENTRIES(override);
    using IniAccessor::EnumEntry;

private:
    void WriteText(const wxString& var, const wxString& text);
};

// One entry of a load-or-save routine for a member, keyed by the member's own name and
// with its current value as the default.
#define IniEntry(varname) ini.Entry(wxS(#varname), varname, varname)
#define IniBitfield(varname) varname = ini.EntryBitfield(wxS(#varname), varname, varname)
#define IniBitBool(varname) varname = ini.EntryBitBool(wxS(#varname), !!varname, varname)
