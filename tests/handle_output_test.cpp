// Text output on a numbered standard handle: which handles take it, and what a refusal leaves.
#include "driver/handle_output.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/system.h"

namespace {

int StatusOf5() {
  return 5;
}

// Handles 0, 1, 2 and 4 (input, output, error, printer) take output; any other, 3 among them,
// is refused at once and leaves the text as it was.
TEST(OpenHandleText, TakesHandles0To2And4Only) {
  HandleOutputInit();
  const uint16_t handles[] = {0, 1, 2, 3, 4, 5, 6, 255, 256, 65535};
  for (uint16_t handle : handles) {
    SCOPED_TRACE(handle);
    const bool takes = handle <= 2 || handle == 4;
    Text t;  // as an earlier use left it
    t.Handle = 77;
    t.Mode = TextOutput;
    t.Device = true;
    t.Pos = 9;
    EXPECT_EQ(OpenHandleText(t, handle), takes);
    if (takes) {
      EXPECT_EQ(t.Handle, handle);
      EXPECT_EQ(t.Mode, TextOutput);
      EXPECT_EQ(t.Pos, 0);
    } else {
      EXPECT_EQ(t.Handle, 77);
      EXPECT_EQ(t.Mode, TextOutput);
      EXPECT_TRUE(t.Device);
      EXPECT_EQ(t.Pos, 9);
    }
  }
}

// The open's status decides: through the hook when one is installed, else the run's own status,
// which asking clears.
TEST(OpenHandleText, AStatusAfterTheOpenRefusesTheHandle) {
  HandleOutputInit();
  Text t;
  PendingIoStatus = 5;
  EXPECT_FALSE(OpenHandleText(t, 2));
  EXPECT_EQ(PendingIoStatus, 0);
  EXPECT_TRUE(OpenHandleText(t, 2));

  IoStatusHook = StatusOf5;
  EXPECT_FALSE(OpenHandleText(t, 1));
  HandleOutputInit();
  EXPECT_EQ(IoStatusHook, nullptr);
  EXPECT_TRUE(OpenHandleText(t, 1));
}

}  // namespace
