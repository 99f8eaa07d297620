// The display made again: after the device was lost, or at a new mode on
// the device-reset road of the screen-mode change.
#pragma once

#if ZENTIL_TEST_HOOKS
#include <string>
#include <vector>
#endif

// The installed restore callback (the reload of graphs from their files when
// none is installed), then the models' textures and every font made again; 0.
int RunGraphicsRestore();
// 1 while the graphics run without a screen to draw on: after a loss
// neither the device nor the software renderer's display could be set up
// again (every draw lands nowhere, and the flip tries the restore again and
// gives -1 while it fails); else 0.
int IsScreenMissing();

namespace media::gfx {

// Whether the screen-mode change re-creates the device at the new mode
// instead of restarting the graphics; off unless a test turns it on.
bool device_reset_road();

}  // namespace media::gfx

#if ZENTIL_TEST_HOOKS
// Turns the device-reset road of ChangeScreenMode on (1) or off (0).
void SetDeviceResetRoadForTest(int on);
// The steps the re-creations took since the last clear, by name, in order.
const std::vector<std::string>& DeviceRestoreStepsForTest();
void ClearDeviceRestoreStepsForTest();
#endif
