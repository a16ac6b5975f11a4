/*
 * Checks the setting parsers through the shared table: each case finds a setting by name and asks
 * settingWarning about a value, so the table's entry and its parser are tested together.
 */
#include "platform/host_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace morval {
namespace {

// The pointer leads into the static table; it is null for an unlisted name.
const CheckedSetting* settingNamed(const std::string& name) {
  for (const CheckedSetting& setting : checkedSettings())
    if (setting.name == name) return &setting;
  return nullptr;
}

// Each setting takes the values up to its edges and warns of the first
// one past them.
TEST(HostSettingsTest, EachSettingTakesValuesUpToItsEdgesAndNoFurther) {
  // "025.5" and "0255.0" test the major's three-digit limit, not its range, as 25 and 255 both fit
  // in a byte.
  const struct {
    const char* name;
    const char* value;
    bool taken;
  } cases[] = {
      {"MORVAL_LOCK_WAIT", "0", true},        {"MORVAL_LOCK_WAIT", "999999.5", true},
      {"MORVAL_LOCK_WAIT", "1000000", false}, {"MORVAL_SYNC_LINES", "1", true},
      {"MORVAL_SYNC_LINES", "1000", true},    {"MORVAL_SYNC_LINES", "0", false},
      {"MORVAL_SYNC_LINES", "1001", false},   {"MORVAL_DATE", "1994-01-31", true},
      {"MORVAL_DATE", "1994-01-32", false},   {"MORVAL_DATE", "1994-12-01", true},
      {"MORVAL_DATE", "1994-13-01", false},   {"MORVAL_DATE", "1994-00-10", false},
      {"MORVAL_DOS_VERSION", "255.99", true}, {"MORVAL_DOS_VERSION", "256.0", false},
      {"MORVAL_DOS_VERSION", "025.5", true},  {"MORVAL_DOS_VERSION", "0255.0", false},
      {"MORVAL_EXIT", "DOS", true},           {"MORVAL_EXIT", "dosx", false},
      {"MORVAL_CHARSET", "UTF8", true},       {"MORVAL_CHARSET", "cp850", false},
  };
  for (const auto& c : cases) {
    const CheckedSetting* setting = settingNamed(c.name);
    ASSERT_NE(setting, nullptr) << c.name;
    // No warning counts as taken; an empty value would pass as taken too.
    EXPECT_EQ(!settingWarning(*setting, c.value), c.taken) << c.name << "=" << c.value;
  }
}

}  // namespace
}  // namespace morval
