// The POSIX host's pieces of a run, which host/host_sequence.h puts in
// order: its files as DOS drives, its command line and environment, its
// terminal as the PC's screen and keyboard in the locale's character set,
// the signals that end a run, and how our lines reach the operator.
#include <fcntl.h>
#include <iconv.h>
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#include <langinfo.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/area_child-posix.h"
#include "host/host_main.h"
#include "host/host_sequence.h"
#include "host/many_areas.h"
#include "host/options.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/dos_system.h"
#include "platform/ending_signals-posix.h"
#include "platform/glyph_encoding.h"
#include "platform/host_dos_system.h"
#include "platform/host_files-posix.h"
#include "platform/host_settings.h"
#include "platform/host_system-posix.h"
#include "platform/pc_video.h"
#include "platform/screen_renderer.h"
#include "platform/terminal-posix.h"
#include "platform/terminal_type-posix.h"
#include "platform/watched_files.h"
#include "platform/write_all-posix.h"
#include "services/operator_notes.h"
#include "updater/failure_cause.h"

extern char** environ;

namespace morval {

namespace {

namespace fs = std::filesystem;

// The process's environment, as the host holds it.
using Environment = std::vector<std::string>;

Environment hostEnvironment() {
  std::vector<std::string> strings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    strings.emplace_back(*entry);
  return strings;
}

std::string setting(const Environment& environment, std::string_view name) {
  return environmentValue(environment, name).value_or("");
}

// MORVAL_VIDEO chooses the display; a value it cannot take (warned of with
// the other settings) leaves the usual VGA.
VideoSetting videoSetting(const Environment& environment) {
  return parseVideoSetting(setting(environment, "MORVAL_VIDEO")).value_or(VideoSetting{});
}

// The names in a directory that DOS reads as the given one (the same
// letters in any case), in byte order.
std::vector<std::string> namesAlikeToDos(const fs::path& directory, const std::string& name) {
  std::vector<std::string> alike;
  std::string dosName = upperDosName(name);
  std::error_code error;
  fs::directory_iterator listing(directory, error);
  for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
    std::string other = listing->path().filename().string();
    if (matchDosName(dosName, other) == NameMatch::sameLetters) alike.push_back(other);
  }
  std::sort(alike.begin(), alike.end());
  return alike;
}

// Where a directory on the way to the area, or the list in it, has a name
// beside it that DOS reads as the same name (/srv/bbs/FILES and
// /srv/bbs/files), the run took the one on the way (the list's exact name,
// else the first in byte order); the other spelling is said, since a DOS
// board may mean it.
void warnOfOtherSpellings() {
  std::error_code error;
  fs::path here = fs::current_path(error);
  if (error) return;
  fs::path way = here.root_path();
  std::vector<std::pair<fs::path, std::string>> taken;  // a directory and the name taken in it
  for (const fs::path& part : here.relative_path()) {
    taken.emplace_back(way, part.string());
    way /= part;
  }
  // The names alike to the list's are the names alike to the one taken,
  // so the area is listed once.
  std::vector<std::string> lists = namesAlikeToDos(here, "ZKFILES.BBS");
  bool exact = std::find(lists.begin(), lists.end(), "ZKFILES.BBS") != lists.end();
  if (!lists.empty()) taken.emplace_back(here, exact ? "ZKFILES.BBS" : lists.front());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto& [directory, name] = taken[i];
    bool theList = !lists.empty() && i + 1 == taken.size();
    for (const std::string& other : theList ? lists : namesAlikeToDos(directory, name)) {
      if (other == name) continue;
      warnOperator((directory / other).string() + " is the same name to DOS as " +
                   (directory / name).string() + ", which this run used");
      break;
    }
  }
}

// NO_COLOR set to anything but nothing asks for a screen without colour.
bool noColour(const Environment& environment) { return !setting(environment, "NO_COLOR").empty(); }

// ---- Character sets

