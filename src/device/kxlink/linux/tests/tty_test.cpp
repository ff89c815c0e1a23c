// The Linux backend's tty side on pseudo-terminal pairs: the far end (the
// master) stands for the module, so a closed master is an unplugged module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "errno_status.h"
#include "linux_backend_impl.h"

namespace {

using kxlink::linuxtty::ErrnoPhase;
using kxlink::linuxtty::LinuxBackend;
using kxlink::linuxtty::StatusFromErrno;

// Owns the master descriptor but only names the slave, which the backend opens by path. Copying is
// off because two owners would close the same descriptor.
class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A constructor has no status to return, so a failed step leaves slave_ empty and ok() reports
    // it.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::array<char, 64> name{};
    if (ptsname_r(master_, name.data(), name.size()) == 0) slave_ = name.data();
  }
  ~PtyPair() { closeMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  // May be called by a test and again by the destructor: the -1 keeps the second call from closing
  // a number the process may have reused for another file.
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// Each test starts with handle_ open on a fresh pseudo-terminal. A failed ASSERT in SetUp keeps
// the test body from running, so the bodies can rely on the handle.
class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    ASSERT_EQ(backend_.openPath(pty_.slave(), "", handle_), KX_OK);
    ASSERT_NE(handle_, 0u);
  }

  // Waits until the backend's tty has `n` bytes waiting.
  void awaitQueued(uint32_t n) {
    // A write to the master may return before the bytes can be read at the slave, so tests call
    // this before they check counts or read.
    int fd = -1;
    ASSERT_EQ(backend_.readyDescriptor(handle_, fd), KX_OK);
    uint32_t waiting = 0;
    for (;;) {
      ASSERT_EQ(backend_.queueStatus(handle_, waiting), KX_OK);
      if (waiting >= n) break;
      // POLLIN only says that something is there. With 2 of 6 bytes waiting poll returns at once
      // and the count is asked again; only an empty queue makes it sleep, for at most 10 seconds.
      pollfd in{fd, POLLIN, 0};
      ASSERT_EQ(poll(&in, 1, 10000), 1);
    }
    ASSERT_EQ(waiting, n);
  }

  // Declared before backend_ and so destroyed after it: the far end stays open until the backend
  // is gone, unless a test closes it.
  PtyPair pty_;
  LinuxBackend backend_{std::chrono::milliseconds(50)};
  KX_HANDLE handle_ = 0;
};

TEST_F(TtyTest, AllByteValuesPassUnchangedBothWays) {
  std::vector<uint8_t> bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);  // CR, LF, XON, XOFF, ^C, DEL and the rest
  ASSERT_EQ(::write(pty_.master(), bytes.data(), bytes.size()), 256);
  awaitQueued(256);
  // Room for 300 while 256 are waiting: the read must return what is there instead of holding out
  // for the rest. The byte-for-byte comparison would show any translation or flow control left on
  // in the tty.
  std::vector<uint8_t> got(300, 0xEE);
  uint32_t n = 0;
  ASSERT_EQ(backend_.read(handle_, got.data(), 300, n), KX_OK);
  ASSERT_EQ(n, 256u);
  got.resize(n);
  EXPECT_EQ(got, bytes);

  uint32_t written = 0;
  ASSERT_EQ(backend_.write(handle_, bytes.data(), 256, written), KX_OK);
  ASSERT_EQ(written, 256u);
  std::vector<uint8_t> echoed;
  // The master may hand the bytes over in several pieces, so they are gathered until all 256 have
  // come.
  while (echoed.size() < 256) {
    pollfd in{pty_.master(), POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 10000), 1);
    std::array<uint8_t, 256> chunk{};
    const ssize_t r = ::read(pty_.master(), chunk.data(), chunk.size());
    ASSERT_GT(r, 0);
    echoed.insert(echoed.end(), chunk.begin(), chunk.begin() + r);
  }
  EXPECT_EQ(echoed, bytes);
}

