// The engine server (the program QEL2Server with the build's shipped data) seen from its
// clients, each client its own connection and conversion context speaking the port's
// binary records:
//   StartUp          launch to the first conversion's reply: the program started, its port
//                    polled every 0.2 ms, a context made and one sentence converted; the
//                    median and 90th percentile of 11 launches in one folder, the server's
//                    CPU time until its reply (so that a loaded machine's waits can be told
//                    apart), and the first launch there (which makes the user's files) apart
//   Keystroke/N      the round trip of a keystroke-sized request (the conversion of the 1 to
//                    4 kana typed so far) from one client while N other clients convert whole
//                    sentences back to back: p50 and p99 of 2,000 requests, one every 2 ms,
//                    and the sentences' own p50 and p99; N = 0 is the quiet yardstick, N = 7
//                    eight clients in all, N = 32 a busy server (the N clients run in a
//                    process of their own: the server gives a process 32 contexts)
//   KeystrokeBesideCommits/N  the same keystrokes while N other clients each convert a
//                    sentence and end it with learning (saved to the disk before its answer),
//                    back to back: what a key waits for behind other users' commits
//   Throughput/N     sentences converted a second by N clients converting sentences back
//                    to back for 3 s (each its own connection and context), and their p99;
//                    run it under taskset -c 0-1, 0-3 and 0-7 for the server on 2, 4 and 8
//                    cores (the server inherits the benchmark's CPUs)
//   CpuPerSentence/N the server's CPU time a sentence (its threads together, from the
//                    scheduler's account) while N clients convert sentences at once, beside
//                    the same sentences converted in this process (the thread's CPU time)
//                    by the engine under the settings the server applies (its set-up made
//                    here: the user's dictionaries and properties, as a user gets them) and
//                    by the plain engine (grammar, field and main dictionaries, default
//                    properties): rounds of 64 sentences each side in a turning order, and
//                    the medians of each side and of the per-round ratios (server / each)
//   Memory           the server's resident memory (all, and its heap alone: the rest is
//                    dictionary pages it has read) once 4 clients have converted a
//                    sentence each, and after 1,000 and 10,000 conversions by them
//                    (sentences, each ended with learning, and keystrokes)
//   Learning         a user's commit at human pace: a sentence converted, then its conversion
//                    ended with learning (words, boundaries, history), which the server
//                    answers once the learning is on the disk; p50 and p99 of each over 200
//                    commits, 50 ms apart
//   BareEcho         a frame of a conversion's sizes echoed over a Unix socket in the same
//                    folder: what the transport alone costs
// server_bench --count server PROGRAM N K   N clients of PROGRAM (a server, e.g. one under
//     callgrind) each convert K of the sentences, all at once; then the server is stopped
// server_bench --count local K   K of the sentences converted in this process inside
//     CountedLocal and nothing else: what server_instructions.sh counts under callgrind
// server_bench --count core K   the same through the server's own request handler in this
//     process (its engine set-up, dictionaries and properties; no port, no scheduling)
// server_bench --count settings K   the same through the engine's call alone on a context
//     the server's set-up made in this process (inside CountedSettings)
// server_bench --answers PROGRAM   one reading a line on stdin converted by PROGRAM (a
//     server): a line each of its status, text and clause bytes, for comparing two builds
// ZV_BENCH_BEFORE=<program> adds the server rows again for another build of the program
// (named "before/..."), so that two builds are measured in one run.
// Pin it to a core set of its own (taskset -c 4-7 server_bench): the server and its clients
// share it, as on a desktop; the rows report medians and percentiles, not means.
#include "QEL.h"
#include "QELRPC.h"
#include "QELRPCServer.h"
#include "QELServer.h"
#include "ZvRunLoop.h"
#include "ZvIpc.h"
#include "ZvUnicode.h"

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char *kEchoName = "zv-bench-echo";
constexpr int kTimeoutMs = 10000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time a process has had so far (its threads together), from the scheduler's account.
double CpuMs(pid_t pid) {
  double ms = 0;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto &t : std::filesystem::directory_iterator(task, ec)) {
    FILE *f = std::fopen((t.path() / "schedstat").c_str(), "r");
    unsigned long long ns = 0;
    if (f && std::fscanf(f, "%llu", &ns) == 1) ms += double(ns) / 1e6;
    if (f) std::fclose(f);
  }
  return ms;
}

