#pragma once

namespace engine {

// The device's clock in seconds since the epoch: the one source the game reads.
double deviceTime();

// Tests pin the clock to a value; `clearDeviceTime` returns to the real clock.
void setDeviceTime(double seconds);
void advanceDeviceTime(double seconds);
void clearDeviceTime();
bool deviceTimePinned();

} // namespace engine
