// Which OTP page the decoder reads. The choice is made once per library
// load: after it succeeds, later calls read the chosen page without looking
// at the flag byte or any CRC again. A failed choice is not remembered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::calibration::gc02m1 {

struct PageChoice {
  bool pageSelected;
  size_t selectedPage;
};

PageChoice& LibraryPageChoice();

// Makes the choice if none is in force. False when the marked page fails
// its CRC (logged); the choice then stays open.
bool gc02m1_select_page(const uint8_t* image);

}  // namespace vek::calibration::gc02m1