// Resident memory of a process in KiB, 0 when it cannot be read: field "VmRSS" (all),
// "RssAnon" (its own heap and stacks) or "RssFile" (pages of mapped files, such as the
// dictionaries, that it has touched).
double RssKb(pid_t pid, const std::string &field = "VmRSS") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1);
  return 0;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The engine server in a private folder of its own (kept when given: a later launch finds
// the user's files the first one made).
struct Server {
  pid_t pid = -1;
  std::string home;
  bool keep = false;
  std::string program = ZV_QEL2SERVER_PATH;
  explicit Server(std::string path = ZV_QEL2SERVER_PATH) : program(std::move(path)) {}
  bool Start(const std::string &folder = "") {
    char tmpl[] = "/tmp/zvbench-server-XXXXXX";
    if (folder.empty() && mkdtemp(tmpl) == nullptr) return false;
    home = folder.empty() ? tmpl : folder;
    keep = !folder.empty();
    setenv("ZORIVANE2_HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    pid = fork();
    if (pid == 0) {
      execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid > 0;
  }
  void Stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    std::error_code ec;
    if (!home.empty() && !keep) std::filesystem::remove_all(home, ec);
    home.clear();
  }
  ~Server() { Stop(); }
};

// One client: a connection and a context.
class Client {
 public:
  // Connects, polling every 0.2 ms until the port answers or the time is up.
  bool Open(int waitMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while ((m_fd = ZvIpcConnect(kQELRPCPortName, 0)) < 0) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    qelproto::CreateContextReply reply;
    if (!Exchange(qelproto::Encode(qelproto::CreateContextRequest{})) ||
        qelproto::Decode(ZvBytes(m_reply.data(), m_reply.size()), &reply) != qelproto::Decoded::Ok)
      return false;
    m_context = reply.context;
    return m_context != 0;
  }
  ~Client() {
    if (m_fd >= 0) close(m_fd);
  }
  // TextConversion of a reading: true when the server answered success.
  bool Convert(const std::u16string &reading) {
    qelproto::ConversionReply reply;
    return Converted(reading, &reply) && reply.status == 0;
  }
  // The server's answer to a TextConversion: its status, text and clause bytes on one line.
  bool Answer(const std::u16string &reading, std::string *line) {
    qelproto::ConversionReply reply;
    if (!Converted(reading, &reply)) return false;
    size_t n = 0;
    while (n < reply.text.size() && reply.text[n] != 0) ++n;
    *line = std::to_string(reply.status) + "\t" + ZvUTF8(reply.text.data(), n) + "\t" + std::to_string(reply.count);
    for (size_t i = 0; i < size_t(reply.count) * 2 && i < reply.clauses.size(); ++i)
      *line += (i ? "," : "\t") + std::to_string(reply.clauses[i]);
    return true;
  }
  // EndConversion learning the chosen words, the clause boundaries and the history.
  bool End() {
    qelproto::StatusReply reply;
    return Exchange(qelproto::Encode(qelproto::ClauseRequest{kQELRPCSelectorEndConversion, m_context, 0x25})) &&
           qelproto::Decode(ZvBytes(m_reply.data(), m_reply.size()), &reply) == qelproto::Decoded::Ok;
  }

 private:
  bool Converted(const std::u16string &reading, qelproto::ConversionReply *reply) {
    qelproto::TextConversionRequest request;
    request.context = m_context;
    request.mode = 1;
    qelproto::SetText(request.reading, reinterpret_cast<const uint16_t *>(reading.c_str()));
    return Exchange(qelproto::Encode(request)) &&
           qelproto::Decode(ZvBytes(m_reply.data(), m_reply.size()), reply) == qelproto::Decoded::Ok;
  }
  bool Exchange(const std::vector<uint8_t> &request) {
    uint32_t id = 0;
    return m_fd >= 0 && ZvIpcSendFrame(m_fd, kQELRPCMsgIdParam, request.data(), request.size(), kTimeoutMs) &&
           ZvIpcReceiveFrame(m_fd, &id, &m_reply, kTimeoutMs);
  }
  int m_fd = -1;
  QELRPCContextRef m_context = 0;
  std::vector<uint8_t> m_reply;
};

// Sentences the busy clients convert: readings of 20 to 40 kana.
const std::vector<std::u16string> &Sentences() {
  static const std::vector<std::u16string> s = {
      u"きょうはいいてんきなのでこうえんまでさんぽにいきました",
      u"あしたのかいぎはじゅうじからだいにかいぎしつでおこないます",
      u"しんかんせんのきっぷをよやくしてからホテルをさがしました",
      u"このほんはとてもおもしろかったのでともだちにもすすめたい",
      u"でんしゃがおくれているのでかいしゃにれんらくしておきます",
      u"らいしゅうのにちようびにかぞくでおんせんりょこうにいきます",
      u"せつめいしょをよんでもつかいかたがよくわかりませんでした",
      u"ゆうがたからあめがふるそうなのでかさをもっていってください",
  };
  return s;
}

// What is typed key by key: the first one to four kana of a few words.
const std::vector<std::u16string> &Keystrokes() {
  static const std::vector<std::u16string> k = {u"き",   u"きょ", u"きょう", u"か",   u"かい", u"かいぎ",
                                                u"で",   u"でん", u"でんわ", u"せ",   u"せつ", u"せつめ"};
  return k;
}

void BM_StartUp(benchmark::State &state, const std::string &program) {
  char tmpl[] = "/tmp/zvbench-home-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return state.SkipWithError("no folder");
  const std::string home = tmpl;
  std::vector<double> ms, cpu;
  double first = 0;
  for (auto _ : state) {
    for (int i = 0; i < 12; ++i) {
      Server server(program);
      const auto t0 = Clock::now();
      if (!server.Start(home)) return state.SkipWithError("the server does not start");
      Client c;
      if (!c.Open() || !c.Convert(Sentences()[0])) return state.SkipWithError("no conversion from a new server");
      const double took = Ms(Clock::now() - t0);
      if (i == 0) {
        first = took;
        continue;
      }
      ms.push_back(took);
      cpu.push_back(CpuMs(server.pid));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  state.counters["first_ever_ms"] = first;  // the user's files made
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p90_ms"] = Percentile(ms, 0.9);
  state.counters["server_cpu_p50_ms"] = Percentile(cpu, 0.5);  // the server's CPU time until then
}

// Busy clients in a process of their own (the server gives a process 32 contexts at most):
// each converts sentences back to back until `stop` reads end of file; then the sentences'
// times (double milliseconds) are written to `out` and the process ends. Returns its pid.
pid_t StartBusyClients(int busy, bool commit, const int stopPipe[2], const int outPipe[2]) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(stopPipe[1]);
  close(outPipe[0]);
  const int stop = stopPipe[0], out = outPipe[1];
  std::atomic<bool> done{false}, failed{false};
  std::vector<std::vector<double>> sentenceMs(static_cast<size_t>(busy));
  std::vector<std::thread> clients;
  for (int b = 0; b < busy; ++b)
    clients.emplace_back([&, b] {
      Client c;
      if (!c.Open()) {
        failed = true;
        return;
      }
      for (size_t i = size_t(b); !done; ++i) {
        const auto t0 = Clock::now();
        if (!c.Convert(Sentences()[i % Sentences().size()]) || (commit && !c.End())) {
          failed = true;
          return;
        }
        sentenceMs[size_t(b)].push_back(Ms(Clock::now() - t0));
      }
    });
  char byte;
  while (read(stop, &byte, 1) > 0) {
  }
  done = true;
  for (std::thread &t : clients) t.join();
  std::vector<double> all;
  for (auto &v : sentenceMs) all.insert(all.end(), v.begin(), v.end());
  const uint8_t *p = reinterpret_cast<const uint8_t *>(all.data());
  size_t left = failed ? 0 : all.size() * sizeof(double);
  while (left > 0) {
    const ssize_t n = write(out, p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  _exit(failed ? 1 : 0);
}

void KeystrokeRow(benchmark::State &state, const std::string &program, bool commit) {
  const int busy = int(state.range(0));
  Server server(program);
  Client keys;
  if (!server.Start() || !keys.Open()) return state.SkipWithError("no engine server");
  int stopPipe[2], outPipe[2];
  if (pipe(stopPipe) != 0) return state.SkipWithError("no pipe");
  if (pipe(outPipe) != 0) return state.SkipWithError("no pipe");
  const pid_t others = busy ? StartBusyClients(busy, commit, stopPipe, outPipe) : -1;
  close(stopPipe[0]);
  close(outPipe[1]);
  bool failed = false;
  std::vector<double> ms;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 200 : 0));  // the others at work
    auto next = Clock::now();
    for (int i = 0; i < 2000 && !failed; ++i) {
      next += std::chrono::milliseconds(2);
      const auto t0 = Clock::now();
      if (!keys.Convert(Keystrokes()[size_t(i) % Keystrokes().size()])) failed = true;
      ms.push_back(Ms(Clock::now() - t0));
      std::this_thread::sleep_until(next);
    }
  }
  close(stopPipe[1]);
  std::vector<double> all;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (ssize_t n; (n = read(outPipe[0], buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  close(outPipe[0]);
  int status = 0;
  if (others > 0 && (waitpid(others, &status, 0) != others || !WIFEXITED(status) || WEXITSTATUS(status) != 0))
    failed = true;
  if (failed) return state.SkipWithError("a conversion failed");
  all.resize(bytes.size() / sizeof(double));
  std::memcpy(all.data(), bytes.data(), all.size() * sizeof(double));
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  if (!all.empty()) {
    state.counters["sentence_p50_ms"] = Percentile(all, 0.5);
    state.counters["sentence_p99_ms"] = Percentile(all, 0.99);
  }
}
void BM_Keystroke(benchmark::State &state, const std::string &program) { KeystrokeRow(state, program, false); }
void BM_KeystrokeBesideCommits(benchmark::State &state, const std::string &program) {
  KeystrokeRow(state, program, true);
}

void BM_Throughput(benchmark::State &state, const std::string &program) {
  const int clients = int(state.range(0));
  Server server(program);
  if (!server.Start()) return state.SkipWithError("no engine server");
  {
    Client first;  // the server is up before the clock starts
    if (!first.Open()) return state.SkipWithError("no engine server");
  }
  std::atomic<bool> go{false}, stop{false}, failed{false};
  std::atomic<int> ready{0};
  std::vector<std::vector<double>> ms(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int b = 0; b < clients; ++b)
    threads.emplace_back([&, b] {
      Client c;
      const bool opened = c.Open();
      if (!opened) failed = true;
      ++ready;
      while (!go) std::this_thread::yield();
      for (size_t i = size_t(b); opened && !stop; ++i) {
        const auto t0 = Clock::now();
        if (!c.Convert(Sentences()[i % Sentences().size()])) {
          failed = true;
          return;
        }
        ms[size_t(b)].push_back(Ms(Clock::now() - t0));
      }
    });
  double seconds = 0;
  for (auto _ : state) {
    while (ready < clients) std::this_thread::yield();
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    for (std::thread &t : threads) t.join();
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  if (failed) return state.SkipWithError("a conversion failed");
  std::vector<double> all;
  for (auto &v : ms) all.insert(all.end(), v.begin(), v.end());
  state.counters["sentences_per_s"] = double(all.size()) / seconds;
  state.counters["sentence_p99_ms"] = Percentile(all, 0.99);
}

// The engine in this process on the build's data, as zv-convert opens it.
class InProcess {
 public:
  InProcess() {
    const std::string data = std::filesystem::path(ZV_QEL2SERVER_PATH).parent_path().string() + "/../share/zorivane2";
    if (QELInit() != QS_Success || QELLoadGramDictionary((data + "/grammar.gdic").c_str()) != QS_Success) return;
    QELLoadBunyaDictionary((data + "/bunya.dic").c_str());
    m_ctx = QELCreateContext();
    if (m_ctx && QELMountDictionary(m_ctx, (data + "/main.dic").c_str()) != QS_Success) {
      QELDestroyContext(m_ctx);
      m_ctx = nullptr;
    }
  }
  ~InProcess() {
    if (m_ctx) QELDestroyContext(m_ctx);
    QELFinish();
  }
  InProcess(const InProcess &) = delete;
  InProcess &operator=(const InProcess &) = delete;
  bool Ok() const { return m_ctx != nullptr; }
  bool Convert(const std::u16string &reading) {
    uint16_t count = 0;
    return QELTextConversionW(m_ctx, 1, reinterpret_cast<const QELUniChar *>(reading.c_str()), m_notation, 2048,
                              m_clauses, sizeof m_clauses, &count) == QS_Success;
  }

 private:
  QELContext m_ctx = nullptr;
  QELUniChar m_notation[2048];
  uint8_t m_clauses[512];
};

// Both in-process yardsticks under one engine (the engine is one per process): the server's
// own set-up made here, in a folder of its own with no port (its grammar and field
// dictionaries, its user's dictionaries and properties: what a user gets), a context of
// its making converted through the engine's call as its handler makes it ("settings"),
// and beside it a context of the engine's defaults on the main dictionary alone, as
// zv-convert opens it ("plain"). Made once and kept: the user's preferences are read once
// a process.
class Yardsticks {
 public:
  static Yardsticks &Shared() {
    static Yardsticks y;
    return y;
  }
  bool Ok() const { return m_settings != nullptr && m_plain != nullptr; }
  bool ConvertSettings(const std::u16string &reading) { return Convert(m_settings->context(), reading); }
  bool ConvertPlain(const std::u16string &reading) { return Convert(m_plain, reading); }

 private:
  Yardsticks() {
    char tmpl[] = "/tmp/zvbench-inproc-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    m_home = tmpl;
    // The child servers started later set these again for themselves.
    setenv("ZORIVANE2_HOME", m_home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_home.c_str(), 1);
    ZvRunLoop::main();
    m_server = std::make_unique<qel2server::QELServer>(qel2server::QELEngineCallsDefault(),
                                                       qel2server::QELServerPaths::defaults());
    m_server->applicationDidFinishLaunching();
    m_settings = m_server->createContext();
    const std::string data = std::filesystem::path(ZV_QEL2SERVER_PATH).parent_path().string() + "/../share/zorivane2";
    m_plain = QELCreateContext();
    if (m_plain && QELMountDictionary(m_plain, (data + "/main.dic").c_str()) != QS_Success) {
      QELDestroyContext(m_plain);
      m_plain = nullptr;
    }
  }
  ~Yardsticks() {
    setenv("ZORIVANE2_HOME", m_home.c_str(), 1);  // a child server's since
    setenv("XDG_RUNTIME_DIR", m_home.c_str(), 1);
    if (m_plain) QELDestroyContext(m_plain);
    if (m_server) m_server->applicationWillTerminate();
    m_server.reset();
    std::error_code ec;
    if (!m_home.empty()) std::filesystem::remove_all(m_home, ec);
  }
  bool Convert(::QELContext ctx, const std::u16string &reading) {
    uint16_t count = 0;
    return ctx && QELTextConversionW(ctx, 1, reinterpret_cast<const QELUniChar *>(reading.c_str()), m_notation, 2048,
                                     m_clauses, sizeof m_clauses, &count) == QS_Success;
  }
  std::string m_home;
  std::unique_ptr<qel2server::QELServer> m_server;
  qel2server::QELContext *m_settings = nullptr;
  ::QELContext m_plain = nullptr;
  QELUniChar m_notation[2048];
  uint8_t m_clauses[512];
};

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void BM_CpuPerSentence(benchmark::State &state, const std::string &program) {
  constexpr int kPerRound = 64, kRounds = 21;
  const int clients = int(state.range(0));
  Yardsticks &local = Yardsticks::Shared();
  if (!local.Ok()) return state.SkipWithError("no engine in process");
  Server server(program);
  if (!server.Start()) return state.SkipWithError("no engine server");
  std::vector<Client> c(static_cast<size_t>(clients));
  for (Client &one : c)
    if (!one.Open()) return state.SkipWithError("no engine server");
  std::vector<double> ours, settings, plain, toSettings, toPlain;
  bool failed = false;
  // Each client its share of the round's sentences, all at once.
  auto serverRound = [&] {
    const double t0 = CpuMs(server.pid);
    std::vector<std::thread> threads;
    for (int b = 0; b < clients; ++b)
      threads.emplace_back([&, b] {
        for (int i = b; i < kPerRound; i += clients)
          if (!c[size_t(b)].Convert(Sentences()[size_t(i) % Sentences().size()])) failed = true;
      });
    for (std::thread &t : threads) t.join();
    return (CpuMs(server.pid) - t0) / kPerRound;
  };
  auto localRound = [&](bool withSettings) {
    const double t0 = ThreadCpuMs();
    for (int i = 0; i < kPerRound; ++i) {
      const std::u16string &s = Sentences()[size_t(i) % Sentences().size()];
      if (!(withSettings ? local.ConvertSettings(s) : local.ConvertPlain(s))) failed = true;
    }
    return (ThreadCpuMs() - t0) / kPerRound;
  };
  for (auto _ : state) {
    for (int round = -1; round < kRounds && !failed; ++round) {
      // The three sides in a turning order.
      double x = 0, y = 0, z = 0;
      for (int k = 0; k < 3; ++k) {
        switch ((k + round + 3) % 3) {
          case 0: x = serverRound(); break;
          case 1: y = localRound(true); break;
          default: z = localRound(false); break;
        }
      }
      if (round < 0) continue;  // warm-up
      ours.push_back(x);
      settings.push_back(y);
      plain.push_back(z);
      toSettings.push_back(x / y);
      toPlain.push_back(x / z);
    }
  }
  if (failed) return state.SkipWithError("a conversion failed");
  state.counters["server_cpu_ms"] = Percentile(ours, 0.5);
  state.counters["settings_cpu_ms"] = Percentile(settings, 0.5);
  state.counters["plain_cpu_ms"] = Percentile(plain, 0.5);
  state.counters["ratio_settings"] = Percentile(toSettings, 0.5);
  state.counters["ratio_plain"] = Percentile(toPlain, 0.5);
}

void BM_Memory(benchmark::State &state, const std::string &program) {
  constexpr int kClients = 4;
  Server server(program);
  if (!server.Start()) return state.SkipWithError("no engine server");
  std::vector<double> rss, anon;  // at the start, after 1,000 and after 10,000 conversions
  auto measure = [&] {
    rss.push_back(RssKb(server.pid));
    anon.push_back(RssKb(server.pid, "RssAnon"));
  };
  for (auto _ : state) {
    std::vector<Client> clients(kClients);
    for (Client &c : clients)
      if (!c.Open() || !c.Convert(Sentences()[0])) return state.SkipWithError("no conversion");
    measure();
    std::atomic<bool> failed{false};
    int done = kClients;
    for (int until : {1000, 10000}) {
      const int each = (until - done) / kClients;
      std::vector<std::thread> threads;
      for (int b = 0; b < kClients; ++b)
        threads.emplace_back([&, b] {
          for (int j = 0; j < each && !failed; ++j) {
            const size_t k = size_t(b * 7 + j);
            const bool ok = j % 2 ? clients[size_t(b)].Convert(Keystrokes()[k % Keystrokes().size()])
                                  : clients[size_t(b)].Convert(Sentences()[k % Sentences().size()]) &&
                                        clients[size_t(b)].End();
            if (!ok) failed = true;
          }
        });
      for (std::thread &t : threads) t.join();
      done += each * kClients;
      measure();
    }
    if (failed) return state.SkipWithError("a conversion failed");
  }
  const char *at[] = {"start", "1000", "10000"};
  for (size_t i = 0; i < rss.size() && i < 3; ++i) {
    state.counters[std::string("rss_") + at[i] + "_kb"] = rss[i];
    state.counters[std::string("anon_") + at[i] + "_kb"] = anon[i];
  }
}

void BM_Learning(benchmark::State &state, const std::string &program) {
  Server server(program);
  Client c;
  if (!server.Start() || !c.Open()) return state.SkipWithError("no engine server");
  std::vector<double> convert, learn;
  for (auto _ : state) {
    for (size_t i = 0; i < 200; ++i) {
      const auto t0 = Clock::now();
      if (!c.Convert(Sentences()[i % Sentences().size()])) return state.SkipWithError("a conversion failed");
      const auto t1 = Clock::now();
      if (!c.End()) return state.SkipWithError("an end of conversion failed");
      convert.push_back(Ms(t1 - t0));
      learn.push_back(Ms(Clock::now() - t1));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  state.counters["convert_p50_ms"] = Percentile(convert, 0.5);
  state.counters["convert_p99_ms"] = Percentile(convert, 0.99);
  state.counters["learn_p50_ms"] = Percentile(learn, 0.5);
  state.counters["learn_p99_ms"] = Percentile(learn, 0.99);
}

// The server rows for a program, under a prefix.
void RegisterServerRows(const std::string &prefix, const std::string &program) {
  benchmark::RegisterBenchmark((prefix + "BM_StartUp").c_str(), BM_StartUp, program)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "BM_Keystroke").c_str(), BM_Keystroke, program)
      ->Arg(0)
      ->Arg(1)
      ->Arg(7)
      ->Arg(8)
      ->Arg(32)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "BM_KeystrokeBesideCommits").c_str(), BM_KeystrokeBesideCommits, program)
      ->Arg(8)
      ->Arg(32)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "BM_Throughput").c_str(), BM_Throughput, program)
      ->Arg(1)
      ->Arg(4)
      ->Arg(16)
      ->Arg(32)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "BM_CpuPerSentence").c_str(), BM_CpuPerSentence, program)
      ->Arg(1)
      ->Arg(8)
      ->Arg(32)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "BM_Memory").c_str(), BM_Memory, program)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((prefix + "BM_Learning").c_str(), BM_Learning, program)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

