#pragma once

// Per-thread variables created on a thread's first use and destroyed when that thread ends.

#include "Dependencies.h"

#include <pthread.h>

#include <new>
#include <typeinfo>

namespace Threading {

namespace TlsDetail {
// Allocates the 16-byte aligned block of one thread's instance; null on failure.
void* AllocInstanceBlock(size_t size);
void FreeInstanceBlock(void* block);
// Throws Exception::OutOfMemory for "thread local storage variable instance".
[[noreturn]] void ThrowInstanceOutOfMemory();
// Reports the failed key creation as an assertion failure of CreateKey for the type.
void ReportKeyCreationFailure(const std::type_info& type);
}  // namespace TlsDetail

// A variable with one instance of T per thread. Instances are blocks of sizeof(T) aligned
// to 16 bytes, created by GetPtr on the first use on a thread and destroyed by the key's
// destructor when that thread ends. Dispose deletes the key (and the calling thread's
// instance) once; after it GetPtr returns null.
template <typename T>
class BaseTlsVariable {
public:
    BaseTlsVariable() : m_keyValid(false), m_disposed(false) { CreateKey(); }
    virtual ~BaseTlsVariable() { Dispose(); }
    DeclareNoncopyableObject(BaseTlsVariable);

    T* GetPtr() const;
    T& operator*() const { return *GetPtr(); }
    T* operator->() const { return GetPtr(); }

    bool IsAvailable() const { return m_keyValid && !m_disposed; }
    void Dispose();

protected:
    // Constructs a T in place in the given block.
    virtual void CreateInstance(void* block) const { new (block) T(); }
    static void DestroyInstance(void* block);

private:
    void CreateKey();

    pthread_key_t m_key;
    bool m_keyValid;
    bool m_disposed;
};

template <typename T>
void BaseTlsVariable<T>::CreateKey() {
    if (pthread_key_create(&m_key, &BaseTlsVariable<T>::DestroyInstance) != 0) {
        TlsDetail::ReportKeyCreationFailure(typeid(T));
        return;
    }
    m_keyValid = true;
}

template <typename T>
void BaseTlsVariable<T>::DestroyInstance(void* block) {
    if (!block)
        return;
    static_cast<T*>(block)->~T();
    TlsDetail::FreeInstanceBlock(block);
}

template <typename T>
T* BaseTlsVariable<T>::GetPtr() const {
    if (!IsAvailable())
        return nullptr;
    void* block = pthread_getspecific(m_key);
    if (block)
        return static_cast<T*>(block);

    block = TlsDetail::AllocInstanceBlock(sizeof(T));
    if (!block)
        TlsDetail::ThrowInstanceOutOfMemory();
    pthread_setspecific(m_key, block);
    try {
        CreateInstance(block);
    } catch (...) {
        // A half-built instance must not be destroyed by the key destructor at thread exit.
        pthread_setspecific(m_key, nullptr);
        TlsDetail::FreeInstanceBlock(block);
        throw;
    }
    return static_cast<T*>(block);
}

template <typename T>
void BaseTlsVariable<T>::Dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (!m_keyValid)
        return;
    void* block = pthread_getspecific(m_key);
    pthread_setspecific(m_key, nullptr);
    DestroyInstance(block);
    pthread_key_delete(m_key);
    m_keyValid = false;
}

}  // namespace Threading
