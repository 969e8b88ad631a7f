/*
 * Tests SharedRecordSection, its mutex named after the section with "_mutex" appended, and
 * readExistingSection. The cases cover zero-filled creation, several objects sharing one section
 * by name, and the bounded wait on a mutex held elsewhere. They also cover taking over an
 * abandoned mutex, failing on missing sections, close, and the printed failure texts. MutexHolder
 * takes the mutex on its own thread in place of another process, and PrinterCapture collects what
 * the sections print.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "SharedMemoryTestSupport.h"
#include "shared/Win32Kit.h"

namespace {

// Non-zero, negative and array fields make a misplaced copy show in a byte comparison. freeze
// tells two records apart.
KnucklesFixSettings sampleRecord(uint8_t freeze) {
    KnucklesFixSettings r{};
    r.enabled = 1;
    r.accelLimit = 16384;
    r.freeze = freeze;
    r.reserved6 = -5;
    r.axisMax[2] = 300;
    r.axisMin[0] = -100;
    return r;
}

bool sameBytes(const KnucklesFixSettings& a, const KnucklesFixSettings& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The test's section names are plain ASCII.
std::string narrowText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Takes a section's mutex by its name on a thread of its own, as another
// process would; lets it go when told, or, when `abandon`, ends without
// releasing it, as a process that dies holding it.
class MutexHolder {
public:
    // The thread opens the mutex by name and waits for it. The constructor blocks on taken until
    // the thread has either acquired the mutex or failed, so holds() is settled once construction
    // returns.
    explicit MutexHolder(const std::wstring& sectionName, bool abandon = false) {
        thread = std::thread([this, abandon, name = sectionName + L"_mutex"] {
            const kit::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
            if (mutex && WaitForSingleObject(mutex.get(), INFINITE) == WAIT_OBJECT_0) held = true;
            SetEvent(taken.get());
            // With abandon the thread ends still owning the mutex. Windows then marks it
            // abandoned, and the next waiter gets WAIT_ABANDONED.
            if (mutex && !abandon) {
                WaitForSingleObject(release.get(), INFINITE);
                ReleaseMutex(mutex.get());
            }
        });
        WaitForSingleObject(taken.get(), INFINITE);
    }
    ~MutexHolder() {
        // The release event is signalled before the join; otherwise a non-abandoning thread would
        // wait on release forever.
        letGo();
        thread.join();
    }
    bool holds() const { return held; }
    void letGo() { SetEvent(release.get()); }

private:
    // Both events are manual-reset, so a signal stays set and letGo may run twice, once explicitly
    // and once in the destructor.
    kit::UniqueHandle taken{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    kit::UniqueHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> held{false};
    std::thread thread;
};

}  // namespace

TEST(SharedRecordSection, CreatesAZeroFilledSectionWithItsNamedMutex) {
    const std::wstring name = uniqueName(L"record");
    SharedRecordSection section;
    ASSERT_TRUE(section.open(name.c_str(), kRecordSectionBytes));
    EXPECT_TRUE(section.isOpen());

    KnucklesFixSettings seen;
    // The 0xAB fill makes a read that copied nothing visible.
    memset(&seen, 0xAB, sizeof seen);
    section.read(&seen, sizeof seen);
    EXPECT_TRUE(sameBytes(seen, KnucklesFixSettings{}));

    const kit::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, (name + L"_mutex").c_str()));
    EXPECT_TRUE(mutex) << "the mutex is named after the section";
}

TEST(SharedRecordSection, SecondObjectOpensTheExistingSectionWithoutClearingIt) {
    const std::wstring name = uniqueName(L"record");
    SharedRecordSection first, second, openOnly;
    ASSERT_TRUE(first.open(name.c_str(), kRecordSectionBytes));
    const KnucklesFixSettings written = sampleRecord(1);
    ASSERT_TRUE(first.write(&written, sizeof written));

    ASSERT_TRUE(second.open(name.c_str(), kRecordSectionBytes));
    // A size of 0 opens only an existing section, as the missing-section test shows.
    ASSERT_TRUE(openOnly.open(name.c_str(), 0));
    KnucklesFixSettings seen{};
    second.read(&seen, sizeof seen);
    EXPECT_TRUE(sameBytes(seen, written));

    const KnucklesFixSettings rewritten = sampleRecord(0);
    ASSERT_TRUE(openOnly.write(&rewritten, sizeof rewritten));
    first.read(&seen, sizeof seen);
    EXPECT_TRUE(sameBytes(seen, rewritten));
    // The rewritten record has freeze 0, so this checks that the write through openOnly reached
    // the shared bytes.
    EXPECT_EQ(RawSection::open(name).bytes()[4], 0) << "freeze byte at offset 4";
}

// A holder that keeps the mutex (stuck, or hostile) holds up a copy for its
// bounded wait only: the copy then gives up, copies nothing and says so once
// per episode; once the mutex is free, copies go through again.
TEST(SharedRecordSection, CopiesWaitForAHeldMutexOnlyUpToTheirBound) {
    PrinterCapture printed;
    const std::wstring name = uniqueName(L"record");
    SharedRecordSection section;
    ASSERT_TRUE(section.open(name.c_str(), kRecordSectionBytes));
    const KnucklesFixSettings first = sampleRecord(1), second = sampleRecord(0);
    ASSERT_TRUE(section.write(&first, sizeof first));
    KnucklesFixSettings seen{};

    struct Case {
        const char* label;
        DWORD waitMs;
    };
    // The default wait shows up as 100 ms in the expected text; the 5 ms case checks that
    // setLockWait changes the bound.
    for (const Case c : {Case{"default wait", kSectionLockWaitMs}, Case{"short wait", 5}}) {
        SCOPED_TRACE(c.label);
        section.setLockWait(c.waitMs);
        // A fresh holder for each case makes each case its own busy episode.
        auto holder = std::make_unique<MutexHolder>(name);
        ASSERT_TRUE(holder->holds());
        const std::pair<const char*, std::function<bool()>> copies[] = {
            {"write", [&] { return section.write(&second, sizeof second); }},
            {"read", [&] { return section.read(&seen, sizeof seen); }},
        };
        for (const auto& [label, copy] : copies) {
            SCOPED_TRACE(label);
            memset(&seen, 0x5A, sizeof seen);
            const ULONGLONG start = GetTickCount64();
            EXPECT_FALSE(copy()) << "copied while the mutex was held elsewhere";
            const ULONGLONG waited = GetTickCount64() - start;
            // The 20 ms of slack allows for the coarse resolution of GetTickCount64; the 2000 ms
            // upper limit only catches waits far past the bound.
            EXPECT_GE(waited + 20, c.waitMs) << "gave up before its bound";
            EXPECT_LT(waited, c.waitMs + 2000) << "waited far beyond its bound";
            // lockBusy stays set after a copy has given up, until a later copy gets the mutex.
            EXPECT_TRUE(section.lockBusy());
            KnucklesFixSettings untouched;
            memset(&untouched, 0x5A, sizeof untouched);
            EXPECT_TRUE(sameBytes(seen, untouched)) << "a copy that gave up copies nothing";
        }
        holder.reset();  // let go, and gone
        // Free again: the write that gave up wrote nothing.
        KnucklesFixSettings now{};
        // The successful read returns the first record, which proves the write that gave up
        // changed nothing, and it clears lockBusy.
        ASSERT_TRUE(section.read(&now, sizeof now));
        EXPECT_TRUE(sameBytes(now, first));
        EXPECT_FALSE(section.lockBusy());
    }
    // Two copies fail in each case, yet only one line per case appears.
    EXPECT_EQ(printed.text(), "Mutex " + narrowText(name) +
                                  "_mutex is held by another program (waited 100 ms); the "
                                  "copy is skipped.\nMutex " +
                                  narrowText(name) +
                                  "_mutex is held by another program "
                                  "(waited 5 ms); the copy is skipped.\n")
        << "one line per episode, not one per copy";

    // Once the mutex is free for good, both copy directions work again.
    ASSERT_TRUE(section.write(&second, sizeof second));
    ASSERT_TRUE(section.read(&seen, sizeof seen));
    EXPECT_TRUE(sameBytes(seen, second));
}

TEST(SharedRecordSection, MutexAbandonedByADeadHolderCountsAsAcquiredAndIsSaid) {
    PrinterCapture printed;
    const std::wstring name = uniqueName(L"record");
    SharedRecordSection section;
    ASSERT_TRUE(section.open(name.c_str(), kRecordSectionBytes));
    {
        // The holder's thread ends still owning the mutex, and the end of this scope joins it.
        MutexHolder holder(name, /*abandon=*/true);
        ASSERT_TRUE(holder.holds());
    }
    const KnucklesFixSettings record = sampleRecord(1);
    // The write receives the abandoned mutex and counts it as acquired.
    EXPECT_TRUE(section.write(&record, sizeof record));
    KnucklesFixSettings seen{};
    EXPECT_TRUE(section.read(&seen, sizeof seen));  // would fail had the first copy kept the mutex
    EXPECT_TRUE(sameBytes(seen, record));
    // The takeover is printed exactly once.
    EXPECT_EQ(printed.text(),
              "Mutex " + narrowText(name) + "_mutex was abandoned by a program that ended holding it; taken over.\n");
}