bool isUtf8(std::string codeset) {
  for (char& c : codeset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return codeset == "utf-8" || codeset == "utf8";
}

// One glyph at a time through iconv; a glyph the set lacks is nothing.
GlyphEncoding::Converter iconvConverter(const std::string& codeset) {
  iconv_t shared = iconv_open(codeset.c_str(), "UTF-8");
  if (shared == reinterpret_cast<iconv_t>(-1)) {
    return [](std::string_view utf8) -> std::optional<std::string> {
      if (utf8.size() == 1) return std::string(utf8);
      return std::nullopt;
    };
  }
  auto handle = std::shared_ptr<void>(shared, [](void* cd) { iconv_close(cd); });
  return [handle](std::string_view utf8) -> std::optional<std::string> {
    std::string in(utf8);
    char out[16];
    char* inAt = in.data();
    char* outAt = out;
    std::size_t inLeft = in.size();
    std::size_t outLeft = sizeof out;
    iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle.get(), &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0)
      return std::nullopt;
    return std::string(out, static_cast<std::size_t>(outAt - out));
  };
}

struct LocaleCharset {
  bool utf8 = true;
  GlyphEncoding glyphs = GlyphEncoding::utf8();
  GlyphEncoding::Converter converter;
};

LocaleCharset localeCharset() {
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  LocaleCharset charset;
  if (isUtf8(codeset)) return charset;
  charset.utf8 = false;
  charset.converter = iconvConverter(codeset);
  charset.glyphs = GlyphEncoding::converted(charset.converter);
  return charset;
}

// The operator's lines are UTF-8; a terminal of another set gets them in
// its own, with "?" for what it lacks.
std::string forLocale(const std::string& utf8, const LocaleCharset& charset) {
  if (charset.utf8) return utf8;
  std::optional<std::u32string> decoded = decodeUtf8(utf8);
  if (!decoded) return utf8;
  std::string out;
  for (char32_t c : *decoded) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    std::optional<std::uint8_t> byte = unicodeToCp437(c);
    out += byte ? charset.glyphs.text(std::string(1, static_cast<char>(*byte))) : "?";
  }
  return out;
}

// Standard output: a terminal's own set when it is one; redirected, code
// page 437 bytes as DOS wrote them, or UTF-8 when MORVAL_CHARSET says so.
GlyphEncoding standardOutputEncoding(const Environment& environment, const LocaleCharset& locale) {
  if (isatty(1)) return locale.glyphs;
  if (parseOutputCharset(setting(environment, "MORVAL_CHARSET")) == OutputCharset::utf8)
    return GlyphEncoding::utf8();
  return GlyphEncoding::cp437Bytes();
}

// ---- Host names of DOS paths

#ifdef FS_IOC_GETFLAGS
// The inode flags of a file or directory (as lsattr shows them); 0 where
// it cannot be opened or has none.
int inodeFlagsOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  ::close(fd);
  return flags;
}

// The flags that refuse even root, on the file or on its directory, in the
// order they are told.
struct AttributeCause {
  bool ofDirectory;
  int flag;
  const char* why;
};
constexpr AttributeCause kAttributeCauses[] = {
    {false, FS_IMMUTABLE_FL,
     "the file is immutable (lsattr shows an i): no user, root included, may change or replace "
     "it until root takes the attribute away (chattr -i)"},
    {false, FS_APPEND_FL,
     "the file is append-only (lsattr shows an a): it may only grow, not be rewritten or "
     "replaced until root takes the attribute away (chattr -a)"},
    {true, FS_IMMUTABLE_FL,
     "its directory is immutable (lsattr -d shows an i): no file may be made, replaced or "
     "removed in it until root takes the attribute away (chattr -i)"},
    {true, FS_APPEND_FL,
     "its directory is append-only (lsattr -d shows an a): files may be made in it, but none "
     "replaced or removed until root takes the attribute away (chattr -a)"},
};
#endif

// An immutable or append-only file or directory (chattr +i, +a), which
// refuses even root; "" for one that is neither.
std::string attributeRefusal(const std::string& hostPath) {
#ifdef FS_IOC_GETFLAGS
  if (hostPath.empty()) return "";
  int file = inodeFlagsOf(hostPath);
  int directory = inodeFlagsOf(fs::path(hostPath).parent_path().string());
  for (const AttributeCause& cause : kAttributeCauses)
    if ((cause.ofDirectory ? directory : file) & cause.flag) return cause.why;
#else
  (void)hostPath;
#endif
  return "";
}

