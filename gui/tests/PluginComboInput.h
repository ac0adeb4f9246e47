#pragma once

// Choosing a plugin in the selector's combo boxes as a user does.

#include <wx/combobox.h>
#include <wx/string.h>

#include <gtest/gtest.h>

// The entry that lists this file ("<name> <version> [<file>]"); wxNOT_FOUND when none does.
inline int EntryNamed(wxComboBox* combo, const wxString& file) {
    for (unsigned i = 0; i < combo->GetCount(); ++i)
        if (combo->GetString(i).EndsWith(L"[" + file + L"]")) return int(i);
    return wxNOT_FOUND;
}

// Selects the entry, then sends the selection event the toolkit sends for a user's choice.
inline void Choose(wxComboBox* combo, int index) {
    ASSERT_NE(wxNOT_FOUND, index);
    combo->SetSelection(index);
    wxCommandEvent evt(wxEVT_COMBOBOX, combo->GetId());
    evt.SetEventObject(combo);
    evt.SetInt(index);
    combo->GetEventHandler()->ProcessEvent(evt);
}