TEST_F(TtyTest, ReadTakesNoMoreThanAskedAndEmptyIsNoError) {
  // Starts at 7 so that the 0 expected below must come from the read itself.
  uint32_t got = 7;
  std::array<uint8_t, 8> buffer{};
  EXPECT_EQ(backend_.read(handle_, buffer.data(), buffer.size(), got), KX_OK);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(::write(pty_.master(), "abcdef", 6), 6);
  awaitQueued(6);
  // Takes 4 of the 6 queued bytes; the other 2 must stay in the queue, which the count below
  // confirms.
  ASSERT_EQ(backend_.read(handle_, buffer.data(), 4, got), KX_OK);
  EXPECT_EQ(got, 4u);
  uint32_t waiting = 0;
  ASSERT_EQ(backend_.queueStatus(handle_, waiting), KX_OK);
  EXPECT_EQ(waiting, 2u);
}

// Two threads, each on its own handle of one backend, exchange bytes with
// their own far end while a third opens and closes handles of its own: each
// sees its own bytes, whole and in order.
TEST(TtyThreads, TwoHandlesOnTwoThreadsWhileAThirdOpensAndCloses) {
  LinuxBackend backend{std::chrono::milliseconds(1000)};
  constexpr int kRounds = 300;
  // Reports failure by returning false, since the ASSERT macros need a function returning void.
  // The main thread checks the results after the join.
  const auto exchange = [&backend](const PtyPair& pty, uint8_t tag) {
    KX_HANDLE h = 0;
    if (backend.openPath(pty.slave(), "", h) != KX_OK) return false;
    int fd = -1;
    if (backend.readyDescriptor(h, fd) != KX_OK) return false;
    for (int i = 0; i < kRounds; ++i) {
      // The tag tells the two threads' bytes apart and the second byte numbers the round modulo
      // 256, so round 299 sends 43. A stale, swapped or foreign byte makes the comparison at the
      // end of the round fail.
      const std::array<uint8_t, 2> out{tag, static_cast<uint8_t>(i)};
      uint32_t n = 0;
      if (backend.write(h, out.data(), 2, n) != KX_OK || n != 2) return false;
      std::array<uint8_t, 2> far{};
      for (std::size_t got = 0; got < 2;) {  // the far end echoes what came
        pollfd in{pty.master(), POLLIN, 0};
        if (poll(&in, 1, 10000) != 1) return false;
        const ssize_t r = ::read(pty.master(), far.data() + got, 2 - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
      }
      if (::write(pty.master(), far.data(), 2) != 2) return false;
      std::array<uint8_t, 2> back{};
      for (uint32_t got = 0; got < 2;) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 10000) != 1) return false;
        // A read may bring one byte or none and still be KX_OK, so the loop adds up n until both
        // are in.
        if (backend.read(h, back.data() + got, 2 - got, n) != KX_OK) return false;
        got += n;
      }
      if (back != out) return false;
    }
    return backend.close(h) == KX_OK;
  };
  PtyPair first;
  PtyPair second;
  PtyPair third;
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  bool firstOk = false;
  bool secondOk = false;
  std::thread a([&] { firstOk = exchange(first, 0xA1); });
  std::thread b([&] { secondOk = exchange(second, 0xB2); });
  int reopened = 0;
  for (int i = 0; i < 100; ++i) {
    KX_HANDLE h = 0;
    // Every round needs the previous close to have given up its exclusive hold on the tty; one
    // refused open leaves the count below 100.
    if (backend.openPath(third.slave(), "", h) == KX_OK && backend.close(h) == KX_OK) ++reopened;
  }
  // The flags are plain bools, each written by one thread; reading them is sound only after both
  // joins.
  a.join();
  b.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(secondOk);
  EXPECT_EQ(reopened, 100);
}

