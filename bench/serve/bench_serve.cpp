// bench_serve: tarvo-freq serve against the simulated module, driven over
// TCP as a script would. (1) one client: the round trip of MEAS:FREQ? and of
// READ? at the 1 ms gate, beside the time of one reading of tarvo-freq
// measure back to back; (2) ten clients querying in a loop: every query
// answered, the server's CPU and resident memory sampled every second.
//
// Usage: bench_serve [--quick] [--seconds N] [--tarvo-freq PATH]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Server {
  pid_t pid = -1;
  int port = 0;
};

// Starts `tarvo-freq serve --sim` in `dir` and reads the port it bound.
Server Start(const std::string& program, const std::string& dir) {
  Server server;
  int out[2];
  if (pipe(out) != 0) return server;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> args = {program, "serve", "--sim", "--listen", "127.0.0.1:0"};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&server.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    server.pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const auto colon = line.rfind(':');
  if (colon != std::string::npos) server.port = std::atoi(line.c_str() + colon + 1);
  return server;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Sends one line and, for a query, returns its answer line.
std::string Ask(int fd, const std::string& line) {
  const std::string out = line + "\n";
  if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return {};
  if (line.find('?') == std::string::npos) return {};
  std::string answer;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
  return answer;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// CPU seconds (user + system) and resident kB of a process.
std::pair<double, long> Usage(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(f.c_str());
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
  }
  return {ticks / static_cast<double>(sysconf(_SC_CLK_TCK)), rss};
}

// The median round trip of `query` after `setup`, over `n` queries, in ms.
double RoundTrip(int port, const std::string& setup, const std::string& query, int n) {
  const int fd = Connect(port);
  if (fd < 0) return -1;
  if (!setup.empty()) Ask(fd, setup);
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    const std::string a = Ask(fd, query);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (a.empty() || a[0] != '+') std::fprintf(stderr, "unexpected answer '%s'\n", a.c_str());
  }
  close(fd);
  return Median(ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = TARVO_FREQ;
  int seconds = 10;
  int queries = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      seconds = 3;
      queries = 300;
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (a == "--tarvo-freq" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_serve [--quick] [--seconds N] [--tarvo-freq PATH]\n");
      return 2;
    }
  }
  char dirTemplate[] = "/tmp/bench_serve.XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  std::ofstream(dir + "/freq_cnt_top.rbf") << "gateware";
  const Server server = Start(program, dir);
  if (server.pid < 0 || server.port == 0) {
    std::fprintf(stderr, "bench_serve: the server did not start\n");
    return 1;
  }

  std::printf("tarvo-freq serve --sim on 127.0.0.1:%d, simulated input 12,345,678 Hz\n",
              server.port);
  const double meas = RoundTrip(server.port, "", "MEAS:FREQ?", queries);
  const double read1ms = RoundTrip(server.port, "SENS:FREQ:GATE:TIME 0.001", "READ?", queries);
  std::printf("one client, median round trip over %d queries:\n", queries);
  std::printf("  MEAS:FREQ? (Auto: one 1 ms exchange)   %.3f ms\n", meas);
  std::printf("  READ? at the 1 ms gate                 %.3f ms\n", read1ms);

  constexpr int kClients = 10;
  std::atomic<bool> stop{false};
  std::vector<long> answered(kClients, 0);
  std::vector<long> bad(kClients, 0);
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const int fd = Connect(server.port);
      if (fd < 0) {
        bad[c] = -1;
        return;
      }
      Ask(fd, "SENS:FREQ:GATE:TIME 0.001");
      while (!stop) {
        const std::string a = Ask(fd, c % 2 == 0 ? "READ?" : "MEAS:FREQ?");
        (a.rfind("+1.2345", 0) == 0 ? answered[c] : bad[c])++;
      }
      close(fd);
    });
  }
  std::printf("%d clients querying in a loop for %d s (server process):\n", kClients, seconds);
  std::printf("  %6s %12s %10s %12s\n", "second", "CPU share", "RSS kB", "answers");
  auto last = Usage(server.pid);
  long lastAnswers = 0;
  for (int s = 1; s <= seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto now = Usage(server.pid);
    long total = 0;
    for (long a : answered) total += a;
    std::printf("  %6d %10.1f %% %10ld %12ld\n", s, (now.first - last.first) * 100, now.second,
                total - lastAnswers);
    last = now;
    lastAnswers = total;
  }
  stop = true;
  for (auto& t : clients) t.join();
  long total = 0;
  long wrong = 0;
  for (int c = 0; c < kClients; ++c) {
    total += answered[c];
    wrong += bad[c];
  }
  std::printf("  %ld queries answered, %ld unanswered or wrong; per client:", total, wrong);
  for (long a : answered) std::printf(" %ld", a);
  std::printf("\n");

  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
  std::printf("server after SIGTERM: %s %d\n", WIFEXITED(status) ? "exit status" : "signal",
              WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
  std::remove((dir + "/freq_cnt_top.rbf").c_str());
  rmdir(dir.c_str());
  return wrong == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
