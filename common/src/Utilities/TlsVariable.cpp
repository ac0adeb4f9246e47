// Out-of-line helpers of the per-thread variable template.

#include "Utilities/TlsVariable.h"

#include <cxxabi.h>

#include <cstdlib>

#include <wx/string.h>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "Utilities/ScopedAlloc.h"

// Instance blocks are aligned to 16 bytes, so a block taken here must go back through
// FreeInstanceBlock, not through plain free.
void* Threading::TlsDetail::AllocInstanceBlock(size_t size) { return pxAlignedMalloc(size, 16); }

void Threading::TlsDetail::FreeInstanceBlock(void* block) { pxAlignedFree(block); }

void Threading::TlsDetail::ThrowInstanceOutOfMemory() {
    throw Exception::OutOfMemory(L"thread local storage variable instance");
}

void Threading::TlsDetail::ReportKeyCreationFailure(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is freed here, after typeName has
    // copied it; when demangling fails, the raw type name is used.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const std::string typeName = (status == 0 && demangled) ? demangled : type.name();
    free(demangled);
    // The origin keeps a pointer to the function text: it must outlive the report.
    static thread_local std::string function;
    // Being thread-local, the text survives the return, and threads reporting at once do not
    // overwrite each other's; a later report on the same thread replaces it.
    function = "Threading::BaseTlsVariable<class " + typeName + ">::CreateKey";
    pxOnAssert(AssertionOrigin(wxT(__FILE__), __LINE__, function.c_str(), L"false"),
               L"Thread Local Storage Error: key creation failed.  This will most likely lead "
               L"to a rapid application crash.");
}