const bool gRegistered = [] {
  if (const char *before = std::getenv("ZV_BENCH_BEFORE"); before != nullptr && *before != 0)
    RegisterServerRows("before/", before);
  RegisterServerRows("", ZV_QEL2SERVER_PATH);
  return true;
}();

void BM_BareEcho(benchmark::State &state) {
  char tmpl[] = "/tmp/zvbench-echo-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return state.SkipWithError("no folder");
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  int listener = ZvIpcListen(kEchoName);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = ZvIpcAccept(listener);
      if (fd < 0) continue;
      std::vector<uint8_t> body, reply(812, 0);
      uint32_t id = 0;
      while (ZvIpcReceiveFrame(fd, &id, &body, 1000)) ZvIpcSendFrame(fd, id, reply.data(), reply.size(), 1000);
      close(fd);
    }
  });
  int fd = listener >= 0 ? ZvIpcConnect(kEchoName, 1000) : -1;
  std::vector<uint8_t> request(420, 0), reply;
  uint32_t id = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 2000 && fd >= 0; ++i) {
      const auto t0 = Clock::now();
      ZvIpcSendFrame(fd, kQELRPCMsgIdParam, request.data(), request.size(), 1000);
      ZvIpcReceiveFrame(fd, &id, &reply, 1000);
      ms.push_back(Ms(Clock::now() - t0));
    }
  }
  if (fd >= 0) close(fd);
  stop = true;
  echo.join();
  if (listener >= 0) ZvIpcCloseListener(listener, kEchoName);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  if (ms.empty()) return state.SkipWithError("no echo");
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
}
BENCHMARK(BM_BareEcho)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

