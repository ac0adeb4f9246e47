// Named and scoped buffers: sizes, contents, growth and the out-of-memory reports.

#include "Utilities/Exceptions.h"
#include "Utilities/SafeArray.h"
#include "Utilities/ScopedAlloc.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs action and returns the OutOfMemory it throws (fails the test when none is thrown).
Exception::OutOfMemory CatchOutOfMemory(const std::function<void()>& action) {
    // Only OutOfMemory is caught, so an exception of another type passes through and fails the
    // test by itself. The caller gets a copy that outlives the handler.
    try {
        action();
    } catch (const Exception::OutOfMemory& ex) {
        return ex;
    }
    // ADD_FAILURE records the failure without returning; the ASSERT macros could not be used in a
    // function that returns a value. The default object below lets the caller carry on.
    ADD_FAILURE() << "no Exception::OutOfMemory was thrown";
    return Exception::OutOfMemory();
}

// Counts above what a 32-bit process can hold. 0x40000001 u32 items is 0x100000004 bytes:
// wrapped to 32 bits it would be a 4-byte block.
const int WrappingCount = 0x40000001;
// Fits the 32-bit size type, never the heap of a 32-bit process: 0xFFFFFFE0 bytes.
const int HeapFailingHalves = 0x7FFFFFF0;

} // namespace

TEST(SafeArrayTests, ChunkSizesFollowItemSize) {
    struct Item84 {
        u8 bytes[84];
    };
    // An array's chunk is 4096 times the item size: 84 * 4096 = 344064 = 0x54000, and 8 * 4096 =
    // 32768 for u64.
    EXPECT_EQ(0x54000, SafeArray<Item84>::DefaultChunkSize);
    EXPECT_EQ(32768, SafeArray<u64>::DefaultChunkSize);
    EXPECT_EQ(8192, SafeArray<u16>::DefaultChunkSize);
    EXPECT_EQ(4096, SafeArray<u8>::DefaultChunkSize);
    // The list does not follow the array's rule: for the same u64 its chunk is 1024, not 32768.
    EXPECT_EQ(1024, SafeList<u64>::DefaultChunkSize);
}

TEST(SafeArrayTests, EmptyArrayHasNoBlock) {
    SafeArray<u8> empty(0, L"Empty");
    // Size zero means no block at all: the pointer is null and the array already counts as
    // disposed.
    EXPECT_TRUE(empty.IsDisposed());
    EXPECT_EQ(nullptr, empty.GetPtr());
    EXPECT_EQ(0, empty.GetSize());

    SafeArray<u8> unnamed;
    EXPECT_EQ(L"Unnamed", unnamed.Name);
    // The cast gives the null the type of a name. A null name becomes an empty one, unlike a name
    // left out, which becomes "Unnamed".
    SafeArray<u8> nullName(static_cast<const wxChar*>(nullptr));
    EXPECT_EQ(L"", nullName.Name);
}

TEST(SafeArrayTests, ExactAllocKeepsContentsAndSkipsSameSize) {
    SafeArray<u32> array(4, L"Words");
    for (int i = 0; i < 4; ++i)
        array[i] = 0x1000 + i;
    const u32* before = array.GetPtr();
    array.ExactAlloc(4);
    // An unchanged pointer shows that asking for the current size does not reallocate.
    EXPECT_EQ(before, array.GetPtr());

    array.ExactAlloc(100000);
    ASSERT_EQ(100000, array.GetSize());
    EXPECT_EQ(400000, array.GetSizeInBytes());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(u32(0x1000 + i), array[i]);

    // Shrinking keeps the leading items, so index 1 still holds 0x1001.
    array.ExactAlloc(2);
    EXPECT_EQ(2, array.GetSize());
    EXPECT_EQ(0x1001u, array[1]);
    // Size zero releases the block and brings the array back to the disposed state.
    array.ExactAlloc(0);
    EXPECT_TRUE(array.IsDisposed());
}

TEST(SafeArrayTests, CloneCopiesContents) {
    SafeArray<u16> array(3000, L"Halves");
    for (int i = 0; i < 3000; ++i)
        array[i] = u16(i * 7);
    std::unique_ptr<SafeArray<u16>> copy(array.Clone());
    // Contents are copied but the name is not, so code that needs a name in later reports has to
    // set it on the copy.
    EXPECT_EQ(L"Unnamed", copy->Name);
    ASSERT_EQ(3000, copy->GetSize());
    EXPECT_NE(array.GetPtr(), copy->GetPtr());
    // 3000 items of two bytes each make the 6000 bytes compared here.
    EXPECT_EQ(0, memcmp(array.GetPtr(), copy->GetPtr(), 6000));

    SafeArray<u16> empty(L"Empty");
    std::unique_ptr<SafeArray<u16>> emptyCopy(empty.Clone());
    EXPECT_EQ(0, emptyCopy->GetSize());
}

