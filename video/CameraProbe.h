// Whether camera 0 opens; it is closed again before the probe returns.
#pragma once

bool camera_opens();
