#include "calibration/gc02m1_otp/page_choice.h"

#include "calibration/common/big_endian.h"
#include "calibration/common/calibration_log.h"
#include "calibration/common/crc16.h"
#include "calibration/gc02m1_otp/otp_layout.h"

namespace vek::calibration::gc02m1 {
namespace {

PageChoice g_pageChoice = {false, 0};

bool PageMarked(uint8_t flags, unsigned shift) { return ((flags >> shift) & 0x3) == kPageInUse; }

}  // namespace

PageChoice& LibraryPageChoice() { return g_pageChoice; }

bool gc02m1_select_page(const uint8_t* image) {
  if (g_pageChoice.pageSelected) {
    return true;
  }
  const uint8_t flags = image[kFlagByte];
  // Page 0 takes precedence, and the page examined decides alone: a bad
  // page 0 does not fall back to page 1. With no page marked, page 0 is read
  // unchecked.
  size_t page = 0;
  bool intact = true;
  if (PageMarked(flags, kPage0FlagShift)) {
    intact = check_crc16(image + kPage0CrcStart, kPage0CrcLength, be16At(image, kPage0Crc));
  } else if (PageMarked(flags, kPage1FlagShift)) {
    page = 1;
    intact = check_crc16(image + kPage1CrcStart, kPage1CrcLength, be16At(image, kPage1Crc));
  }
  if (!intact) {
    VEY_CAL_ERROR("gc02m1_select_page", "Invalid CRC");
    return false;
  }
  g_pageChoice.selectedPage = page;
  g_pageChoice.pageSelected = true;
  return true;
}

}  // namespace vek::calibration::gc02m1
