/*
 * Takes a tty exclusively, puts it into raw mode and moves bytes through its non-blocking
 * descriptor, turning failed system calls into KX_STATUS values. OpenTty hands out the descriptor,
 * and the queue, read and write calls work on it without keeping state of their own. Reads return
 * at once; a write waits only in poll, up to a deadline. The latency timer goes another way,
 * through a sysfs file opened just for that write.
 */
#include "tty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "errno_status.h"

namespace kxlink::linuxtty {
namespace {

// errno is taken before close, which may overwrite it, so the status tells why the open step
// failed.
KX_STATUS FailOpen(int fd) {
  const int err = errno;
  ::close(fd);
  return StatusFromErrno(err, ErrnoPhase::Open);
}

KX_STATUS IoFailure() {
  return StatusFromErrno(errno, ErrnoPhase::Io);
}

bool HungUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

KX_STATUS OpenTty(const char* path, int& fd) {
  const int opened = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (opened < 0) return StatusFromErrno(errno, ErrnoPhase::Open);
  if (::ioctl(opened, TIOCEXCL) != 0) return FailOpen(opened);
  // TIOCEXCL does not stop root; a lock on the open file does.
  if (::flock(opened, LOCK_EX | LOCK_NB) != 0) return FailOpen(opened);

  termios mode{};
  if (::tcgetattr(opened, &mode) != 0) return FailOpen(opened);
  ::cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  mode.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With VMIN 0 an empty read could return 0, which TtyRead takes for a hang-up.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  if (::tcsetattr(opened, TCSANOW, &mode) != 0) return FailOpen(opened);
  if (::tcflush(opened, TCIOFLUSH) != 0) return FailOpen(opened);
  fd = opened;
  return KX_OK;
}

KX_STATUS TtyQueueStatus(int fd, uint32_t& rx_bytes) {
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0) return IoFailure();
  // An unplugged device's tty is hung up, and every ioctl on it fails with
  // EIO; so does the ioctl above.
  rx_bytes = waiting > 0 ? static_cast<uint32_t>(waiting) : 0;
  return KX_OK;
}

KX_STATUS TtyRead(int fd, uint8_t* data, uint32_t count, uint32_t& got) {
  got = 0;
  if (count == 0) return KX_OK;
  for (;;) {
    const ssize_t n = ::read(fd, data, count);
    if (n > 0) {
      got = static_cast<uint32_t>(n);
      return KX_OK;
    }
    if (n == 0) return KX_IO_ERROR;  // end of file: the tty was hung up
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return KX_OK;
    return IoFailure();
  }
}

KX_STATUS TtyWrite(int fd, const uint8_t* data, uint32_t count, uint32_t& written,
                   std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  written = 0;
  // One deadline covers the whole call; progress does not extend it.
  const Clock::time_point deadline = Clock::now() + wait;
  while (written < count) {
    const ssize_t n = ::write(fd, data + written, count - written);
    if (n > 0) {
      written += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return IoFailure();
    // The tty's output queue is full: wait until it takes more, or give up
    // with what has been written so far.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // Rounding up turns 0.3 ms left into a 1 ms poll; rounded down, the loop would spin through
    // the last fraction. Running out of time is KX_OK with a short count.
    if (left.count() <= 0) return KX_OK;
    pollfd probe{fd, POLLOUT, 0};
    const int ready = ::poll(&probe, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return IoFailure();
    if (ready > 0 && HungUp(probe.revents)) return KX_IO_ERROR;
  }
  return KX_OK;
}

KX_STATUS WriteLatencyAttribute(const std::string& attribute, uint8_t latency_ms) {
  // Without O_CREAT a vanished attribute fails here instead of becoming a new file.
  const int fd = ::open(attribute.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return IoFailure();
  const std::string text = std::to_string(latency_ms);
  ssize_t n = -1;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (n < 0) return StatusFromErrno(err, ErrnoPhase::Io);
  // A partly written number is another number: "25" of "255".
  if (static_cast<size_t>(n) != text.size()) return KX_IO_ERROR;
  return KX_OK;
}

}  // namespace kxlink::linuxtty
