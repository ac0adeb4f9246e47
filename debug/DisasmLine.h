#pragma once

// Builds a disassembly line in a fixed buffer. Every append is bounded by the room left,
// so a line longer than the buffer is cut at its end instead of overrunning it.

#include <cstdarg>
#include <cstddef>
#include <cstdio>

class DisasmLine {
public:
    // Starts an empty line in `text` (room for `size` characters with the terminator).
    DisasmLine(char* text, size_t size) : m_text(text), m_size(size) { m_text[0] = 0; }

    __attribute__((format(printf, 2, 3))) void Append(const char* fmt, ...) {
        if (m_length + 1 >= m_size) return;
        va_list args;
        va_start(args, fmt);
        const int written = vsnprintf(m_text + m_length, m_size - m_length, fmt, args);
        va_end(args);
        if (written < 0) return;
        m_length += (size_t)written;
        if (m_length > m_size - 1) m_length = m_size - 1;
    }

    const char* Text() const { return m_text; }
    size_t Length() const { return m_length; }

private:
    char* m_text;
    size_t m_size;
    size_t m_length = 0;
};