TEST(SharedSections, MissingSectionsOpenedWithoutSizeFailAndStayInert) {
    PrinterCapture printed;
    const std::wstring missing = uniqueName(L"missing");

    SharedRecordSection record;
    // record first holds another section, so the failed open that follows must close it.
    ASSERT_TRUE(record.open(uniqueName(L"held").c_str(), kRecordSectionBytes));
    EXPECT_FALSE(record.open(missing.c_str(), 0));
    EXPECT_FALSE(record.isOpen()) << "the section held before is closed first";
    EXPECT_EQ(printed.text(), "Could not map view of file (2).\n");
    const KnucklesFixSettings data = sampleRecord(1);
    EXPECT_FALSE(record.write(&data, sizeof data));
    KnucklesFixSettings untouched;
    memset(&untouched, 0x5A, sizeof untouched);
    KnucklesFixSettings seen = untouched;
    EXPECT_FALSE(record.read(&seen, sizeof seen));
    EXPECT_TRUE(sameBytes(seen, untouched));

    SharedMessageQueue queue;
    // The failed queue open prints the same line again, appended after the first.
    EXPECT_FALSE(queue.open(missing.c_str(), kHookParticipant, 0));
    EXPECT_FALSE(queue.isOpen());
    EXPECT_EQ(printed.text(), "Could not map view of file (2).\nCould not map view of file (2).\n");
    EXPECT_FALSE(queue.send("x", 1, kCompanionParticipant));
    EXPECT_FALSE(sendDataChangedNotice(queue));

    // Neither failed open created the missing section.
    EXPECT_FALSE(RawSection::exists(missing)) << "opening without a size never creates";
}