TEST(SafeArrayTests, ConstructorFailuresNameTheArray) {
    struct Case {
        int count;
        const wchar_t* diag;
    } cases[] = {
        {WrappingCount, L"Called from 'SafeArray::ctor' [size=1073741825]"},
        {-5, L"Called from 'SafeArray::ctor' [size=-5]"},
    };
    for (const Case& c : cases) {
        // The name given to the constructor must already be in the report, although construction
        // never completes. The diagnostic text carries the requested item count, 1073741825 for
        // 0x40000001, and not a byte size.
        const Exception::OutOfMemory ex =
            CatchOutOfMemory([&] { SafeArray<u32> array(c.count, L"Frozen"); });
        EXPECT_EQ(L"Frozen", ex.AllocDescription);
        EXPECT_EQ(c.diag, ex.DiagMsg);
    }
    // This count passes the 32-bit size limit, so it tests a refusal by the heap itself; the
    // report has the same form.
    const Exception::OutOfMemory heap =
        CatchOutOfMemory([] { SafeArray<u16> array(HeapFailingHalves, L"Big"); });
    EXPECT_EQ(L"Called from 'SafeArray::ctor' [size=2147483632]", heap.DiagMsg);
}

TEST(SafeArrayTests, FailedExactAllocKeepsBlock) {
    SafeArray<u32> array(8, L"StateBuffer");
    // A marker in the last item shows whether the whole block survives the failed calls below.
    array[7] = 0xDEADBEEF;
    const u32* before = array.GetPtr();
    // One size is too large and one is negative. Both must leave pointer, size and contents alone,
    // so the second round starts from the same eight items and also reports oldsize=8.
    for (int newsize : {WrappingCount, -1}) {
        const Exception::OutOfMemory ex = CatchOutOfMemory([&] { array.ExactAlloc(newsize); });
        EXPECT_EQ(L"StateBuffer", ex.AllocDescription);
        EXPECT_EQ(wxString::Format(L"Called from 'SafeArray::ExactAlloc' [oldsize=8] [newsize=%d]",
                                   newsize),
                  ex.DiagMsg);
        EXPECT_EQ(before, array.GetPtr());
        EXPECT_EQ(8, array.GetSize());
        EXPECT_EQ(0xDEADBEEFu, array[7]);
    }
}

namespace {

// The non-zero defaults tell constructed items from raw or zeroed memory.
struct Counted {
    int value = 7;
    int other = -1;
};

} // namespace

TEST(SafeListTests, ConstructsItemsAndGrowsByChunk) {
    SafeList<Counted> list(L"Records", 3);
    EXPECT_EQ(3, list.GetAllocSize());
    EXPECT_EQ(0, list.GetLength());
    // The length is still 0, yet allocated items are already constructed and can be reached by
    // index.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(7, list[i].value);

    // Room for three is already there, so the list must not grow.
    list.MakeRoomFor(3);
    EXPECT_EQ(3, list.GetAllocSize());

    list[0].value = 42;
    list.MakeRoomFor(5);
    // Growth adds a whole chunk on top of the requested length, which leaves spare room for later
    // additions.
    const int expected = 5 + SafeList<Counted>::DefaultChunkSize;
    ASSERT_EQ(expected, list.GetAllocSize());
    EXPECT_EQ(42, list[0].value);
    for (int i = 3; i < expected; ++i)
        ASSERT_EQ(7, list[i].value) << i;
}

TEST(SafeListTests, AddAndCloneKeepItems) {
    SafeList<Counted> list(L"Records");
    for (int i = 0; i < 300; ++i) {
        Counted item;
        item.value = i;
        // Add returns the index of the new item, which equals the length before the call.
        EXPECT_EQ(i, list.Add(item));
    }
    // New appends a default item and hands out a reference to it. Only one field is changed, so
    // the other must still be 7 in the copy.
    list.New().other = 99;
    ASSERT_EQ(301, list.GetLength());

    std::unique_ptr<SafeList<Counted>> copy(list.Clone());
    EXPECT_EQ(L"Unnamed", copy->Name);
    // The copy is allocated for exactly its 301 items, without the spare room of the source.
    EXPECT_EQ(301, copy->GetAllocSize());
    ASSERT_EQ(301, copy->GetLength());
    EXPECT_EQ(299, (*copy)[299].value);
    EXPECT_EQ(99, (*copy)[300].other);
    EXPECT_EQ(7, (*copy)[300].value);
}