// How a COMSPEC program ended a command without doing it, for the cause.
std::string interpreterEndLine(const HostSystem::ProgramEnd& end) {
  std::string how =
      end.copyNotDone ? "it ended with exit status 0, but the copy was not made (the two files "
                        "differ)"
      : end.returnCode == 0xFF ? "it ended with exit status 255 or was ended by a signal"
                               : "it ended with exit status " + std::to_string(end.returnCode);
  if (!end.firstLine.empty()) how += " and said \"" + end.firstLine + "\"";
  return "running \"" + end.commandLine + "\" with COMSPEC=" + end.program + ": " + how +
         "; COMSPEC must name a DOS command interpreter (leave it unset for the built-in one)";
}

// The user whose rights the file calls have.
std::string effectiveUserName() {
  if (const passwd* user = ::getpwuid(::geteuid())) return user->pw_name;
  return "with id " + std::to_string(::geteuid());
}

std::optional<DiskSpace> diskSpaceAt(const std::string& hostPath) {
  struct stat file;
  struct statvfs disk;
  if (hostPath.empty() || ::stat(hostPath.c_str(), &file) != 0 ||
      ::statvfs(fs::path(hostPath).parent_path().c_str(), &disk) != 0)
    return std::nullopt;
  return DiskSpace{static_cast<long long>(disk.f_bavail) * static_cast<long long>(disk.f_frsize),
                   static_cast<long long>(file.st_size)};
}

std::optional<std::string> workingDirectoryOffDrives(HostFiles& host) {
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  if (error) return std::nullopt;
  for (int drive = 0; drive < 26; ++drive) {
    std::optional<std::string> root = host.driveRoot(drive);
    if (!root) continue;
    fs::path real = fs::weakly_canonical(*root, error);
    std::string prefix = real.string();
    std::string here = cwd.string();
    if (prefix == "/" || here == prefix || here.rfind(prefix + "/", 0) == 0) return std::nullopt;
  }
  return cwd.string();
}

// ---- The operator's terminal

// With the keys on a terminal and the screen lines elsewhere, a key wait
// would look like a hang: its prompt goes to the terminal too.
void showPromptOnTerminal(const std::string& prompt, const LocaleCharset& charset) {
  int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return;
  std::size_t start = prompt.find_first_not_of(' ');
  std::string line =
      "morval: " + forLocale(prompt.substr(start == std::string::npos ? 0 : start), charset) +
      "\r\n";
  writeAll(tty, line);
  ::close(tty);
}

// A line said while the run goes on: on a terminal in raw mode a line
// end does not return the carriage.
void sayNow(const std::string& line, const LocaleCharset& charset) {
  bool terminal = isatty(2) != 0;
  writeAll(2, (terminal ? "\rmorval: " : "morval: ") + forLocale(line, charset) +
                  (terminal ? "\r\n" : "\n"));
}

// A wait for the area that lasts is said once, after a second, with the
// holder's process where the host can tell it; on a terminal Ctrl-C ends
// it (the run then ends as when the wait runs out).
HostFiles::LockWait lockWaitSaid(KeysUntilGivenUp& keys, bool keysOnTerminal,
                                 const LocaleCharset& charset) {
  return [&keys, keysOnTerminal, &charset, said = false](
             double waited, const HostFiles::LockHolder& holder) mutable {
    if (!said && waited >= 1.0) {
      said = true;
      std::optional<long> pid = holder();
      sayNow("waiting for another run in this area" +
                 (pid ? " (pid " + std::to_string(*pid) + ")" : std::string()) +
                 (keysOnTerminal ? "; Ctrl-C ends the wait" : ""),
             charset);
    }
    return !(keysOnTerminal && keys.ctrlCTaken());
  };
}

void sayOnStandardError(const std::string& line, const LocaleCharset& charset) {
  std::fprintf(stderr, "morval: %s\n", forLocale(line, charset).c_str());
}

// Standard output gets what the program printed first, then the lines
// added beside it.
bool printAfterTheRun(const std::string& bytes) {
  bool flushed = std::fflush(stdout) == 0;
  return writeAll(1, bytes) == bytes.size() && flushed;
}