TEST_F(TtyTest, UnpluggedDeviceIsAGeneralIoError) {
  // Closing the far end hangs the tty up, as unplugging a USB-serial device
  // does; bytes not yet collected are lost with it.
  ASSERT_EQ(::write(pty_.master(), "xyz", 3), 3);
  awaitQueued(3);
  pty_.closeMaster();
  uint32_t waiting = 0;
  std::array<uint8_t, 8> buffer{};
  // The 9 here and in written below are marks: a failed call must still set its count to 0.
  uint32_t got = 9;
  EXPECT_EQ(backend_.queueStatus(handle_, waiting), KX_IO_ERROR);
  EXPECT_EQ(backend_.read(handle_, buffer.data(), buffer.size(), got), KX_IO_ERROR);
  EXPECT_EQ(got, 0u);
  uint8_t code = 178;
  uint32_t written = 9;
  EXPECT_EQ(backend_.write(handle_, &code, 1, written), KX_IO_ERROR);
  EXPECT_EQ(written, 0u);
  int fd = -1;  // the descriptor still signals, so a waiting caller wakes up
  ASSERT_EQ(backend_.readyDescriptor(handle_, fd), KX_OK);
  pollfd in{fd, POLLIN, 0};
  // poll reports a hang-up even though only POLLIN was asked for, and the zero timeout demands
  // that it is already pending.
  EXPECT_EQ(poll(&in, 1, 0), 1);
  EXPECT_EQ(backend_.close(handle_), KX_OK);
}

TEST_F(TtyTest, SecondOpenOfAnOpenDeviceIsRefused) {
  KX_HANDLE second = 0;
  // In OpenTty an ordinary user is stopped by open() with EBUSY, because of TIOCEXCL. Root gets
  // past that and fails at flock with EWOULDBLOCK, which conflicts between two opens even within
  // one process. Both errnos map to this status.
  EXPECT_EQ(backend_.openPath(pty_.slave(), "", second), KX_DEVICE_NOT_OPENED);
  LinuxBackend other;  // another program's backend is refused as well
  EXPECT_EQ(other.openPath(pty_.slave(), "", second), KX_DEVICE_NOT_OPENED);
  ASSERT_EQ(backend_.close(handle_), KX_OK);
  ASSERT_EQ(other.openPath(pty_.slave(), "", second), KX_OK);
  EXPECT_EQ(other.close(second), KX_OK);
}

TEST_F(TtyTest, FullOutputQueueEndsTheWriteWithWhatWasTaken) {
  // Nobody reads the master: the pseudo-terminal takes some kilobytes, then
  // the write gives up after its bounded wait.
  std::vector<uint8_t> big(1u << 20, 0x55);
  uint32_t written = 0;
  // Giving up is not an error: the status stays KX_OK, and only written tells the caller that
  // bytes are left over.
  EXPECT_EQ(backend_.write(handle_, big.data(), static_cast<uint32_t>(big.size()), written), KX_OK);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, big.size());
}

TEST_F(TtyTest, UnknownHandlesAreInvalid) {
  const KX_HANDLE stale = handle_;
  ASSERT_EQ(backend_.close(handle_), KX_OK);
  uint32_t n = 0;
  uint8_t byte = 0;
  int fd = 0;
  // Three kinds of bad handle: one that was valid until its close, zero, and a value that was not
  // handed out here. Each call must refuse them all.
  for (const KX_HANDLE h : {stale, KX_HANDLE{0}, KX_HANDLE{0xFFFFFFFFu}}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(backend_.close(h), KX_INVALID_HANDLE);
    EXPECT_EQ(backend_.queueStatus(h, n), KX_INVALID_HANDLE);
    EXPECT_EQ(backend_.read(h, &byte, 1, n), KX_INVALID_HANDLE);
    EXPECT_EQ(backend_.write(h, &byte, 1, n), KX_INVALID_HANDLE);
    EXPECT_EQ(backend_.setLatencyTimer(h, 1), KX_INVALID_HANDLE);
    EXPECT_EQ(backend_.readyDescriptor(h, fd), KX_INVALID_HANDLE);
  }
  // A new open never gets the stale handle back.
  KX_HANDLE again = 0;
  ASSERT_EQ(backend_.openPath(pty_.slave(), "", again), KX_OK);
  EXPECT_NE(again, stale);
}