TEST(SafeListTests, FailuresNameTheList) {
    const Exception::OutOfMemory ctor =
        CatchOutOfMemory([] { SafeList<u32> list(L"PluginResults", WrappingCount); });
    EXPECT_EQ(L"PluginResults", ctor.AllocDescription);
    EXPECT_EQ(L"called from 'SafeList::ctor' [length=1073741825]", ctor.DiagMsg);

    SafeList<u32> list(L"Sections", 4);
    // Raises the length to the four allocated items, which is where oldlen=4 in the messages below
    // comes from.
    list.MatchLengthToAllocatedSize();
    list[3] = 5;
    // The second value is the largest int, so adding the growth chunk to it in int arithmetic
    // would overflow; it must end in the same report.
    for (int newlen : {WrappingCount, 0x7FFFFFFF}) {
        const Exception::OutOfMemory ex = CatchOutOfMemory([&] { list.MakeRoomFor(newlen); });
        EXPECT_EQ(L"Sections", ex.AllocDescription);
        EXPECT_EQ(
            wxString::Format(L"Called from 'SafeList::MakeRoomFor' [oldlen=4] [newlen=%d]", newlen),
            ex.DiagMsg);
        EXPECT_EQ(4, list.GetAllocSize());
        EXPECT_EQ(5u, list[3]);
    }
}

namespace {

// Runs the same sequence on both allocators, which differ only in their reported names and in the
// alignment they promise. The steps build on each other, since one buffer is used throughout.
template <typename Alloc>
void CheckScopedAlloc(const wchar_t* allocName, const wchar_t* resizeName, size_t alignment) {
    Alloc buffer;
    EXPECT_EQ(nullptr, buffer.GetPtr());
    // Odd counts are included so that a correct alignment is not just a result of round sizes.
    for (size_t count : {1u, 3u, 16u, 1000u, 65537u}) {
        buffer.Alloc(count);
        ASSERT_NE(nullptr, buffer.GetPtr());
        EXPECT_EQ(count, buffer.GetSize());
        EXPECT_EQ(0u, uptr(buffer.GetPtr()) % alignment) << count;
    }
    buffer.Alloc(0);
    EXPECT_EQ(nullptr, buffer.GetPtr());
    EXPECT_EQ(0u, buffer.GetSize());

    buffer.Alloc(10);
    for (u32 i = 0; i < 10; ++i)
        buffer[i] = 0xA0 + i;
    // Growing may move the block, so alignment is checked again along with the ten old items.
    buffer.Resize(5000);
    EXPECT_EQ(5000u, buffer.GetSize());
    EXPECT_EQ(0u, uptr(buffer.GetPtr()) % alignment);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(0xA0 + i, buffer[i]);
    buffer.Resize(4);
    EXPECT_EQ(0xA3u, buffer[3]);

    // A failed Alloc leaves the buffer empty, because the old contents are not meant to be kept. A
    // failed Resize further down keeps the old block.
    const Exception::OutOfMemory allocFail = CatchOutOfMemory([&] { buffer.Alloc(0x40000001u); });
    EXPECT_EQ(allocName, allocFail.AllocDescription);
    EXPECT_EQ(L"", allocFail.DiagMsg);
    EXPECT_EQ(0u, buffer.GetSize());

    buffer.Alloc(4);
    buffer[2] = 0x55;
    // The second count is 0x3FFFFFF8 items, or 0xFFFFFFE0 bytes: it fits the 32-bit size type, so
    // the failure comes from the heap and not from the size calculation.
    for (size_t huge : {size_t(0x40000001u), size_t(HeapFailingHalves / 2)}) {
        const Exception::OutOfMemory resizeFail = CatchOutOfMemory([&] { buffer.Resize(huge); });
        EXPECT_EQ(resizeName, resizeFail.AllocDescription);
        EXPECT_EQ(4u, buffer.GetSize());
        EXPECT_EQ(0x55u, buffer[2]);
    }
}

} // namespace

TEST(ScopedAllocTests, AllocResizeAndFailures) {
    CheckScopedAlloc<ScopedAlloc<u32>>(L"ScopedAlloc", L"ScopedAlloc::Resize", alignof(u32));
    CheckScopedAlloc<ScopedAlignedAlloc<u32>>(L"ScopedAlignedAlloc", L"ScopedAlignedAlloc::Resize",
                                              16);
}

namespace {

// Its destructor looks back at the holder that is deleting it and records whether that holder was
// already null. The flag is kept outside the object, because the object is gone when the test
// reads it.
struct Watched {
    ScopedPtr<Watched>* holder;
    bool* holderWasNull;
    Watched(ScopedPtr<Watched>* h, bool* flag) : holder(h), holderWasNull(flag) {}
    virtual ~Watched() { *holderWasNull = holder->GetPtr() == nullptr; }
};

} // namespace

TEST(ScopedPtrTests, HolderIsClearedBeforeDelete) {
    bool holderWasNull = false;
    ScopedPtr<Watched> holder;
    holder.Reassign(new Watched(&holder, &holderWasNull));
    holder.Delete();
    EXPECT_TRUE(holderWasNull);
    EXPECT_FALSE(holder);

    // Reset, so that the result of the explicit Delete cannot pass for that of the scope end.
    holderWasNull = false;
    {
        ScopedPtr<Watched> scoped;
        // Here the holder's own destructor does the delete, and it must clear the pointer first
        // just as Delete does.
        scoped = new Watched(&scoped, &holderWasNull);
    }
    EXPECT_TRUE(holderWasNull);
}