std::size_t terminalWidth(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// The POSIX host's pieces of a run (host/host_sequence.h).
class PosixHost {
 public:
  using Files = HostFiles;
  using Session = TerminalSession;
  using Environment = morval::Environment;
  using System = HostSystem;

  PosixHost(int argc, char** argv) : options_(parseHostOptions(argc, argv)), program_(argv[0]) {}

  const HostOptions& options() const { return options_; }

  OperatorOutput output() {
    return {[this](const std::string& line) { sayOnStandardError(line, charset_); },
            printAfterTheRun, isatty(2) != 0, isatty(1) != 0};
  }

  // A reader that went away is a write error to ignore, as on a redirected
  // DOS handle.
  void beforeBoard() {
    std::signal(SIGPIPE, SIG_IGN);
    holdBoardSignals();
  }

  void beforeCheck() {
    std::signal(SIGPIPE, SIG_IGN);
    charset_ = localeCharset();
  }

  // A file past the size limit fails its write. Any other signal that ends
  // the run first removes what it was writing and gives the terminal back;
  // on a terminal Ctrl-C is a key (the session ignores it). Only a
  // terminal is shown in the locale's set; files and pipes get UTF-8 lines
  // on standard error (and a batch run looks up no locale or terminfo).
  void beforeRun() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    catchEndingSignals();
    if (isatty(0) || isatty(1) || isatty(2)) charset_ = localeCharset();
    draws_ = isatty(1) && terminalTypeCanDraw(std::getenv("TERM"));
  }

  Environment environment() const { return hostEnvironment(); }

  static void leaveOutComspec(Environment& environment) {
    std::erase_if(environment, [](const std::string& s) { return s.starts_with("COMSPEC="); });
  }

  static std::string setting(const Environment& environment, std::string_view name) {
    return morval::setting(environment, name);
  }

  static VideoSetting videoSetting(const Environment& environment) {
    return morval::videoSetting(environment);
  }

  std::unique_ptr<Session> openSession(PcVideo& video, const Environment& environment) const {
    return openTerminalSession(video, 0, 1,
                               TerminalLook{charset_.glyphs, draws_, !noColour(environment)});
  }

  // The DOS command line is the program's name and the DOS words.
  HostSystem makeSystem(const Environment& environment, DosFiles& files,
                        const std::unique_ptr<Session>& session) const {
    std::vector<const char*> dosArgv{program_};
    for (const std::string& word : options_.dosWords) dosArgv.push_back(word.c_str());
    return HostSystem(static_cast<int>(dosArgv.size()), dosArgv.data(), environment, files,
                      screenOutputOf(session), keyWaitOf(session));
  }

  GlyphEncoding setOutputForm(HostSystem& system, const Environment& environment) const {
    GlyphEncoding encoding = standardOutputEncoding(environment, charset_);
    system.setStandardOutputForm(encoding, isatty(1) && !draws_);
    return encoding;
  }

  void watchLockWait(Files& files, KeysUntilGivenUp& keys, bool hasSession) const {
    files.setLockWait(lockWaitSaid(keys, hasSession && isatty(0), charset_));
  }

  static void warnBeforeRun(const Environment&) { warnOfOtherSpellings(); }

  void showPrompt(const std::string& prompt) const {
    if (isatty(0) && !isatty(1)) showPromptOnTerminal(prompt, charset_);
  }

  void afterRun(const HostSystem& system) {
    if (int error = system.standardOutputError())
      warnOperator("writing standard output failed (" + std::string(std::strerror(error)) +
                   "): the lines the program printed there are incomplete");
    if (const auto& failed = system.failedProgram()) interpreterEnd_ = interpreterEndLine(*failed);
  }

  // COMSPEC naming a Unix shell: it would run COPY and DEL as commands of
  // its own, which it does not have.
  static std::vector<std::string> otherSettingWarnings(const Environment& environment) {
    std::string comspec = setting(environment, "COMSPEC");
    std::error_code unseen;
    std::string resolved = fs::weakly_canonical(fs::path(comspec), unseen).string();
    if (comspec.empty() || (!isPosixShell(comspec) && !isPosixShell(resolved))) return {};
    return {"COMSPEC=" + comspec +
            " names a Unix shell, not a DOS command interpreter: it has no COPY or DEL (leave "
            "COMSPEC unset for the built-in interpreter)"};
  }

  // A relative DOS path is taken from the working directory when no drive
  // holds it.
  HostNames namesOf(RunFiles<Files>& run) {
    HostNames names = namesOnHost(*this, run);
    names.workingDirectoryOffDrives = workingDirectoryOffDrives(run.host);
    names.hostPath = [&run, offDrives = names.workingDirectoryOffDrives,
                      &typed = options().dosWords](const std::string& dosPath) {
      bool relative = dosPath.find_first_of(":\\/") == std::string::npos;
      if (offDrives && relative) return (fs::path(*offDrives) / dosPath).string();
      return spelledAsTyped(run.host.hostPathOf(dosPath), typed);
    };
    names.stickyOwner =
        [hostPath = names.hostPath](const std::string& dosPath) -> std::optional<StickyFileOwner> {
      std::optional<StickyOwner> owner = stickyOwnerOf(hostPath(dosPath));
      if (!owner) return std::nullopt;
      return StickyFileOwner{owner->uid, owner->name, owner->directoryMode};
    };
    names.refusalOf = [&run, hostPath = names.hostPath](const std::string& dosPath) {
      std::string path = hostPath(dosPath);
      return run.host.linkRefusal(path).value_or(attributeRefusal(path));
    };
    names.userName = effectiveUserName;
    names.interpreterEnd = interpreterEnd_;
    names.diskSpace = [hostPath = names.hostPath](const std::string& dosPath) {
      return diskSpaceAt(hostPath(dosPath));
    };
    return names;
  }

  static std::string textOf(const std::string& hostText) { return hostText; }

  static bool dosExit(const Environment& environment) {
    return isDosExit(setting(environment, "MORVAL_EXIT"));
  }

  static std::string currentDirectory() {
    std::error_code unseen;
    return fs::current_path(unseen).string();
  }

  // A trial's report is the operator's text, not the DOS program's: in the
  // terminal's set, else UTF-8 after the CR LF lines of a redirected output.
  std::optional<ReportForm> reportForm() const {
    return isatty(1) ? ReportForm{charset_.glyphs, "\n"}
                     : ReportForm{GlyphEncoding::utf8(), "\r\n"};
  }

  HintFacts hintsOf(const Environment& environment) const {
    HintFacts hints;
    hints.dosWords = options_.dosWords;
    hints.driveCMapped = !setting(environment, "MORVAL_DRIVE_C").empty();
    std::error_code unseen;
    hints.configInCurrentDirectory =
        fs::exists("MORVAL.CFG", unseen) || fs::exists("morval.cfg", unseen);
    return hints;
  }

  std::function<std::string(const std::string&)> lineForOutput() const {
    return [this](const std::string& line) { return forLocale(line, charset_); };
  }

  static bool outputIsTerminal() { return isatty(1) != 0; }

  // The progress goes to whichever standard handle is the terminal.
  BoardOutput boardOutput(const OperatorOutput& out, const Environment& environment) const {
    int progressFd = isatty(1) ? 1 : isatty(2) ? 2 : -1;
    BoardOutput board{out.say, out.print, nullptr, 80};
    board.dosLines = dosLinesIn(standardOutputEncoding(environment, charset_));
    if (progressFd >= 0) {
      board.progress = [progressFd](const std::string& bytes) { writeAll(progressFd, bytes); };
      board.progressWidth = terminalWidth(progressFd);
    }
    return board;
  }

  // A list of areas that is not UTF-8 names the directories by their
  // bytes, as Linux keeps names.
  static LegacyText legacyText() {
    return [](std::string_view bytes) { return std::string(bytes); };
  }

  static BoardStop boardStop() { return boardStopOnHost(); }

  // The area's run is given the options, then the DOS words after "--".
  ChildEnd runArea(const std::string& area, std::vector<std::string> arguments,
                   const AreaNote& note) const {
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), options_.dosWords.begin(), options_.dosWords.end());
    return runAreaChild(area, arguments, note);
  }

 private:
  HostOptions options_;
  const char* program_;
  LocaleCharset charset_;  // UTF-8 until a terminal tells otherwise
  bool draws_ = false;
  std::optional<std::string> interpreterEnd_;  // a COMSPEC program's failure
};
static_assert(SequenceHost<PosixHost>);

}  // namespace

int runMorvalOnHost(int argc, char** argv) {
  PosixHost host(argc, argv);
  return runOnHost(host);
}

}  // namespace morval