__attribute__((noinline)) void CountedLocal(InProcess *local, size_t k) {
  for (size_t i = 0; i < k; ++i) local->Convert(Sentences()[i % Sentences().size()]);
}

__attribute__((noinline)) bool CountedSettings(Yardsticks *local, size_t k) {
  bool ok = true;
  for (size_t i = 0; i < k; ++i) ok = local->ConvertSettings(Sentences()[i % Sentences().size()]) && ok;
  return ok;
}

// Encoded requests handed to the server's handler.
__attribute__((noinline)) bool CountedCore(qel2server::QELRPCServer *rpc, QELRPCContextRef context, size_t k) {
  bool ok = true;
  for (size_t i = 0; i < k; ++i) {
    qelproto::TextConversionRequest request;
    request.context = context;
    request.mode = 1;
    qelproto::SetText(request.reading, reinterpret_cast<const uint16_t *>(Sentences()[i % Sentences().size()].c_str()));
    const std::vector<uint8_t> bytes = qelproto::Encode(request);
    std::optional<std::vector<uint8_t>> reply = rpc->handleMessage(kQELRPCMsgIdParam, bytes.data(), bytes.size());
    ok = ok && reply.has_value();
  }
  return ok;
}

int CountCore(size_t k) {
  char tmpl[] = "/tmp/zvbench-core-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  setenv("ZORIVANE2_HOME", tmpl, 1);
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  ZvRunLoop::main();
  int status = 1;
  {
    qel2server::QELServer server(qel2server::QELEngineCallsDefault(), qel2server::QELServerPaths::defaults());
    server.applicationDidFinishLaunching();
    const std::vector<uint8_t> create = qelproto::Encode(qelproto::CreateContextRequest{});
    std::optional<std::vector<uint8_t>> reply =
        server.rpcServer()->handleMessage(kQELRPCMsgIdParam, create.data(), create.size(), getpid(), 1);
    qelproto::CreateContextReply created;
    if (reply && qelproto::Decode(ZvBytes(reply->data(), reply->size()), &created) == qelproto::Decoded::Ok &&
        created.context != 0 && CountedCore(server.rpcServer(), created.context, k))
      status = 0;
    server.applicationWillTerminate();
  }
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return status;
}