TEST(TtyOpen, NodesThatAreNoUsableTtys) {
  char file[] = "/tmp/kxlink_not_a_tty_XXXXXX";
  const int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct Case {
    std::string path;
    KX_STATUS status;
  };
  // The missing node fails in open() with ENOENT. The plain file can be opened but fails at the
  // first terminal ioctl with ENOTTY, so it counts as present but not openable.
  const std::vector<Case> cases = {
      {"/dev/kxlink-no-such-node", KX_DEVICE_NOT_FOUND},
      {file, KX_DEVICE_NOT_OPENED},  // a plain file: no terminal
  };
  LinuxBackend backend;
  for (const Case& c : cases) {
    KX_HANDLE handle = 0;
    EXPECT_EQ(backend.openPath(c.path, "", handle), c.status) << c.path;
  }
  ::unlink(file);
}

TEST(TtyLatency, WrittenToTheDriverAttribute) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // An ordinary file takes the place of the sysfs attribute, so the text written can be read back.
  char attribute[] = "/tmp/kxlink_latency_XXXXXX";
  const int fd = mkstemp(attribute);
  ASSERT_GE(fd, 0);
  ::close(fd);
  LinuxBackend backend;
  KX_HANDLE handle = 0;
  ASSERT_EQ(backend.openPath(pty.slave(), attribute, handle), KX_OK);
  // The largest uint8_t must arrive as the three digits "255", not as a single byte of that value.
  EXPECT_EQ(backend.setLatencyTimer(handle, 255), KX_OK);
  std::array<char, 8> text{};
  FILE* in = std::fopen(attribute, "r");
  ASSERT_NE(in, nullptr);
  const std::size_t n = std::fread(text.data(), 1, text.size() - 1, in);
  std::fclose(in);
  EXPECT_EQ(std::string(text.data(), n), "255");
  ::unlink(attribute);
  // The attribute gone (the device unplugged since the open).
  EXPECT_EQ(backend.setLatencyTimer(handle, 1), KX_IO_ERROR);
}

TEST(ErrnoStatus, EachErrnoGetsTheStatusThatSaysTheSame) {
  struct Case {
    int err;
    ErrnoPhase phase;
    KX_STATUS status;
  };
  // The phase matters for some errnos: ENXIO means no such device at open but a lost one,
  // KX_IO_ERROR, during I/O, and EACCES is a refused open but KX_OTHER_ERROR later. EIO and EINVAL
  // give the same status in both.
  const std::vector<Case> cases = {
      {ENOENT, ErrnoPhase::Open, KX_DEVICE_NOT_FOUND},
      {ENODEV, ErrnoPhase::Open, KX_DEVICE_NOT_FOUND},
      {ENXIO, ErrnoPhase::Open, KX_DEVICE_NOT_FOUND},
      {EBUSY, ErrnoPhase::Open, KX_DEVICE_NOT_OPENED},
      {EACCES, ErrnoPhase::Open, KX_DEVICE_NOT_OPENED},
      {EPERM, ErrnoPhase::Open, KX_DEVICE_NOT_OPENED},
      {EWOULDBLOCK, ErrnoPhase::Open, KX_DEVICE_NOT_OPENED},
      {EIO, ErrnoPhase::Open, KX_IO_ERROR},
      {EIO, ErrnoPhase::Io, KX_IO_ERROR},
      {ENXIO, ErrnoPhase::Io, KX_IO_ERROR},
      {ENODEV, ErrnoPhase::Io, KX_IO_ERROR},
      {EBADF, ErrnoPhase::Io, KX_INVALID_HANDLE},
      {EINVAL, ErrnoPhase::Io, KX_INVALID_PARAMETER},
      {EINVAL, ErrnoPhase::Open, KX_INVALID_PARAMETER},
      {ENOMEM, ErrnoPhase::Io, KX_INSUFFICIENT_RESOURCES},
      {EMFILE, ErrnoPhase::Open, KX_INSUFFICIENT_RESOURCES},
      {EACCES, ErrnoPhase::Io, KX_OTHER_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusFromErrno(c.err, c.phase), c.status)
        << "errno " << c.err << (c.phase == ErrnoPhase::Open ? " at open" : " in I/O");
  }
}

}  // namespace
