#include "services/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

#include "services/error_trap.h"
#include "support/fake_runtime.h"
#include "support/raised_error.h"

namespace morval {
namespace {

class TextTest : public ::testing::Test, public FakeRuntime {};

TEST_F(TextTest, ExamplesOfTheOperations) {
  text abc("abc");
  EXPECT_TRUE(sameText(text("Y"), text("Y")));
  EXPECT_FALSE(sameText(text("Y"), text("Y ")));
  EXPECT_FALSE(sameText(text("Y"), text("y")));
  EXPECT_TRUE(sameText(text(), text()));
  EXPECT_EQ(findText(text(" 1234"), text(".")), 0);
  EXPECT_EQ(findText(text(" 12.5"), text(".")), 4);
  EXPECT_EQ(findText(text(), text()), 0);
  EXPECT_EQ(findText(text("ab"), text()), 1);
  EXPECT_EQ(findText(text("ab"), text("abc")), 0);
  EXPECT_EQ(leftText(abc, 0).bytes(), "");
  EXPECT_EQ(leftText(abc, 5).bytes(), "abc");
  EXPECT_EQ(midText(abc, 3, 32767).bytes(), "c");
  EXPECT_EQ(midText(abc, 4, 1).bytes(), "");
  EXPECT_EQ(midText(abc, 2, 0).bytes(), "");
  EXPECT_EQ(midText(abc, 2, 1).bytes(), "b");
  EXPECT_EQ(spaces(0).bytes(), "");
  EXPECT_EQ(spaces(3).bytes(), "   ");
  EXPECT_EQ(trimRight(text("a\t ")).bytes(), "a\t");
  EXPECT_EQ(trimLeft(text("   ")).bytes(), "");
  EXPECT_EQ(trimLeft(text("  a b ")).bytes(), "a b ");
  EXPECT_EQ(trimLeft(text(std::string_view("\0 a", 3))).length(), 3);
  EXPECT_EQ((abc + text("\xFF")).bytes(), "abc\xFF");
}

TEST_F(TextTest, BadArgumentsRaiseIllegalFunctionCall) {
  text abc("abc");
  EXPECT_EQ(errorOf([&] { leftText(abc, -1); }), 5);
  EXPECT_EQ(errorOf([&] { midText(abc, 0, 1); }), 5);
  EXPECT_EQ(errorOf([&] { midText(abc, 1, -1); }), 5);
  EXPECT_EQ(errorOf([&] { spaces(-1); }), 5);
}

TEST_F(TextTest, JoinBeyondTheLengthLimitRaises5BeforeTakingRoom) {
  text big(std::string(32767, 'x'));
  int inUse = textBytesInUse();
  EXPECT_EQ(errorOf([&] { concat(big, text("y")); }), 5);
  EXPECT_EQ(textBytesInUse(), inUse);
}

TEST_F(TextTest, TwoLargeVariablesJoinedExhaustStorage) {
  text a(std::string(16000, 'a'));
  text b(std::string(16000, 'b'));
  EXPECT_EQ(errorOf([&] { concat(a, b); }), 14);
  EXPECT_EQ(a.length(), 16000);  // nothing stored, operands unchanged
  EXPECT_EQ(textBytesInUse(), 2 * 16002);
}

TEST_F(TextTest, CostIsLengthRoundedUpToEvenPlusTwo) {
  EXPECT_EQ(textCost(0), 0);
  EXPECT_EQ(textCost(1), 4);
  EXPECT_EQ(textCost(2), 4);
  EXPECT_EQ(textCost(3), 6);
  {
    text t("abc");
    text copy = t;
    EXPECT_EQ(textBytesInUse(), 12);
  }
  EXPECT_EQ(textBytesInUse(), 0);
}

TEST_F(TextTest, StorageIsFreedAndReusedAfterAnError) {
  text a(std::string(20000, 'a'));
  text b(std::string(12000, 'b'));
  EXPECT_EQ(errorOf([&] { concat(a, b); }), 14);
  text c = concat(leftText(a, 10), leftText(b, 10));
  EXPECT_EQ(c.length(), 20);
}

TEST_F(TextTest, OpenFileBlocksCountAgainstTheBudget) {
  text a(std::string(29000, 'a'));
  reserveFileBlock(2000);
  EXPECT_EQ(errorOf([&] { text copy = a; }), 14);
  releaseFileBlock(2000);
  EXPECT_EQ(errorOf([&] { text copy = a; }), 0);
}

text nestedJoins(const text& piece, int depth) {
  if (depth == 1) return concat(piece, piece);
  return concat(piece, nestedJoins(piece, depth - 1));
}

TEST_F(TextTest, TwentyOneLiveResultsAreTooComplex) {
  text piece("x");
  EXPECT_EQ(errorOf([&] { nestedJoins(piece, 20); }), 0);
  EXPECT_EQ(errorOf([&] {
              text keep[21];
              for (text& t : keep) t = concat(piece, piece);  // stored: no longer results
              (void)concat(concat(piece, piece), piece);
            }),
            0);
}

TEST_F(TextTest, ResultsAliveTogetherAreCounted) {
  text piece("x");
  EXPECT_EQ(errorOf([&] {
              text r[21] = {concat(piece, piece)};  // only the first is a result
              (void)r;
            }),
            0);
  int error = errorOf([&] {
    // Every argument of the outermost join is alive until it completes.
    auto t = [&] { return concat(piece, piece); };
    (void)concat(t() + t() + t() + t() + t() + t() + t() + t() + t() + t(),
                 t() + t() + t() + t() + t() + t() + t() + t() + t() + t() + t());
  });
  EXPECT_EQ(error, 16);
}

// The fast path's question is never answered yes where pieces of that many
// bytes could fail: a piece of odd length takes three bytes more, and each
// is a result.
TEST_F(TextTest, RoomForPiecesIsNeverThereWhereThePiecesCouldFail) {
  std::deque<text> fillers;  // all but 98 bytes of the room, in texts a text may be
  for (int left; (left = textPoolSize() - textBytesInUse()) > 100;)
    fillers.emplace_back(std::string(static_cast<std::size_t>(std::min(left - 100, 30000)), 'f'));
  const int room = textPoolSize() - textBytesInUse();
  auto twoOddPieces = [](int bytes) {
    return errorOf([&] {
      text first(std::string(1, 'a'));
      text second(std::string(static_cast<std::size_t>(bytes - 1), 'b'));
    });
  };
  EXPECT_TRUE(roomForPieces(room - 6, 2));
  EXPECT_EQ(twoOddPieces(room - 6), 0);
  EXPECT_FALSE(roomForPieces(room - 4, 2));
  EXPECT_EQ(twoOddPieces(room - 4), 14);

  // Nineteen results alive leave room for one more, not two.
  text x("x");
  auto result = [&] { return concat(x, x); };
  text alive[19] = {result(), result(), result(), result(), result(), result(), result(),
                    result(), result(), result(), result(), result(), result(), result(),
                    result(), result(), result(), result(), result()};
  (void)alive;
  EXPECT_TRUE(roomForPieces(2, 1));
  EXPECT_FALSE(roomForPieces(2, 2));
}

// An operation on an intermediate result builds its result in the
// operand's bytes, but must give the same text and hold the same room as
// the same operation on a variable.
TEST_F(TextTest, OperationsOnResultsGiveTheSameTextsAndRoom) {
  const text v("  Hello, world  ");
  auto fresh = [&] { return midText(v, 1, 32767); };  // a result holding v's bytes
  struct Case {
    const char* name;
    std::function<text(const text&)> onVariable;
    std::function<text(text&&)> onResult;
  };
  const Case cases[] = {
      {"trimRight", [](const text& t) { return trimRight(t); },
       [](text&& t) { return trimRight(std::move(t)); }},
      {"trimLeft", [](const text& t) { return trimLeft(t); },
       [](text&& t) { return trimLeft(std::move(t)); }},
      {"midText", [](const text& t) { return midText(t, 3, 5); },
       [](text&& t) { return midText(std::move(t), 3, 5); }},
      {"midText past the end", [](const text& t) { return midText(t, 40, 5); },
       [](text&& t) { return midText(std::move(t), 40, 5); }},
      {"leftText", [](const text& t) { return leftText(t, 7); },
       [](text&& t) { return leftText(std::move(t), 7); }},
      {"join before", [](const text& t) { return t + text("!"); },
       [](text&& t) { return std::move(t) + text("!"); }},
      {"join after", [](const text& t) { return text("!") + t; },
       [](text&& t) { return text("!") + std::move(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text expected = c.onVariable(v);
    int before = textBytesInUse();
    {
      text operand = fresh();  // stays a result while it lives
      text got = c.onResult(std::move(operand));
      EXPECT_EQ(got.bytes(), expected.bytes());
      // The operand, its bytes taken over, still holds its room.
      EXPECT_EQ(textBytesInUse(), before + textCost(v.length()) + textCost(got.length()));
    }
    EXPECT_EQ(textBytesInUse(), before);
  }
  EXPECT_EQ(textBytesInUse(), textCost(v.length()));
}

// Short texts keep their bytes inside the text and long ones on the heap;
// neither the bytes nor the room they hold may show where they live, in
// copies, moves, assignments and joins across the boundary.
TEST_F(TextTest, TextsOfEveryLengthKeepTheirBytesAndCost) {
  auto pattern = [](int n) {
    std::string bytes(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 1);
    return bytes;
  };
  for (int n : {0, 1, 2, 15, 16, 17, 95, 111, 112, 113, 200, 10000}) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string bytes = pattern(n);
    {
      text original(bytes);
      text copy = original;
      text moved = std::move(copy);
      EXPECT_TRUE(copy.empty());
      text assigned("an old value that goes");
      assigned = original;
      text joined = concat(original, text("tail"));
      EXPECT_EQ(moved.bytes(), bytes);
      EXPECT_EQ(assigned.bytes(), bytes);
      EXPECT_EQ(joined.bytes(), bytes + "tail");
      EXPECT_EQ(midText(joined, 2, n).bytes(), (bytes + "tail").substr(1, n));
      EXPECT_EQ(textBytesInUse(), 3 * textCost(n) + textCost(n + 4));
      moved = std::move(joined);
      EXPECT_EQ(moved.bytes(), bytes + "tail");
      EXPECT_EQ(textBytesInUse(), 2 * textCost(n) + textCost(n + 4));
    }
    EXPECT_EQ(textBytesInUse(), 0);
  }
}

// The widest point of framing an info line: the trimmed text, the blanks
// and their join are alive together, whether or not the join reuses bytes.
TEST_F(TextTest, NestedResultsExhaustStorageAtTheSameWidth) {
  const text info("  Info");
  auto frame = [&](int width) { (void)leftText(trimLeft(info) + spaces(width), width); };
  int room = textPoolSize() - textCost(info.length());
  int widest = 0;  // the largest width whose join still fits
  for (int width = room / 3 - 8; width < room / 3 + 8; ++width) {
    if (errorOf([&] { frame(width); }) == 0) widest = width;
  }
  int used = textCost(4) + textCost(widest) + textCost(widest + 4) + textCost(widest);
  EXPECT_LE(used, room);
  EXPECT_GT(textCost(4) + textCost(widest + 1) + textCost(widest + 5) + textCost(widest + 1), room);
  EXPECT_EQ(textBytesInUse(), textCost(info.length()));
}

}  // namespace
}  // namespace morval