// One line a reading on stdin: the server's answer (status, text, clause bytes) on stdout.
int Answers(const char *program) {
  Server server(program);
  Client c;
  if (!server.Start() || !c.Open()) return 1;
  std::string in, out;
  while (std::getline(std::cin, in)) {
    std::u16string reading;
    if (!ZvUTF16Checked(in, &reading) || reading.empty() || reading.size() >= qelproto::kReadingUnits) {
      std::printf("-\n");
      continue;
    }
    if (!c.Answer(reading, &out)) return 1;
    std::printf("%s\n", out.c_str());
  }
  return 0;
}

int Count(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[2], "core") == 0) return CountCore(std::strtoul(argv[3], nullptr, 10));
  if (argc == 4 && std::strcmp(argv[2], "settings") == 0) {
    Yardsticks &local = Yardsticks::Shared();
    return local.Ok() && CountedSettings(&local, std::strtoul(argv[3], nullptr, 10)) ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[2], "local") == 0) {
    InProcess local;
    if (!local.Ok()) return 1;
    CountedLocal(&local, std::strtoul(argv[3], nullptr, 10));
    return 0;
  }
  if (argc != 6 || std::strcmp(argv[2], "server") != 0) return 2;
  const int clients = std::atoi(argv[4]);
  const size_t k = std::strtoul(argv[5], nullptr, 10);
  Server server(argv[3]);
  if (!server.Start()) return 1;
  std::vector<Client> c(static_cast<size_t>(std::max(clients, 0)));
  for (Client &one : c)
    if (!one.Open(120000)) return 1;
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (size_t b = 0; b < c.size(); ++b)
    threads.emplace_back([&, b] {
      for (size_t i = 0; i < k; ++i)
        if (!c[b].Convert(Sentences()[(b + i) % Sentences().size()])) failed = true;
    });
  for (std::thread &t : threads) t.join();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--count") == 0) return Count(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--answers") == 0) return Answers(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
