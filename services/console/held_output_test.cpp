#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "services/console/console_internal.h"
#include "services/files/files.h"
#include "tests/support/posix_seam.h"
#include "tests/support/system.h"

namespace talmero {
namespace {

// A stand-in for the host's write that records what reached the "device".
struct FakeDevice {
  std::mutex mutex;
  std::string bytes;
  std::atomic<int> calls{0};
  std::atomic<int> failures{0};  // the next calls that fail with `error`
  std::atomic<int> error{EPIPE};
  std::atomic<std::size_t> maxChunk{0};  // 0: take everything offered

  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }
};

FakeDevice* device = nullptr;

long FakeWrite(HostHandle, const void* buffer, std::size_t count) {
  ++device->calls;
  if (device->failures.load() > 0) {
    --device->failures;
    errno = device->error.load();
    return -1;
  }
  std::size_t taken = count;
  if (device->maxChunk.load() != 0)
    taken = std::min(taken, device->maxChunk.load());
  std::lock_guard<std::mutex> lock(device->mutex);
  device->bytes.append(static_cast<const char*>(buffer), taken);
  return static_cast<long>(taken);
}

class HeldOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    device = &fake_;
    StartHeldOutput(1, FakeWrite);
  }
  void TearDown() override {
    StopHeldOutput();
    device = nullptr;
  }
  FakeDevice fake_;
};

TEST_F(HeldOutputTest, ABurstOfDotsCostsFewWrites) {
  // A 1 GiB log prints about 600,000 dots.
  constexpr int kDots = 600'000;
  for (int dot = 0; dot < kDots; ++dot) HoldBytes(".");
  FlushHeldOutput();
  EXPECT_EQ(std::string(kDots, '.'), fake_.Bytes());
  // Whole writes of the ring, or of what gathered within the hold time.
  EXPECT_LT(fake_.calls.load(), 1000);
}

TEST_F(HeldOutputTest, HeldBytesGoOutWithoutFurtherOutput) {
  HoldBytes("dot");
  // No flush and no further bytes: the writer still hands them over.
  for (int wait = 0; wait < 500 && fake_.Bytes().empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ("dot", fake_.Bytes());
}

TEST_F(HeldOutputTest, OrderKeptAcrossTheRingEdge) {
  std::string expected;
  for (int item = 0; item < 5000; ++item) {
    std::string text = std::to_string(item) + std::string(item % 97, 'x');
    expected += text;
    HoldBytes(text);
  }
  HoldBytes(
      std::string(3 * kHeldOutputCapacity + 7, 'y'));  // larger than the ring
  expected += std::string(3 * kHeldOutputCapacity + 7, 'y');
  FlushHeldOutput();
  EXPECT_EQ(expected, fake_.Bytes());
}

TEST_F(HeldOutputTest, PartialAndInterruptedWritesAreCompleted) {
  fake_.maxChunk = 3;
  // A signal may interrupt a POSIX host's write; nothing interrupts a
  // Windows one, where a failed write is a lost one.
  fake_.error = EINTR;
  fake_.failures = kPosixHost ? 2 : 0;
  HoldBytes("partial writes");
  FlushHeldOutput();
  EXPECT_EQ("partial writes", fake_.Bytes());
}

TEST_F(HeldOutputTest, AFailingDeviceLosesBytesAndGoesOn) {
  for (int error : {EPIPE, EBADF, ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    fake_.error = error;
    fake_.failures = 1;
    HoldBytes("lost");
    FlushHeldOutput();
    HoldBytes("kept");
    FlushHeldOutput();
    EXPECT_EQ("kept", fake_.Bytes());
    std::lock_guard<std::mutex> lock(fake_.mutex);
    fake_.bytes.clear();
  }
}

TEST_F(HeldOutputTest, StopWritesEverythingAndLaterBytesGoOutAtOnce) {
  HoldBytes("held");
  StopHeldOutput();
  EXPECT_EQ("held", fake_.Bytes());
  HoldBytes(" direct");
  EXPECT_EQ("held direct", fake_.Bytes());
  FlushHeldOutput();  // nothing held, no writer: returns at once
}

}  // namespace
}  // namespace talmero

namespace talmero {
namespace {

// Without a writer thread (the host refuses to start one), every piece is
// written as it comes, in order, and stopping has nothing to wait for.
TEST(HeldOutputWithoutWriter, WritesAtOnce) {
  if (!kPosixSeam) GTEST_SKIP() << kNoPosixSeam;
  FakeDevice fake;
  device = &fake;
  PosixSeam().createThread = [](pthread_t*, const pthread_attr_t*,
                                void* (*)(void*), void*) { return EAGAIN; };
  StartHeldOutput(1, FakeWrite);
  ResetHostCalls();
  HoldBytes("Reading");
  EXPECT_EQ("Reading", fake.Bytes());
  HoldBytes("....");
  EXPECT_EQ("Reading....", fake.Bytes());
  FlushHeldOutput();
  StopHeldOutput();
  EXPECT_EQ("Reading....", fake.Bytes());
  device = nullptr;
}

}  // namespace
}  // namespace talmero