TEST(SharedSections, CloseReleasesTheSectionAndIsHarmlessTwice) {
    const std::wstring recordName = uniqueName(L"record");
    const std::wstring queueName = uniqueName(L"queue");
    SharedRecordSection record;
    SharedMessageQueue queue;
    // Closing objects that were never opened must do nothing harmful.
    record.close();  // never opened
    queue.close();

    ASSERT_TRUE(record.open(recordName.c_str(), kRecordSectionBytes));
    ASSERT_TRUE(queue.open(queueName.c_str(), kCompanionParticipant, 2));
    // The second pass of closes finds nothing left to release.
    for (int i = 0; i < 2; ++i) {
        record.close();
        queue.close();
    }
    EXPECT_FALSE(record.isOpen());
    EXPECT_FALSE(queue.isOpen());
    // close also resets capacity to 0.
    EXPECT_EQ(queue.capacity(), 0u);
    // No other handle to either name remains, so the page-file sections are gone.
    EXPECT_FALSE(RawSection::exists(recordName)) << "the last handle is gone";
    EXPECT_FALSE(RawSection::exists(queueName));
    const KnucklesFixSettings data = sampleRecord(1);
    EXPECT_FALSE(record.write(&data, sizeof data));
    EXPECT_FALSE(sendDataChangedNotice(queue));

    // After close the same object creates the section again and writes to it.
    EXPECT_TRUE(record.open(recordName.c_str(), kRecordSectionBytes)) << "reopens after close";
    EXPECT_TRUE(record.write(&data, sizeof data));
}

// How the companion looks at the VR driver's mirror: a look must never make
// the section or its mutex, nor keep the section alive after its owner.
TEST(ReadExistingSection, CopiesUnderTheMutexAndLeavesNothingBehind) {
    const std::wstring name = uniqueName(L"mirror");
    KnucklesFixSettings seen{};
    // A look at a missing name fails without creating either the section or the mutex.
    EXPECT_FALSE(readExistingSection(name.c_str(), &seen, sizeof seen));
    EXPECT_FALSE(RawSection::exists(name)) << "a look made the section";
    EXPECT_FALSE(kit::UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, (name + L"_mutex").c_str())))
        << "a look made the mutex";

    const KnucklesFixSettings written = sampleRecord(1);
    {
        SharedRecordSection owner;
        ASSERT_TRUE(owner.open(name.c_str(), kRecordSectionBytes));
        ASSERT_TRUE(owner.write(&written, sizeof written));
        // While the owner lives, the look copies the owner's bytes.
        ASSERT_TRUE(readExistingSection(name.c_str(), &seen, sizeof seen));
        EXPECT_TRUE(sameBytes(seen, written));

        // The copy waits for the owner's mutex, up to its bound; then the
        // section is there but busy.
        MutexHolder holder(name);
        ASSERT_TRUE(holder.holds());
        bool busy = false;
        const ULONGLONG start = GetTickCount64();
        // The look waits at least its bound on the held mutex, then reports failure and sets busy.
        EXPECT_FALSE(readExistingSection(name.c_str(), &seen, sizeof seen, &busy));
        EXPECT_GE(GetTickCount64() - start + 20, kSectionLockWaitMs);
        EXPECT_TRUE(busy);
        holder.letGo();
        // After letGo the look gets the mutex at once and clears busy.
        EXPECT_TRUE(readExistingSection(name.c_str(), &seen, sizeof seen, &busy));
        EXPECT_FALSE(busy);
    }
    // Once the owner is destroyed the section is gone, so readExistingSection kept no handle of
    // its own.
    EXPECT_FALSE(RawSection::exists(name)) << "the section outlived its owner";
    EXPECT_FALSE(readExistingSection(name.c_str(), &seen, sizeof seen));
}
