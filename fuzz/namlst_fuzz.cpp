// Coverage-guided fuzz target (libFuzzer) over the whole run: the input is the object file. Each
// input goes through NamlstMain exactly as the built program runs it (record walk, handlers, tree,
// listing, termination chain); only HostExit is replaced, by a jump back here, and the standard
// handles' writes are sent to in-memory files (see below). The run's state is put back with the
// harness seams (DriverReset, RunReset, HeapReset) before the next input.
//
// Besides "no crash" (AddressSanitizer, UndefinedBehaviorSanitizer), every run is checked against
// an independent model of the program that walks the same bytes. It is written apart from the
// tests' model (tests/expect.h) on purpose, and shares no code with it or with the program, so a
// mistake in one is caught by the other. The exit status must be the model's, and what the user is
// left with must be exactly what the model says:
//   0    standard output is the listing: the three header lines, then per kind present its
//        marker line in the order THEADR, LNAMES, EXTDEF, PUBDEF and its names sorted with a-z
//        folded to A-Z (other bytes by value, a prefix first), each name once apart from case
//        (the form met first), every line ended by CR LF; standard error is empty;
//   1    standard output is empty, standard error the "is not an object file" line;
//   201  standard output is exactly "Record size too large to process" CR LF.
// One input in eight (chosen by a hash of its bytes, so a finding replays) runs with the heap
// capped at a few KiB, to drive the exhaustion path: there the status may also be 203 with the
// default report alone on standard output; a run that ends with another status must still be
// exactly the model's, since a name that finds no room ends the run. Any difference is a finding:
// abort().
//
// The program's standard output and error go to in-memory files through stand-ins for the host's
// write and device calls; descriptors 1 and 2 stay the process's own throughout. So whatever tells
// of a finding (a sanitizer's report, libFuzzer's lines about a crash, a timeout or running out of
// memory and the file it wrote the input to, and the checks here) reaches the real standard error,
// in CI's log and when an input is replayed, whenever in the run it comes.
//
// NAMLST_FUZZ_PLANT=KIND in the environment plants a finding of that kind in every run, at the
// program's first write: overflow (a heap buffer overflow), undefined (a signed overflow), abort,
// timeout (a run that never ends) or oom (an allocation of 3 GiB). fuzz/reports_test.sh plants each
// and checks that its report reaches standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/harness.h"
#include "driver/main_flow.h"

namespace {

// ---- The model ---------------------------------------------------------------------------------

constexpr int kBody = 8192;
const char* const kMarkers[4] = {"%THEADR%", "%LNAMES%", "%EXTDEF%", "%PUBDEF%"};

unsigned char Fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

std::string FoldAll(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return r;
}

struct Model {
  int status = 0;
  // Per kind: folded name -> the form met first.
  std::map<std::string, std::string> names[4];
};

struct OutOfRange {};

// The record buffer as the program keeps it: one body of 8192 bytes, whose bytes past the current
// record keep what earlier, longer records left.
struct Walker {
  uint8_t body[kBody] = {};
  int bodyLen = 0;
  Model* m = nullptr;

  uint8_t At(int pos) const {
    if (pos < 0 || pos >= kBody) throw OutOfRange{};
    return body[pos];
  }
  std::string Name(int& pos) const {
    int n = At(pos);
    int from = pos + 1;
    int take = from + n <= kBody ? n : kBody - from;
    pos += n + 1;
    return std::string(reinterpret_cast<const char*>(body) + from, static_cast<size_t>(take));
  }
  void Index(int& pos) const {
    uint8_t b = At(pos++);
    if (b >= 0x80) At(pos++);
  }
  int IndexValue(int& pos) const {
    uint8_t b = At(pos++);
    if (b < 0x80) return b;
    uint8_t lo = At(pos++);
    return (b & 0x7F) << 8 | lo;
  }
  void Word(int& pos) const {
    At(pos);
    At(pos + 1);
    pos += 2;
  }
  void Add(const std::string& name, int kind) {
    if (name.empty()) return;
    m->names[kind].emplace(FoldAll(name), name);  // keeps the first
  }

