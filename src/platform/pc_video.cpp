// Placeholder until the display model lands.
#include "platform/pc_video.h"

namespace morval {
PcVideo::PcVideo(Adapter adapter, std::uint8_t mode, int rows)
    : adapter_(adapter), mode_(mode), columns_(mode <= 1 ? 40 : 80), rows_(rows) {}
bool PcVideo::reportsRows() const { return false; }
void PcVideo::setMode(std::uint8_t mode) { mode_ = mode; }
void PcVideo::setActivePage(std::uint8_t page) { activePage_ = page; }
void PcVideo::setCursorWord(std::uint8_t page, std::uint16_t word) { cursor_[page & 7] = word; }
void PcVideo::setCursorShape(std::uint16_t shape) { cursorShape_ = shape; }
void PcVideo::scrollUp(int, std::uint8_t, int, int, int, int) {}
void PcVideo::teletype(std::uint8_t) {}
void PcVideo::setBorder(std::uint8_t colour) { border_ = colour; }
void PcVideo::setEquipmentByte(std::uint8_t value) { equipment_ = value; }
}  // namespace morval
