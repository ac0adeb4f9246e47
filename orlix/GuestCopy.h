#pragma once

// Copies between host buffers and guest memory that stop at the first page that is not
// directly mapped, so that an address taken from the guest can never lead a read or a
// write outside guest memory, and never into a hardware handler with side effects.

#include "Utilities/Dependencies.h"

#include <string>

// Through the EE virtual map. False when a page on the way is not direct-mapped (the
// pages before it may have been copied).
bool eeReadGuestVirt(u32 vaddr, void* dest, u32 size);
bool eeWriteGuestVirt(u32 vaddr, const void* src, u32 size);
// Through the physical map.
bool eeReadGuestPhys(u32 paddr, void* dest, u32 size);
bool eeWriteGuestPhys(u32 paddr, const void* src, u32 size);

// The zero-terminated text at a virtual address, cut at the end of mapped memory and at
// maxLength bytes.
std::string eeReadGuestText(u32 vaddr, u32 maxLength);
