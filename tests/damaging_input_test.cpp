// Lists the rewrite would damage, run through the built binary: Unix line
// ends appended by an upload script, UTF-8 from a modern editor. Each is
// refused before anything is written: status 1, the help screen, the list
// and its directory as they were, and one cause line that names the line
// and the tool that converts it. Code page 437 art is updated as always.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/morval_process.h"
#include "support/sample_list.h"

namespace morval::e2e {
namespace {

using sample::replaceAll;
using sample::unixUpload;

struct DamageCase {
  const char* name;
  std::string config;
  std::string list;
  std::vector<std::string> causes;  // each in the cause line; none: the run updates the list
  std::optional<std::string> listAfter = std::nullopt;
};

std::vector<DamageCase> damageCases() {
  const std::string list = sample::list();  // 14 lines
  const std::string utf8 = cp437TextToUtf8(list);
  std::vector<std::string> art = sample::listLines();
  art[0] = "\xC9" + std::string(77, '\xCD') + "\xCD\xBB";  // ends in ═╗, CD BB
  art[3] = std::string(20, ' ') + "\xCD\xBA";              // ═║, CD BA
  art[5] = "   \xC9\xBB";                                  // ╔╗ alone, C9 BB
  // Each host names its own tools.
#ifdef _WIN32
  const char* unix2dos =
      "every line must end in CR LF (PowerShell converts it: (Get-Content -Encoding Oem "
      "ZKFILES.BBS) | Set-Content -Encoding Oem ZKFILES.BBS)";
  const char* iconv =
      "convert it to code page 437 (in PowerShell, where chcp shows 437: (Get-Content -Encoding "
      "UTF8 ZKFILES.BBS) | Set-Content -Encoding Oem ZKFILES.BBS)";
  const char* markAndIconv = "remove the byte-order mark and convert it to code page 437";
#else
  const char* unix2dos = "every line must end in CR LF (unix2dos converts it)";
  const char* iconv = "convert it with iconv -f utf-8 -t cp437";
  const char* markAndIconv = "remove the byte-order mark and convert it with iconv";
#endif
  return {
      {"uploads appended with Unix line ends",
       sample::config(),
       list + unixUpload("NEW1.ZIP", "1,234", "first upload") +
           unixUpload("NEW2.ZIP", "56,789", "second upload") +
           unixUpload("NEW3.ZIP", "999", "third upload"),
       {"the list has Unix line ends (LF only), the first at the end of line 15", unix2dos}},
      {"a UTF-8 list", sample::config(), utf8, {"line 1 is UTF-8 text, not code page 437", iconv}},
      {"a UTF-8 list with a byte-order mark",
       sample::config(),
       "\xEF\xBB\xBF" + utf8,
       {"UTF-8 text with a byte-order mark", markAndIconv}},
      {"a UTF-8 list with Unix line ends, clean-up off",
       sample::config("N"),
       replaceAll(utf8, "\r\n", "\n"),
       {"Unix line ends (LF only), the first at the end of line 1", "line 1 is UTF-8 text",
        unix2dos, iconv}},
      {"code page 437 art whose pairs are valid UTF-8",
       sample::config(),
       sample::crlf(art),
       {},
       sample::updated(art, sample::infoLine("1,485,621", "4"))},
  };
}

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class DamagingInput : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagingInput, IsRefusedBeforeAnythingIsWritten) {
  const DamageCase& c = GetParam();
  ScratchTree drive;
  drive.write("MORVAL.CFG", c.config);
  drive.write("AREA/ZKFILES.BBS", c.list);

  RunOutcome run =
      runMorvalBinary({drive.path("AREA"), {}, {{"MORVAL_DRIVE_C", drive.root().string()}}, ""});

  ASSERT_TRUE(run.exited);
  if (c.causes.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(drive.filesBesideLock("AREA"),
              (std::map<std::string, std::string>{{"ZKFILES.BBS", *c.listAfter}}));
    return;
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Either The MORVAL.CFG File Could Not Be Found"), std::string::npos);
  // Neither BUILD.ZK nor MORVAL.TMP: nothing was written.
  EXPECT_EQ(drive.filesBesideLock("AREA"),
            (std::map<std::string, std::string>{{"ZKFILES.BBS", c.list}}));
  // One cause, in lines of its own.
  std::string cause = joinedLines(run.errors);
  EXPECT_EQ(cause.find("\n"), cause.size() - 1) << run.errors;
  EXPECT_EQ(cause.rfind("morval: reading C:\\AREA\\ZKFILES.BBS (", 0), 0u) << run.errors;
  for (const std::string& part : c.causes)
    EXPECT_NE(cause.find(part), std::string::npos) << part << "\n" << run.errors;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagingInput, ::testing::ValuesIn(damageCases()),
                         [](const auto& tested) {
                           std::string name;
                           for (char ch : std::string(tested.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

}  // namespace
}  // namespace morval::e2e
