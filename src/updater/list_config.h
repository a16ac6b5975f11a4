// The configuration file MORVAL.CFG: where it is and its seven values.
#pragma once

#include <cstdint>

#include "services/text.h"

namespace morval {

struct ListConfig {
  text leftGraphic;
  text rightGraphic;
  float infoLineNumber = 0;
  text stripBlankLines;
  text stripDateZero;
  std::int16_t lineLength = 56;
  text addUpdateDate;
};

text locateConfig();
ListConfig readConfig();

}  // namespace morval
