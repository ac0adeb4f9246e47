#pragma once

// EventBroadcaster: the observer list of one kind of event. Listeners are added and removed
// from any thread; Dispatch calls each in registration order on the raising thread. An
// Exception::BaseException thrown by one listener is logged and the remaining listeners are
// still called; any other exception ends the dispatch and reaches the raiser.
//
// Dispatches walk an immutable snapshot of the listener list: a listener added during a
// dispatch takes effect from the next dispatch. A listener removed during a dispatch on the
// raising thread (by itself or by another listener) is not called by it any more; one
// removed by another thread may still be called once, so such listeners must outlive the
// removal's dispatches. Raisers of one broadcaster must be one thread at a time (nested
// dispatches on that thread are fine).

#include "Dependencies.h"

#include <pthread.h>

#include <atomic>
#include <list>
#include <memory>

template <typename EvtType>
class ListenerInterfaceBase {
public:
    virtual ~ListenerInterfaceBase() = default;
    virtual void DispatchEvent(const EvtType& evt) = 0;
};

namespace EventSourceDetail {
// Calls invoke(listener, evt), logging and swallowing an Exception::BaseException (with
// "Ignoring runtime error thrown from event listener: " for Exception::RuntimeError, else
// "Ignoring non-runtime BaseException thrown from event listener: "). Other exceptions
// propagate.
void CallIsolated(void (*invoke)(void* listener, const void* evt), void* listener,
                  const void* evt);

// A plain lock for the listener list: the list is changed from any thread and must not run
// GUI events in the middle of a change.
class ListLock {
public:
    ListLock() { pthread_mutex_init(&m_mutex, nullptr); }
    ~ListLock() { pthread_mutex_destroy(&m_mutex); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    void Acquire() { pthread_mutex_lock(&m_mutex); }
    void Release() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

class ScopedListLock {
public:
    explicit ScopedListLock(ListLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~ScopedListLock() { m_lock.Release(); }
    ScopedListLock(const ScopedListLock&) = delete;
    ScopedListLock& operator=(const ScopedListLock&) = delete;

private:
    ListLock& m_lock;
};
}  // namespace EventSourceDetail

template <typename EvtType>
class EventBroadcaster {
public:
    typedef ListenerInterfaceBase<EvtType> ListenerType;
    // One registration. Snapshots share the entries, so that a removal marks the entry the
    // dispatch under way holds.
    struct Entry {
        explicit Entry(ListenerType* l) : listener(l), removed(false) {}
        ListenerType* listener;
        bool removed; // guarded by the list lock
    };
    typedef std::list<std::shared_ptr<Entry>> ListenerList;
    typedef typename ListenerList::iterator ListenerIterator;
    typedef typename ListenerList::const_iterator ConstIterator;

    EventBroadcaster() : m_cacheValid(false) {}
    virtual ~EventBroadcaster() = default;
    EventBroadcaster(const EventBroadcaster&) = delete;
    EventBroadcaster& operator=(const EventBroadcaster&) = delete;

    // Returns the position of the new entry.
    virtual ListenerIterator Add(ListenerType& listener) {
        EventSourceDetail::ScopedListLock locker(m_lock);
        return AddWithoutLock(listener);
    }
    virtual void Remove(const ListenerIterator& pos) {
        EventSourceDetail::ScopedListLock locker(m_lock);
        m_cacheValid = false;
        if (pos != m_listeners.end()) {
            (*pos)->removed = true;
            m_listeners.erase(pos);
        }
    }
    // Removes every entry of the listener.
    virtual void RemoveListener(ListenerType& listener) {
        EventSourceDetail::ScopedListLock locker(m_lock);
        m_cacheValid = false;
        for (ListenerIterator it = m_listeners.begin(); it != m_listeners.end();) {
            if ((*it)->listener == &listener) {
                (*it)->removed = true;
                it = m_listeners.erase(it);
            } else {
                ++it;
            }
        }
    }
    virtual ListenerIterator AddWithoutLock(ListenerType& listener) {
        m_cacheValid = false;
        m_listeners.push_back(std::make_shared<Entry>(&listener));
        return std::prev(m_listeners.end());
    }

    void Dispatch(const EvtType& evt) {
        std::shared_ptr<const ListenerList> snapshot = Snapshot();
        if (snapshot->empty())
            return;
        DispatchRaw(snapshot->begin(), snapshot->end(), evt);
    }

protected:
    // Calls each listener from first up to last. The removed mark is read before each call:
    // a listener that an earlier one removed (and perhaps destroyed) must not be called.
    virtual void DispatchRaw(ConstIterator iter, const ConstIterator& iend, const EvtType& evt) {
        while (iter != iend) {
            if (ListenerType* listener = LiveListener(**iter))
                EventSourceDetail::CallIsolated(&Invoke, listener, &evt);
            ++iter;
        }
    }

    ListenerType* LiveListener(const Entry& entry) {
        EventSourceDetail::ScopedListLock locker(m_lock);
        return entry.removed ? nullptr : entry.listener;
    }

    // The current snapshot of the listeners, rebuilt under the lock when stale. A snapshot
    // that a dispatch is walking is never changed: a rebuild makes a new one.
    std::shared_ptr<const ListenerList> Snapshot() {
        if (!m_cacheValid.load(std::memory_order_acquire)) {
            EventSourceDetail::ScopedListLock locker(m_lock);
            m_cache = std::make_shared<const ListenerList>(m_listeners);
            m_cacheValid.store(true, std::memory_order_release);
        }
        return m_cache;
    }

    ListenerList m_listeners;
    std::shared_ptr<const ListenerList> m_cache;
    std::atomic<bool> m_cacheValid;
    EventSourceDetail::ListLock m_lock;

private:
    static void Invoke(void* listener, const void* evt) {
        static_cast<ListenerType*>(listener)->DispatchEvent(*static_cast<const EvtType*>(evt));
    }
};