  void Handle(uint8_t type) {
    int pos = 0;
    switch (type) {
      case 0x80:
        Add(Name(pos), 0);
        break;
      case 0x96:
        while (pos < bodyLen) Add(Name(pos), 1);
        break;
      case 0x8C:
        while (pos < bodyLen) {
          Add(Name(pos), 2);
          Index(pos);
        }
        break;
      case 0x90: {
        int group = IndexValue(pos);
        int segment = IndexValue(pos);
        if (group == 0 && segment == 0) Word(pos);
        while (pos < bodyLen) {
          Add(Name(pos), 3);
          Word(pos);
          Index(pos);
        }
        break;
      }
      default:
        break;
    }
  }
};

Model RunModel(const uint8_t* data, size_t size) {
  Model m;
  static Walker w;  // 8 KiB: kept off the stack
  std::memset(w.body, 0, sizeof w.body);
  w.m = &m;
  size_t at = 0;
  while (at < size) {
    if (size - at < 3) return m.status = 1, m;
    uint8_t type = data[at];
    unsigned length = data[at + 1] | data[at + 2] << 8;
    at += 3;
    unsigned body = (length - 1) & 0xFFFF;
    if (body > kBody || size - at < body + 1) return m.status = 1, m;
    std::memcpy(w.body, data + at, body);
    w.bodyLen = static_cast<int>(body);
    at += body + 1;
    try {
      w.Handle(type);
    } catch (OutOfRange&) {
      m.status = 201;
      return m;
    }
  }
  return m;
}

std::string Entry(const std::string& name) {
  std::string padded = name;
  if (padded.size() < 25) padded.append(25 - padded.size(), ' ');
  return "  " + padded + " | " + name + "\r\n";
}

std::string Header(const std::string& fileName) {
  return ";\r\n;                   Symbol Listing for " + fileName + "\r\n;\r\n";
}

std::string ExpectedListing(const Model& m, const std::string& fileName) {
  std::string out = Header(fileName);
  for (int k = 0; k < 4; ++k) {
    if (m.names[k].empty()) continue;
    out += kMarkers[k];
    out += "\r\n";
    // The map's order is the folded bytes' order, which is the lister's.
    for (const auto& [folded, name] : m.names[k]) out += Entry(name);
  }
  return out;
}

bool IsRuntimeError203(const std::string& s) {
  static const char head[] = "Runtime error 203 at ";
  if (s.size() != sizeof head - 1 + 9 + 3 || s.compare(0, sizeof head - 1, head) != 0) return false;
  for (size_t i = sizeof head - 1; i < sizeof head - 1 + 9; ++i) {
    bool colon = i == sizeof head - 1 + 4;
    if (colon ? s[i] != ':'
              : !std::isxdigit(static_cast<unsigned char>(s[i])) ||
                    std::islower(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return s.compare(s.size() - 3, 3, ".\r\n") == 0;
}

// ---- The harness -------------------------------------------------------------------------------

std::jmp_buf g_back;
int g_status = -1;

[[noreturn]] void BackToHarness(int status) {
  g_status = status;
  std::longjmp(g_back, 1);
}

int g_inFd = -1;   // the object file, kept open for rewriting
int g_outFd = -1;  // captures standard output
int g_errFd = -1;  // captures standard error
std::string g_inPath;
std::string g_listedName;  // the name as the listing's header shows it

// ---- The program's standard handles, and the findings planted on purpose ------------------------

HostCallTable g_host;  // the host's own calls

enum Plant { kNoPlant, kOverflow, kUndefined, kAbort, kTimeout, kOom };
Plant g_plant = kNoPlant;
volatile char* volatile g_planted = nullptr;  // kept, so that no plant is optimised away
volatile int g_intMax = INT_MAX;

Plant PlantNamed(const char* name) {
  static const struct {
    const char* name;
    Plant plant;
  } kPlants[] = {{"overflow", kOverflow},
                 {"undefined", kUndefined},
                 {"abort", kAbort},
                 {"timeout", kTimeout},
                 {"oom", kOom}};
  if (name == nullptr || *name == '\0') return kNoPlant;
  for (const auto& p : kPlants) {
    if (std::strcmp(name, p.name) == 0) return p.plant;
  }
  std::fprintf(stderr, "namlst_fuzz: NAMLST_FUZZ_PLANT=%s names no finding\n", name);
  std::exit(2);
}

void PlantFinding() {
  switch (g_plant) {
    case kNoPlant:
      return;
    case kOverflow:
      g_planted = static_cast<char*>(std::malloc(16));
      g_planted[16] = 1;
      break;
    case kUndefined: {
      int n = g_intMax;
      g_intMax = n + 1;
      break;
    }
    case kAbort:
      std::abort();
    case kTimeout:
      for (;;) sleep(1);
    case kOom:
      g_planted = static_cast<char*>(std::malloc(size_t{3} << 30));
      break;
  }
}

// The program's handles 1 and 2 are the in-memory files.
int Captured(int handle) {
  return handle == 1 ? g_outFd : handle == 2 ? g_errFd : handle;
}

int CapturedWrite(int handle, const void* src, size_t count, size_t& done) {
  PlantFinding();
  return g_host.Write(Captured(handle), src, count, done);
}

bool CapturedIsDevice(int handle) {
  return g_host.IsDevice(Captured(handle));
}

std::string Drain(int fd) {
  std::string s;
  off_t end = lseek(fd, 0, SEEK_END);
  s.resize(static_cast<size_t>(end));
  if (end > 0 && pread(fd, s.data(), s.size(), 0) != end) std::abort();
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return s;
}

void Finding(const char* what, int status, const std::string& out, const std::string& err) {
  std::fprintf(stderr,
               "namlst_fuzz: %s (status %d)\n--- stdout (%zu bytes):\n%.*s\n--- stderr:\n%s\n",
               what, status, out.size(), static_cast<int>(std::min<size_t>(out.size(), 4000)),
               out.c_str(), err.c_str());
  std::abort();
}

uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/dev/shm/namlst-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::strcpy(dir, "/tmp/namlst-fuzz-XXXXXX");
    if (mkdtemp(dir) == nullptr) std::abort();
  }
  g_inPath = std::string(dir) + "/in.obj";
  g_inFd = open(g_inPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  g_outFd = memfd_create("namlst-stdout", 0);
  g_errFd = memfd_create("namlst-stderr", 0);
  if (g_inFd < 0 || g_outFd < 0 || g_errFd < 0) std::abort();
  // The program upper-cases its argument and finds each component without regard to case.
  g_listedName = FoldAll(g_inPath);
  HostExit = BackToHarness;
  g_host = HostCalls;
  HostCalls.Write = CapturedWrite;
  HostCalls.IsDevice = CapturedIsDevice;
  g_plant = PlantNamed(std::getenv("NAMLST_FUZZ_PLANT"));
  std::atexit([] {
    unlink(g_inPath.c_str());
    rmdir(g_inPath.substr(0, g_inPath.rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ftruncate(g_inFd, 0) != 0 ||
      (size > 0 && pwrite(g_inFd, data, size, 0) != static_cast<ssize_t>(size))) {
    std::abort();
  }
  uint64_t h = Hash(data, size);
  bool capped = (h & 7) == 0;

  // A fresh run, as a new process would start it.
  DriverReset();
  RunReset();
  HeapReset();
  if (capped) SetHeapLimit(64 + (h >> 3) % 8192);

  struct sigaction savedInt;
  sigaction(SIGINT, nullptr, &savedInt);

  static std::string arg;
  arg = g_inPath;
  static char name0[] = "namlst";
  static char* argv[3];
  argv[0] = name0;
  argv[1] = arg.data();
  argv[2] = nullptr;
  g_status = -1;
  if (setjmp(g_back) == 0) NamlstMain(2, argv);

  sigaction(SIGINT, &savedInt, nullptr);
  const int status = g_status;
  std::string out = Drain(g_outFd);
  std::string err = Drain(g_errFd);

  Model m = RunModel(data, size);
  if (capped && status == 203) {
    if (!IsRuntimeError203(out) || !err.empty())
      Finding("heap exhausted: wrong report", status, out, err);
    return 0;
  }
  if (status != m.status) {
    std::fprintf(stderr, "namlst_fuzz: the model expects status %d\n", m.status);
    Finding("wrong status", status, out, err);
  }
  switch (status) {
    case 0:
      if (!err.empty()) Finding("listing with a message on standard error", status, out, err);
      if (std::string want = ExpectedListing(m, g_listedName); out != want) {
        std::fprintf(stderr, "--- expected (%zu bytes):\n%s\n", want.size(), want.c_str());
        Finding(capped ? "wrong listing on a capped heap" : "wrong listing", status, out, err);
      }
      break;
    case 1:
      if (!out.empty() || err != "NAMLST: '" + g_listedName + "' is not an object file\r\n") {
        Finding("not an object file: wrong output", status, out, err);
      }
      break;
    case 201:
      if (out != "Record size too large to process\r\n" || !err.empty()) {
        Finding("record too large: wrong output", status, out, err);
      }
      break;
    default:
      Finding("unexpected status", status, out, err);
  }
  return 0;
}
