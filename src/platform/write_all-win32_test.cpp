#include "platform/write_all-win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_files-win32.h"

namespace morval {
namespace {

// A WriteFile that stores at most the next of its pieces at each call (0:
// it takes nothing and says it did well), then refuses with an error.
struct ScriptedWrites {
  std::vector<DWORD> pieces;
  DWORD refusal = ERROR_NOT_READY;
  std::size_t calls = 0;
  std::string stored;
};
ScriptedWrites script;

BOOL WINAPI scriptedWriteFile(HANDLE, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED) {
  *written = 0;
  if (script.calls == script.pieces.size()) {
    SetLastError(script.refusal);
    return FALSE;
  }
  DWORD piece = std::min(count, script.pieces[script.calls++]);
  script.stored.append(static_cast<const char*>(data), piece);
  *written = piece;
  return TRUE;
}

TEST(WriteAll, GoesOnWhereAPartWriteStoppedAndCountsOnlyWhatWasStored) {
  struct Case {
    const char* what;
    std::vector<DWORD> pieces;
    std::size_t stored;
    DWORD why;  // GetLastError after a short count
  };
  const Case cases[] = {
      {"all in one write", {10000}, 10000, 0},
      {"in three parts", {3000, 1, 9000}, 10000, 0},
      {"parts, then a refusal", {3000, 2000}, 5000, ERROR_NOT_READY},
      {"refused at once", {}, 0, ERROR_NOT_READY},
      {"parts, then a write that takes nothing", {3000, 0, 5000}, 3000, ERROR_DISK_FULL},
  };
  std::string bytes(10000, ' ');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  for (const Case& c : cases) {
    script = {c.pieces, ERROR_NOT_READY, 0, ""};
    SetLastError(0);
    std::size_t stored = writeAll(nullptr, bytes.data(), bytes.size(), scriptedWriteFile);
    DWORD why = GetLastError();
    EXPECT_EQ(c.stored, stored) << c.what;
    EXPECT_EQ(bytes.substr(0, c.stored), script.stored) << c.what;
    if (c.stored < bytes.size()) {
      EXPECT_EQ(c.why, why) << c.what;
    }
  }
}

TEST(WriteAll, AFileTakesTheWholeBufferAndAReadHandleNone) {
  namespace fs = std::filesystem;
  fs::path path =
      fs::temp_directory_path() / ("write_all_" + std::to_string(GetCurrentProcessId()));
  std::string bytes(100000, 'z');
  HANDLE out = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, out);
  EXPECT_EQ(bytes.size(), writeAll(out, bytes));
  CloseHandle(out);
  EXPECT_EQ(bytes.size(), fs::file_size(path));

  HANDLE readOnly = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, readOnly);
  std::size_t stored = writeAll(readOnly, bytes);
  DWORD why = GetLastError();
  EXPECT_EQ(0u, stored);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), why);
  CloseHandle(readOnly);
  fs::remove(path);
}

// A pipe whose reader reads nothing, written without waiting, fills as a
// disk does: the open file's write then reports only the bytes that went
// out, and the DOS error of a full disk.
TEST(WriteAll, AFileWriteOnAFullPipeReportsWhatWentOutAndADiskFull) {
  constexpr DWORD kPipeBytes = 4096;
  HANDLE reader = INVALID_HANDLE_VALUE;
  HANDLE writer = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, kPipeBytes));
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ASSERT_TRUE(SetNamedPipeHandleState(writer, &mode, nullptr, nullptr));
  HandleFile file(writer, false, {});
  std::string bytes(kPipeBytes / 2 + 100, 'y');
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  DosResult<std::size_t> first = file.write(data, bytes.size());
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(bytes.size(), first.value);
  DosResult<std::size_t> second = file.write(data, bytes.size());
  EXPECT_EQ(dos::kDiskFull, second.status.error);
  EXPECT_LT(second.value, bytes.size());
  DWORD held = 0;
  ASSERT_TRUE(PeekNamedPipe(reader, nullptr, 0, nullptr, &held, nullptr));
  EXPECT_EQ(first.value + second.value, held);
  CloseHandle(reader);
  EXPECT_TRUE(file.close().ok());
}

}  // namespace
}  // namespace morval
