/*
 * Checks events, locks, time and version calls, along with the handles that name them. Events are
 * driven from real threads, while waits of 0 or a few milliseconds probe a state without blocking.
 * Handles are looked up in a table shared by several kinds of object, so the tests also offer
 * closed, invented and wrong-kind values. The version test changes the machine profile for the
 * whole process and resets it afterwards.
 */
#include "platform/core/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/machine_profile.h"
#include "platform/core/object_table.h"

TEST(KernelTest, ManualResetEventReleasesEveryWaiterUntilReset) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  }
  // Gives the threads time to block in the wait. A slower one still passes, because the event
  // stays signalled.
  Sleep(20);
  EXPECT_TRUE(SetEvent(e));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 3);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

TEST(KernelTest, AutoResetEventReleasesOneWait) {
  // Created already signalled; the first wait uses the signal up, so the second times out.
  HANDLE e = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(KernelTest, StaleAndForeignHandlesFailCleanly) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(CloseHandle(e));
  // The value is never handed out again, so every use of it fails.
  HANDLE e2 = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(e2, e);
  SetLastError(0);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  // A number that no call returned must be looked up and refused, not followed as a pointer.
  EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234567))));
  // A handle of another kind is refused even while it lives.
  const uintptr_t font = lw::ObjectTable::instance().insert(lw::ObjectKind::kFont, std::make_shared<int>(1));
  EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(font)));
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(font)));
  // CloseHandle refused the font, so it is still in the table and has to be taken out by its own
  // kind.
  EXPECT_TRUE(lw::ObjectTable::instance().erase(font, lw::ObjectKind::kFont));
  CloseHandle(e2);
}

TEST(KernelTest, NamedEventsAreSharedWithinTheProcess) {
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "completion");
  // Success is reported through the last error as well, which is how a caller tells a new named
  // event from one that was already there.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "completion");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Two handles, one event: setting it through the first releases a wait on the second.
  EXPECT_NE(a, b);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  CloseHandle(a);
  CloseHandle(b);
  HANDLE c = CreateEventA(nullptr, TRUE, FALSE, "completion");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the last handle took the event with it
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
  CloseHandle(c);
}

TEST(KernelTest, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CCriticalSection lock;
  int counter = 0;
  {
    CSingleLock outer(&lock, TRUE);
    CSingleLock inner(&lock, TRUE);  // the same thread may enter again
    EXPECT_TRUE(inner.IsLocked());
    std::thread other([&] { EXPECT_FALSE(lock.Lock(20)); });
    // Joined inside the block, while both guards still hold the lock; otherwise the other thread
    // might get it within its 20 ms.
    other.join();
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CSingleLock guard(&lock, TRUE);
        // A plain int on purpose: without exclusion, increments would be lost and the total would
        // miss 4 * 10000 = 40000.
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(KernelTest, CEventSignalsAcrossThreads) {
  // The arguments are the initial state, not signalled, and manual reset.
  CEvent done(FALSE, TRUE);
  std::thread worker([&] {
    Sleep(10);
    done.SetEvent();
  });
  // The limit turns a lost signal into a failed check instead of a test that hangs.
  EXPECT_EQ(WaitForSingleObject(done, 2000), WAIT_OBJECT_0);
  worker.join();
}

TEST(KernelTest, SleepAndTickCount) {
  const DWORD start = GetTickCount();
  Sleep(30);
  // One millisecond is allowed for rounding of the tick. Unsigned subtraction stays right even if
  // the counter wraps between the two readings.
  EXPECT_GE(GetTickCount() - start, 29u);
}

TEST(KernelTest, VersionComesFromTheMachineProfile) {
  OSVERSIONINFOEXA ex{};
  // The size field tells the call which of the two structures it was given, so it must be set
  // before the call. A size that fits neither, such as 12 below, is refused.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_EQ(ex.dwMinorVersion, 0u);
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
  OSVERSIONINFOA plain{};
  plain.dwOSVersionInfoSize = sizeof plain;
  EXPECT_TRUE(GetVersionExA(&plain));
  OSVERSIONINFOA bad{};
  bad.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&bad));
  lw::MachineProfile xp;
  xp.os_major = 5;
  xp.os_minor = 1;
  lw::SetMachineProfile(xp);
  // The profile is consulted on each call: the same structure now reads 5 and 1 instead of 10 and
  // 0.
  EXPECT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(plain.dwMajorVersion + plain.dwMinorVersion * 0.1f, 5.1f);
  lw::ResetMachineProfile();
  // 65001 is UTF-8, the code page in which the program keeps its narrow strings.
  EXPECT_EQ(GetACP(), 65001u);
}
